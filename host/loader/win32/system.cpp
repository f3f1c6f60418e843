// LoadLibraryA and GetProcAddress, by name or by ordinal.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "system.h"

namespace loader {

const bool kHasOrdinals = true;

namespace system {

namespace {

// The file the loader took `fileName` for: its full path, or for a bare
// name the first file of that name on the search path; the name as it is
// when there is none.
std::string whereFound(const char* fileName) {
    if (hasDirectory(fileName)) return fullPath(fileName);
    char path[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, fileName, nullptr, sizeof path, path, nullptr);
    return length > 0 && length < sizeof path ? std::string(path, length) : fileName;
}

// The error code and the system's message text for it. Messages such as
// "Bad EXE format for %1." leave a place for the file's name: the inserts
// are not expanded by the system (their arguments are unknown to it), so
// the name is put there here.
std::string lastOpenError(const char* fileName) {
    const DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    const std::string path = whereFound(fileName);
    for (size_t at; (at = reason.find("%1")) != std::string::npos;) reason.replace(at, 2, path);
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return reason.empty() ? number : std::string(number) + ", " + reason;
}

}  // namespace

void* open(const char* fileName, std::string* error) {
    void* handle = LoadLibraryA(fileName);
    if (!handle) *error = lastOpenError(fileName);
    return handle;
}

Proc findByName(void* handle, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

Proc findByOrdinal(void* handle, uint16_t ordinal) {
    return reinterpret_cast<Proc>(
        GetProcAddress(static_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal)));
}

void close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

bool hasDirectory(const std::string& fileName) {
    return fileName.find_first_of("/\\:") != std::string::npos;
}

std::string fullPath(const std::string& fileName) {
    char path[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(fileName.c_str(), sizeof path, path, nullptr);
    return length > 0 && length < sizeof path ? std::string(path, length) : fileName;
}

namespace {

std::string moduleFileName(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : "";
}

// "1.2.0.0" of the file's fixed version record; empty when it has none.
std::string fileVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return "";
    void* record = nullptr;
    UINT recordSize = 0;
    if (!VerQueryValueA(block.data(), "\\", &record, &recordSize) ||
        recordSize < sizeof(VS_FIXEDFILEINFO))
        return "";
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(record);
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    return text;
}

}  // namespace

std::string searchOrder() {
    std::string program = moduleFileName(nullptr);
    const size_t separator = program.find_last_of('\\');
    if (separator != std::string::npos) program.erase(separator);
    char systemDirectory[MAX_PATH] = {};
    GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
    return "the program's directory " + program + ", the system directory " + systemDirectory +
           ", the Windows directory, the current directory, then PATH";
}

FileIdentity identify(void* handle) {
    FileIdentity identity;
    identity.path = moduleFileName(static_cast<HMODULE>(handle));
    identity.file = identity.path;
    if (identity.path.empty()) return identity;
    identity.version = fileVersion(identity.path);
    if (!identity.version.empty()) identity.versionSource = "file version resource";
    return identity;
}

}  // namespace system
}  // namespace loader
