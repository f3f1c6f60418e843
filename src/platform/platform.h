// The one seam between the library and the operating system.
//
// Every system call the library makes goes through the table `platform`,
// one entry per call, named after it. Each entry starts out pointing at the
// target's real call (win32/) or at its Linux stand-in (posix/). Tests swap
// single entries to produce failures, then put the default back.
#pragma once

#include <cstdint>
#include <cstdio>

namespace uvx {

// An open registry key; on posix, the stand-in's own record.
using RegKey = void*;

// Registry results, as the Win32 registry functions return them.
constexpr int32_t kRegOk = 0;            // ERROR_SUCCESS
constexpr int32_t kRegNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr int32_t kRegAccessDenied = 5;  // ERROR_ACCESS_DENIED
constexpr int32_t kRegMoreData = 234;    // ERROR_MORE_DATA

constexpr uint32_t kKeyAllAccess = 0xF003F;  // KEY_ALL_ACCESS
constexpr uint32_t kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE
constexpr uint32_t kRegSz = 1;               // REG_SZ

// Broken-down local time, the fields the log's time text needs.
struct CalendarTime {
    int year;     // e.g. 2008
    int month;    // 0 = January
    int day;      // 1 to 31
    int weekday;  // 0 = Sunday
    int hour;
    int minute;
    int second;
};

using LibraryHandle = void*;
using LibraryProc = void (*)();

struct Platform {
    // --- Diagnostic log ---

    // Registry under the current user's hive. Every entry returns a registry
    // result; `key` receives an open key on success.
    int32_t (*RegCreateKeyExA)(const char* subKey, uint32_t access, RegKey* key);
    int32_t (*RegOpenKeyExA)(const char* subKey, uint32_t access, RegKey* key);
    int32_t (*RegSetValueExA)(RegKey key, const char* valueName, uint32_t type,
                              const uint8_t* data, uint32_t size);
    // `size` holds the buffer's capacity on entry and the value's size on return.
    int32_t (*RegQueryValueExA)(RegKey key, const char* valueName, uint32_t* type,
                                uint8_t* data, uint32_t* size);
    int32_t (*RegCloseKey)(RegKey key);

    // The directory's length without terminator; when it does not fit, the
    // size needed with terminator and the buffer untouched; 0 on failure.
    uint32_t (*GetCurrentDirectoryA)(uint32_t size, char* buffer);

    // Calendar clock in whole seconds since 1970, -1 when it fails.
    int64_t (*time)();
    // Conversion to local time; false when it fails.
    bool (*localtime)(int64_t seconds, CalendarTime* out);

    // --- Libraries loaded at run time ---

    // Null when it fails.
    LibraryHandle (*LoadLibraryA)(const char* fileName);
    LibraryProc (*GetProcAddress)(LibraryHandle library, const char* name);
    // Lookup by export ordinal; always null where libraries have no ordinals.
    LibraryProc (*GetProcAddressByOrdinal)(LibraryHandle library, uint16_t ordinal);
    void (*FreeLibrary)(LibraryHandle library);

    // --- File dump and adapter configuration dump ---

    // The size in bytes of an open file (`_filelengthi64`); -1 when it has
    // none, as a pipe or a device.
    int64_t (*filelength)(std::FILE* file);
    // Runs a command line through the command interpreter and waits for it.
    // The interpreter's exit status, 0 when the command succeeded; -1 when no
    // interpreter could be started.
    int32_t (*system)(const char* command);
    // Nonzero when the file was removed.
    int32_t (*DeleteFileA)(const char* fileName);
    // The directory that holds the system's configuration tool: its length
    // without terminator; when it does not fit, the size needed with
    // terminator and the buffer untouched; 0 on failure.
    uint32_t (*GetSystemDirectoryA)(uint32_t size, char* buffer);

    // --- Adapter walk and firewall query ---

    // --- UDP, port probe and ICMP echo ---
};

extern Platform platform;

// The target's real calls, for putting an entry back.
const Platform& platformDefaults();

// The separator between a directory and a file name on this target.
extern const char kPathSeparator;

// The tool that prints the machine's full IP configuration, found in the
// directory GetSystemDirectoryA gives, and the switches that make it do so.
extern const char kConfigurationTool[];
extern const char kConfigurationToolSwitches[];

}  // namespace uvx
