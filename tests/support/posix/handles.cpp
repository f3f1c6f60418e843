// Open descriptors: the entries of /proc/self/fd, less the one that lists them.
#include <dirent.h>

#include "handles.h"

namespace uvx::test {

int openHandleCount() {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory) return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') ++count;
    closedir(directory);
    return count - 1;
}

}  // namespace uvx::test
