// The seam's defaults on Windows: the Win32 calls themselves.
#include "platform/platform.h"

#include <windows.h>

#include <io.h>
#include <stdlib.h>
#include <time.h>

namespace uvx {
namespace {

int32_t regCreateKey(const char* subKey, uint32_t access, RegKey* key) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    LONG status = ::RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &opened, &disposition);
    *key = opened;
    return status;
}

int32_t regOpenKey(const char* subKey, uint32_t access, RegKey* key) {
    HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, access, &opened);
    *key = opened;
    return status;
}

int32_t regSetValue(RegKey key, const char* valueName, uint32_t type, const uint8_t* data,
                    uint32_t size) {
    return ::RegSetValueExA(static_cast<HKEY>(key), valueName, 0, type, data, size);
}

int32_t regQueryValue(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
    DWORD valueType = 0;
    DWORD valueSize = *size;
    LONG status =
        ::RegQueryValueExA(static_cast<HKEY>(key), valueName, nullptr, &valueType, data, &valueSize);
    if (type) *type = valueType;
    *size = valueSize;
    return status;
}

int32_t regCloseKey(RegKey key) { return ::RegCloseKey(static_cast<HKEY>(key)); }

uint32_t getCurrentDirectory(uint32_t size, char* buffer) {
    return ::GetCurrentDirectoryA(size, buffer);
}

// The 64-bit clock and conversion: MinGW's time_t is 32 bits and would end in 2038.
int64_t calendarTime() { return _time64(nullptr); }

bool localTime(int64_t seconds, CalendarTime* out) {
    __time64_t t = seconds;
    struct tm parts {};
    if (_localtime64_s(&parts, &t) != 0) return false;
    *out = {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday,
            parts.tm_hour,        parts.tm_min, parts.tm_sec};
    return true;
}

LibraryHandle loadLibrary(const char* fileName) { return ::LoadLibraryA(fileName); }

LibraryProc getProcAddress(LibraryHandle library, const char* name) {
    return reinterpret_cast<LibraryProc>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

LibraryProc getProcAddressByOrdinal(LibraryHandle library, uint16_t ordinal) {
    return reinterpret_cast<LibraryProc>(
        ::GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void freeLibrary(LibraryHandle library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

int64_t fileLength(std::FILE* file) { return _filelengthi64(_fileno(file)); }

int32_t runCommand(const char* command) { return ::system(command); }

int32_t deleteFile(const char* fileName) { return ::DeleteFileA(fileName) ? 1 : 0; }

uint32_t getSystemDirectory(uint32_t size, char* buffer) {
    return ::GetSystemDirectoryA(buffer, size);
}

constexpr Platform makeDefaults() {
    Platform calls{};
    // Diagnostic log
    calls.RegCreateKeyExA = regCreateKey;
    calls.RegOpenKeyExA = regOpenKey;
    calls.RegSetValueExA = regSetValue;
    calls.RegQueryValueExA = regQueryValue;
    calls.RegCloseKey = regCloseKey;
    calls.GetCurrentDirectoryA = getCurrentDirectory;
    calls.time = calendarTime;
    calls.localtime = localTime;
    // Libraries loaded at run time
    calls.LoadLibraryA = loadLibrary;
    calls.GetProcAddress = getProcAddress;
    calls.GetProcAddressByOrdinal = getProcAddressByOrdinal;
    calls.FreeLibrary = freeLibrary;
    // File dump and adapter configuration dump
    calls.filelength = fileLength;
    calls.system = runCommand;
    calls.DeleteFileA = deleteFile;
    calls.GetSystemDirectoryA = getSystemDirectory;

    // Adapter walk and firewall query

    // UDP, port probe and ICMP echo

    return calls;
}

constexpr Platform kDefaults = makeDefaults();

}  // namespace

Platform platform = kDefaults;
const char kPathSeparator = '\\';
const char kConfigurationTool[] = "ipconfig.exe";
const char kConfigurationToolSwitches[] = "/all";

const Platform& platformDefaults() { return kDefaults; }

}  // namespace uvx
