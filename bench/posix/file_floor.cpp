/*
 * Appends to and reads files with bare system calls, nothing buffered in between. The recorded
 * append takes a directory from a record file, adds the log's name, then opens, writes and closes
 * the log, all anew on each call; only the record's own path is kept. The other functions split
 * that work: the caller opens once, passes the descriptor to single reads or writes, and closes
 * it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_floor.h"

namespace bench {
namespace {

// Where the Linux stand-in keeps the record (docs/api.md), found once:
// finding it is no system call.
std::string recordPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME.
    const std::string config =
        xdg && xdg[0] == '/' ? std::string(xdg) : std::string(home ? home : "") + "/.config";
    return config + "/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log/LogFileName";
}

}  // namespace

bool appendToRecordedLog(const char* bytes, std::size_t length) {
    static const std::string record = recordPath();
    char directory[4096 + 1];
    const int value = open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (value < 0) return false;
    // Asking for 101 bytes tells a value of exactly 100, which is accepted, from a longer one,
    // which is refused.
    const ssize_t got = read(value, directory, 101);
    close(value);
    if (got <= 0 || got > 100) return false;
    directory[got] = '\0';
    char path[4096 + 32];
    std::size_t at = 0;
    for (const char* p = directory; *p; ++p) path[at++] = *p;
    for (const char* p = "/KelvoranLog.txt"; *p; ++p) path[at++] = *p;
    path[at] = '\0';
    const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (log < 0) return false;
    const bool written = write(log, bytes, length) == static_cast<ssize_t>(length);
    // close comes first, so the descriptor is released even after a short write.
    return close(log) == 0 && written;
}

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
