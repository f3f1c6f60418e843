// The seam's defaults on Linux: stand-ins for the Win32 calls.
#include "platform/platform.h"
#include "platform/posix/stand_ins.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace uvx {
namespace {

// --- Registry stand-in -------------------------------------------------------
// A key is a directory under the user's configuration directory, a value a
// file in it holding the value's bytes:
//   ${XDG_CONFIG_HOME:-~/.config}/ulmavexa/registry/HKEY_CURRENT_USER/<key>/<value>
// Directories are created 0700 and values 0600: only the owner reads them.

struct PosixKey {
    std::string path;
    uint32_t access;
};

constexpr uint32_t kKeySetValue = 0x0002;  // KEY_SET_VALUE

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // relative values are to be ignored
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::string();
    return std::string(home) + "/.config";
}

// Splits a key path on backslashes; false for empty, "." or ".." parts,
// which could point the key outside the registry directory.
bool keyParts(const char* subKey, std::vector<std::string>* parts) {
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
                return false;
            parts->push_back(part);
            part.clear();
            if (*p == '\0') return true;
        } else {
            part += *p;
        }
    }
}

bool validValueName(const char* name) {
    return name && name[0] && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

int32_t statusFromErrno(int error) {
    if (error == ENOENT || error == ENOTDIR) return kRegNotFound;
    if (error == EACCES || error == EPERM) return kRegAccessDenied;
    return 1;  // ERROR_INVALID_FUNCTION: anything else
}

int32_t openKey(const char* subKey, uint32_t access, RegKey* key, bool create) {
    *key = nullptr;
    std::vector<std::string> parts;
    std::string path = configHome();
    if (path.empty()) return kRegNotFound;
    if (!keyParts(subKey, &parts)) return kRegNotFound;
    std::vector<std::string> levels = {"ulmavexa", "registry", "HKEY_CURRENT_USER"};
    levels.insert(levels.end(), parts.begin(), parts.end());
    if (create) mkdir(path.c_str(), 0700);  // ~/.config itself may be missing
    for (const std::string& level : levels) {
        path += '/';
        path += level;
        if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return statusFromErrno(errno);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return statusFromErrno(errno);
    if (!S_ISDIR(info.st_mode)) return kRegNotFound;
    *key = new PosixKey{path, access};
    return kRegOk;
}

int32_t regCreateKey(const char* subKey, uint32_t access, RegKey* key) {
    return openKey(subKey, access, key, true);
}

int32_t regOpenKey(const char* subKey, uint32_t access, RegKey* key) {
    return openKey(subKey, access, key, false);
}

// Written to a temporary file first, so a reader never sees half a value.
int32_t regSetValue(RegKey key, const char* valueName, uint32_t, const uint8_t* data,
                    uint32_t size) {
    const PosixKey* posixKey = static_cast<const PosixKey*>(key);
    if (!posixKey) return 6;  // ERROR_INVALID_HANDLE
    if (!(posixKey->access & kKeySetValue)) return kRegAccessDenied;
    if (!validValueName(valueName)) return 87;  // ERROR_INVALID_PARAMETER
    const std::string path = posixKey->path + '/' + valueName;
    const std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return statusFromErrno(errno);
    bool written = fchmod(fd, 0600) == 0;
    for (uint32_t done = 0; written && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<uint32_t>(n);
    }
    if (close(fd) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return written ? statusFromErrno(error) : 29;  // ERROR_WRITE_FAULT
    }
    return kRegOk;
}

int32_t regQueryValue(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
    const PosixKey* posixKey = static_cast<const PosixKey*>(key);
    if (!posixKey) return 6;
    if (!validValueName(valueName)) return kRegNotFound;
    const std::string path = posixKey->path + '/' + valueName;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return statusFromErrno(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7fffffff) {
        close(fd);
        return kRegNotFound;
    }
    const uint32_t valueSize = static_cast<uint32_t>(info.st_size);
    const uint32_t capacity = *size;
    *size = valueSize;
    if (type) *type = kRegSz;
    int32_t status = kRegOk;
    if (data && valueSize > capacity) {
        status = kRegMoreData;
    } else if (data) {
        for (uint32_t done = 0; done < valueSize;) {
            ssize_t n = read(fd, data + done, valueSize - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                status = 1;
                break;
            }
            done += static_cast<uint32_t>(n);
        }
    }
    close(fd);
    return status;
}

int32_t regCloseKey(RegKey key) {
    if (!key) return 6;
    delete static_cast<PosixKey*>(key);
    return kRegOk;
}

// --- Current directory ---------------------------------------------------------

uint32_t getCurrentDirectory(uint32_t size, char* buffer) {
    std::vector<char> directory(4096);
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE || directory.size() > (1u << 20)) return 0;
        directory.resize(directory.size() * 2);
    }
    const size_t length = std::strlen(directory.data());
    if (length + 1 > size) return static_cast<uint32_t>(length + 1);
    std::memcpy(buffer, directory.data(), length + 1);
    return static_cast<uint32_t>(length);
}

// --- Clock ---------------------------------------------------------------------

int64_t calendarTime() { return static_cast<int64_t>(std::time(nullptr)); }

bool localTime(int64_t seconds, CalendarTime* out) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return false;
    *out = {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday,
            parts.tm_hour,        parts.tm_min, parts.tm_sec};
    return true;
}

// --- Libraries -----------------------------------------------------------------

LibraryHandle loadLibrary(const char* fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

LibraryProc getProcAddress(LibraryHandle library, const char* name) {
    return reinterpret_cast<LibraryProc>(dlsym(library, name));
}

LibraryProc getProcAddressByOrdinal(LibraryHandle, uint16_t) { return nullptr; }

void freeLibrary(LibraryHandle library) { dlclose(library); }

// --- Heap ------------------------------------------------------------------------

void* allocate(uint32_t size) { return std::malloc(size); }
void release(void* block) { std::free(block); }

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

    // Adapter walk and firewall query
    calls.malloc = allocate;
    calls.free = release;
    calls.GetAdaptersInfo = posix::getAdaptersInfo;
    calls.CoInitializeEx = posix::coInitializeEx;
    calls.CoUninitialize = posix::coUninitialize;
    calls.CoCreateInstance = posix::coCreateInstance;
    calls.INetFwMgr_get_LocalPolicy = posix::getLocalPolicy;
    calls.INetFwPolicy_get_CurrentProfile = posix::getCurrentProfile;
    calls.INetFwProfile_get_FirewallEnabled = posix::getFirewallEnabled;
    calls.IUnknown_Release = posix::release;

    // UDP, port probe and ICMP echo

    return calls;
}

constexpr Platform kDefaults = makeDefaults();

}  // namespace

Platform platform = kDefaults;
const char kPathSeparator = '/';

const Platform& platformDefaults() { return kDefaults; }

}  // namespace uvx
