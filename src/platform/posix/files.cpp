// The log family's files on Linux: descriptors opened close-on-exec and
// without waiting, regular files only, and the command interpreter run with
// a file of the library's own as its standard output.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/kernel.h"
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

// The effective user last asked for; (uid_t)-1 owns no file. A file of that
// user is one the process's own identity made, now or before a change of
// it, never another user's plant, so only an owner that differs asks the
// system again (a call each open otherwise: the C library keeps no copy).
std::atomic<uid_t> knownUser{static_cast<uid_t>(-1)};

bool ownedByCaller(uid_t owner) {
    if (owner == knownUser.load(std::memory_order_relaxed)) return true;
    const uid_t user = kernel::geteuid();
    knownUser.store(user, std::memory_order_relaxed);
    return owner == user;
}

// The descriptor's file is the one at `name`, not a link nor another file.
bool sameFile(FileHandle file, const char* name) {
    struct statx opened {};
    struct statx named {};
    return kernel::statx(descriptor(file), "", AT_EMPTY_PATH, STATX_INO, &opened) == 0 &&
           kernel::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &named) ==
               0 &&
           S_ISREG(named.stx_mode) && opened.stx_dev_major == named.stx_dev_major &&
           opened.stx_dev_minor == named.stx_dev_minor && opened.stx_ino == named.stx_ino;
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
        struct statx info {};
        if ((how & kFileNew) &&
            kernel::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) == 0 &&
            S_ISREG(info.stx_mode))
            kernel::unlink(name);
        flags |= O_CREAT | O_EXCL;
        mode = 0600;
    } else if (how & kFileCreate) {
        flags |= O_CREAT;
    }
    int fd;
    do {
        fd = kernel::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;
    // A name that links are not followed at is a file of its own only with
    // one link: a hard link's other names are as much a link as a symbolic
    // one. Written into, it must be the calling user's too: another user's
    // file planted at the name (in a shared directory) would let that user
    // read and change what is written. Emptied only now that it is known to
    // be a regular file of its own. One call for the three, which no flag of
    // the open can stand in for; it asks for no time stamp, since a file
    // whose times were asked for gets a finer, costlier one at its next write.
    struct statx info {};
    const bool regular =
        kernel::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_NLINK | STATX_UID, &info) == 0 &&
        S_ISREG(info.stx_mode) && ((how & kFileFollowLink) || info.stx_nlink == 1);
    const bool owned = regular && ((how & kFileFollowLink) || !(how & (kFileWrite | kFileAppend)) ||
                                   ownedByCaller(info.stx_uid));
    if (!owned || ((how & kFileEmpty) && kernel::ftruncate(fd, 0) != 0)) {
        // ENXIO: no regular file of its own; EACCES: another user's.
        const int error = !regular ? ENXIO : !owned ? EACCES : errno;
        kernel::close(fd);
        errno = error;
        return kNoFile;
    }
    return fd;
}

int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written) {
    const ssize_t count = kernel::write(descriptor(file), data, size);
    if (count < 0) return lastError();
    *written = static_cast<uint32_t>(count);
    return 0;
}

// Linux appends a positioned write on an O_APPEND descriptor, so the flag is
// off for the one write; the same descriptor keeps it the same file.
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written) {
    const int fd = descriptor(file);
    const int flags = kernel::fcntl(fd, F_GETFL);
    if (flags < 0) return lastError();
    if ((flags & O_APPEND) && kernel::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)
        return lastError();
    const ssize_t count = kernel::pwrite(fd, data, size, static_cast<off_t>(offset));
    const int32_t error = count < 0 ? lastError() : 0;
    if (flags & O_APPEND) kernel::fcntl(fd, F_SETFL, flags);
    if (error == 0) *written = static_cast<uint32_t>(count);
    return error;
}

int32_t readFile(FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
    const ssize_t count = kernel::read(descriptor(file), buffer, size);
    if (count < 0) return lastError();
    *got = static_cast<uint32_t>(count);
    return 0;
}

int64_t fileSize(FileHandle file) {
    struct statx info {};
    if (kernel::statx(descriptor(file), "", AT_EMPTY_PATH, STATX_SIZE, &info) != 0) return -1;
    return static_cast<int64_t>(info.stx_size);
}

int32_t moveFilePosition(FileHandle file, int64_t offset, uint32_t origin) {
    const int whence = origin == kFromEnd ? SEEK_END : SEEK_SET;
    return kernel::lseek(descriptor(file), static_cast<off_t>(offset), whence) < 0 ? lastError()
                                                                                   : 0;
}

// Not tried again after EINTR: Linux has closed the descriptor already.
int32_t closeFile(FileHandle file) {
    return kernel::close(descriptor(file)) == 0 ? 0 : lastError();
}

// A record lock belongs to the process, so a parent and its child exclude
// each other though they share the open file (a flock lock would not).
int32_t lockFile(FileHandle file, bool locked) {
    struct flock whole {};
    whole.l_type = locked ? F_WRLCK : F_UNLCK;
    whole.l_whence = SEEK_SET;  // from 0, l_len 0: to any end
    int result;
    do {
        result = kernel::fcntl(descriptor(file), F_SETLKW, &whole);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : lastError();
}

// As on Windows (and under Wine), what stands at the new name is replaced
// only when it is, or links to, a regular file, or links nowhere: a FIFO,
// a socket or a device there is no file of the library's to replace.
int32_t renameOpenFile(FileHandle file, const char* fromName, const char* toName) {
    if (!sameFile(file, fromName)) return ENOENT;
    struct statx standing {};
    if (kernel::statx(AT_FDCWD, toName, 0, STATX_TYPE, &standing) == 0 &&
        !S_ISREG(standing.stx_mode))
        return EEXIST;
    return kernel::rename(fromName, toName) == 0 ? 0 : lastError();
}

int32_t deleteOpenFile(FileHandle file, const char* name) {
    return sameFile(file, name) && kernel::unlink(name) == 0 ? 1 : 0;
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
            waited = kernel::waitpid(child, &waitStatus, 0);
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
