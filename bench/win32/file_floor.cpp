/*
 * Appends to and reads files with direct Win32 calls, carrying each handle as a FloorFile. The
 * recorded append looks up the log's directory in the registry, adds the file name, then opens,
 * writes and closes, keeping nothing for the next call. The other functions leave the handle with
 * the caller between opening and closing.
 */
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
    // Append access without general write access makes the system put each write at the file's
    // current end.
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
    // A failed read gives -1, since 0 already means the end of the file.
    if (!ReadFile(asHandle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<long>(got);
}

void closeFloorFile(FloorFile file) { CloseHandle(asHandle(file)); }

bool appendToRecordedLog(const char* bytes, std::size_t length) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrine\\Log", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    // The query may fill 100 bytes; the zeroed rest ends a value stored without a terminator and
    // leaves room for the name: 100 + 16 + 1 = 117 of 132.
    char path[100 + 32] = {};
    DWORD size = 100;
    const LONG status = RegQueryValueExA(key, "LogFileName", nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || path[0] == '\0') return false;
    std::size_t at = 0;
    while (path[at]) ++at;
    for (const char* p = "\\KelvoranLog.txt"; *p; ++p) path[at++] = *p;
    path[at] = '\0';
    const FloorFile log = openForAppending(path);
    if (log == kNoFloorFile) return false;
    const bool written = appendOnce(log, bytes, length);
    // CloseHandle comes first, so a failed write still releases the handle.
    return CloseHandle(asHandle(log)) && written;
}

}  // namespace bench
