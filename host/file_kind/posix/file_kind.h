// What a file is, by its mode, in the words the host programs use when they
// refuse one that is no regular file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ulmavexa::host {

inline std::string fileKind(mode_t mode) {
    return S_ISLNK(mode)    ? "a symbolic link"
           : S_ISDIR(mode)  ? "a directory"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "a special file";
}

// "it is a FIFO, not a regular file"
inline std::string notRegularFile(mode_t mode) {
    return "it is " + fileKind(mode) + ", not a regular file";
}

}  // namespace ulmavexa::host
