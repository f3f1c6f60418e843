#include <windows.h>

#include "file_floor.h"

namespace bench {
namespace {

HANDLE asHandle(FloorFile file) { return reinterpret_cast<HANDLE>(file); }

FloorFile open(const char* name, DWORD access, DWORD disposition) {
    return reinterpret_cast<FloorFile>(CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
}

}  // namespace

FloorFile openForAppending(const char* name) {
    return open(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
}

FloorFile openForReading(const char* name) { return open(name, GENERIC_READ, OPEN_EXISTING); }

bool appendOnce(FloorFile file, const char* bytes, std::size_t length) {
    DWORD written = 0;
    return WriteFile(asHandle(file), bytes, static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

long readOnce(FloorFile file, char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(asHandle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<long>(got);
}

void closeFloorFile(FloorFile file) { CloseHandle(asHandle(file)); }

}  // namespace bench
