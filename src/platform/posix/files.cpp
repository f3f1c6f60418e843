// The log family's files on Linux: descriptors opened close-on-exec and
// without waiting, regular files only, and the command interpreter run with
// a file of the library's own as its standard output.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/stand_ins.h"

extern char** environ;

namespace uvx::posix {
namespace {

constexpr char kShell[] = "/bin/sh";

int accessFlags(uint32_t how) {
    const bool reads = (how & kFileRead) != 0;
    const bool writes = (how & (kFileWrite | kFileAppend)) != 0;
    if (reads && writes) return O_RDWR;
    return reads ? O_RDONLY : O_WRONLY;
}

int32_t lastError() { return static_cast<int32_t>(errno); }

int descriptor(FileHandle file) { return static_cast<int>(file); }

// The descriptor's file is the one at `name`, not a link nor another file.
bool sameFile(FileHandle file, const char* name) {
    struct stat opened {};
    struct stat named {};
    return fstat(descriptor(file), &opened) == 0 && lstat(name, &named) == 0 &&
           S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

namespace defaults {

// O_NONBLOCK keeps the open itself from waiting for a FIFO's other end; on
// a regular file, the only kind kept, it changes nothing.
FileHandle openFile(const char* name, uint32_t how) {
    int flags = accessFlags(how) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (how & kFileAppend) flags |= O_APPEND;
    if (!(how & kFileFollowLink)) flags |= O_NOFOLLOW;
    mode_t mode = 0666;  // less the umask, as any program's files
    if (how & (kFileNew | kFileExclusive)) {
        struct stat info {};
        if ((how & kFileNew) && lstat(name, &info) == 0 && S_ISREG(info.st_mode)) unlink(name);
        flags |= O_CREAT | O_EXCL;
        mode = 0600;
    } else if (how & kFileCreate) {
        flags |= O_CREAT;
    }
    int fd;
    do {
        fd = open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;
    struct stat info {};
    // A name that links are not followed at is a file of its own only with
    // one link: a hard link's other names are as much a link as a symbolic
    // one. Written into, it must be the calling user's too: another user's
    // file planted at the name (in a shared directory) would let that user
    // read and change what is written. Emptied only now that it is known to
    // be a regular file of its own.
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         ((how & kFileFollowLink) || info.st_nlink == 1);
    const bool owned = regular && ((how & kFileFollowLink) || !(how & (kFileWrite | kFileAppend)) ||
                                   info.st_uid == geteuid());
    if (!owned || ((how & kFileEmpty) && ftruncate(fd, 0) != 0)) {
        // ENXIO: no regular file of its own; EACCES: another user's.
        const int error = !regular ? ENXIO : !owned ? EACCES : errno;
        close(fd);
        errno = error;
        return kNoFile;
    }
    return fd;
}

int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written) {
    const ssize_t count = write(descriptor(file), data, size);
    if (count < 0) return lastError();
    *written = static_cast<uint32_t>(count);
    return 0;
}

// Linux appends a positioned write on an O_APPEND descriptor, so the flag is
// off for the one write; the same descriptor keeps it the same file.
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written) {
    const int fd = descriptor(file);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return lastError();
    if ((flags & O_APPEND) && fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) return lastError();
    const ssize_t count = pwrite(fd, data, size, static_cast<off_t>(offset));
    const int32_t error = count < 0 ? lastError() : 0;
    if (flags & O_APPEND) fcntl(fd, F_SETFL, flags);
    if (error == 0) *written = static_cast<uint32_t>(count);
    return error;
}

int32_t readFile(FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
    const ssize_t count = read(descriptor(file), buffer, size);
    if (count < 0) return lastError();
    *got = static_cast<uint32_t>(count);
    return 0;
}

int64_t fileSize(FileHandle file) {
    struct stat info {};
    if (fstat(descriptor(file), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

int32_t moveFilePosition(FileHandle file, int64_t offset, uint32_t origin) {
    const int whence = origin == kFromEnd ? SEEK_END : SEEK_SET;
    return lseek(descriptor(file), static_cast<off_t>(offset), whence) < 0 ? lastError() : 0;
}

// Not tried again after EINTR: Linux has closed the descriptor already.
int32_t closeFile(FileHandle file) { return close(descriptor(file)) == 0 ? 0 : lastError(); }

// A record lock belongs to the process, so a parent and its child exclude
// each other though they share the open file (a flock lock would not).
int32_t lockFile(FileHandle file, bool locked) {
    struct flock whole {};
    whole.l_type = locked ? F_WRLCK : F_UNLCK;
    whole.l_whence = SEEK_SET;  // from 0, l_len 0: to any end
    int result;
    do {
        result = fcntl(descriptor(file), F_SETLKW, &whole);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : lastError();
}

// As on Windows (and under Wine), what stands at the new name is replaced
// only when it is, or links to, a regular file, or links nowhere: a FIFO,
// a socket or a device there is no file of the library's to replace.
int32_t renameOpenFile(FileHandle file, const char* fromName, const char* toName) {
    if (!sameFile(file, fromName)) return ENOENT;
    struct stat standing {};
    if (stat(toName, &standing) == 0 && !S_ISREG(standing.st_mode)) return EEXIST;
    return rename(fromName, toName) == 0 ? 0 : lastError();
}

int32_t deleteOpenFile(FileHandle file, const char* name) {
    return sameFile(file, name) && unlink(name) == 0 ? 1 : 0;
}

int32_t runCommand(const char* command, FileHandle output) {
    return runInterpreter(kShell, command, output);
}

}  // namespace defaults

int32_t runInterpreter(const char* interpreter, const char* command, FileHandle output) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int32_t status = -1;
    pid_t child = 0;
    char shellName[] = "sh";
    char option[] = "-c";
    char* const arguments[] = {shellName, option, const_cast<char*>(command), nullptr};
    // A shell that cannot be started is reported by posix_spawn itself,
    // never as an exit status of 127 that a missing tool would give too.
    if (posix_spawn_file_actions_adddup2(&actions, descriptor(output), STDOUT_FILENO) == 0 &&
        posix_spawn(&child, interpreter, &actions, nullptr, arguments, environ) == 0) {
        int waitStatus = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &waitStatus, 0);
        } while (waited < 0 && errno == EINTR);
        // The shell's exit status, or 128 plus the signal that killed it, as
        // shells report a killed command; never the raw wait status.
        if (waited == child && WIFEXITED(waitStatus)) status = WEXITSTATUS(waitStatus);
        if (waited == child && WIFSIGNALED(waitStatus)) status = 128 + WTERMSIG(waitStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

}  // namespace uvx::posix
