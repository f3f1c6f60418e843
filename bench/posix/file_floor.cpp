#include <fcntl.h>
#include <unistd.h>

#include "file_floor.h"

namespace bench {

FloorFile openForAppending(const char* name) {
    return open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

FloorFile openForReading(const char* name) { return open(name, O_RDONLY | O_CLOEXEC); }

bool appendOnce(FloorFile file, const char* bytes, std::size_t length) {
    return write(static_cast<int>(file), bytes, length) == static_cast<ssize_t>(length);
}

long readOnce(FloorFile file, char* buffer, std::size_t size) {
    return static_cast<long>(read(static_cast<int>(file), buffer, size));
}

void closeFloorFile(FloorFile file) { close(static_cast<int>(file)); }

}  // namespace bench
