#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvrxdiag::target {
namespace {

std::string notRegular(mode_t mode) {
    const char* kind = S_ISDIR(mode)    ? "a directory"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

std::FILE* openRegularFile(const std::string& name, uint64_t* size, std::string* reason) {
    // Looked at before it is opened: a FIFO's open waits for a writer, and
    // a device's may do something of its own.
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = notRegular(info.st_mode);
        return nullptr;
    }
    // O_NONBLOCK: should it have been swapped for a FIFO since, the open
    // still does not wait; on a regular file it changes nothing.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    const bool known = fstat(fd, &info) == 0;
    std::FILE* file = known && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        *reason = known && !S_ISREG(info.st_mode) ? notRegular(info.st_mode) : std::strerror(errno);
        close(fd);
        return nullptr;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return file;
}

}  // namespace qvrxdiag::target
