// The seam's defaults on Linux: stand-ins for the Win32 calls.
#include "platform/platform.h"
#include "platform/common.h"
#include "platform/posix/stand_ins.h"

#include "platform/posix/echo.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace uvx::posix {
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

// Creating a key makes its missing directories, the deepest first tried
// alone: a key that exists already costs that one call.
int32_t makeKeyDirectories(const std::string& configDirectory,
                           const std::vector<std::string>& levels) {
    std::string path = configDirectory;
    for (const std::string& level : levels) path += '/' + level;
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return kRegOk;
    if (errno != ENOENT) return statusFromErrno(errno);
    path = configDirectory;
    mkdir(path.c_str(), 0700);  // ~/.config itself may be missing
    for (const std::string& level : levels) {
        path += '/';
        path += level;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return statusFromErrno(errno);
    }
    return kRegOk;
}

int32_t openKey(const char* subKey, uint32_t access, RegKey* key, bool create) {
    *key = nullptr;
    std::vector<std::string> levels = {"ulmavexa", "registry", "HKEY_CURRENT_USER"};
    const std::string configDirectory = configHome();
    if (configDirectory.empty() || !keyParts(subKey, &levels)) return kRegNotFound;
    if (create) {
        const int32_t status = makeKeyDirectories(configDirectory, levels);
        if (status != kRegOk) return status;
    }
    std::string path = configDirectory;
    for (const std::string& level : levels) path += '/' + level;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return statusFromErrno(errno);
    if (!S_ISDIR(info.st_mode)) return kRegNotFound;
    *key = new PosixKey{path, access};
    return kRegOk;
}

// A text and its terminator when they fit in `size`: then the text's
// length; else the size needed with the terminator, the buffer untouched.
// How both directory entries answer.
uint32_t copyIfFits(const char* text, char* buffer, uint32_t size) {
    const size_t length = std::strlen(text);
    if (length + 1 > size) return static_cast<uint32_t>(length + 1);
    std::memcpy(buffer, text, length + 1);
    return static_cast<uint32_t>(length);
}

bool toSockaddr(const SocketAddressIn* address, int32_t addressLength, sockaddr_in* out) {
    if (!address || addressLength != static_cast<int32_t>(sizeof(SocketAddressIn)) ||
        address->family != kAfInet) {
        errno = EINVAL;
        return false;
    }
    *out = {};
    out->sin_family = AF_INET;
    out->sin_port = address->port;
    out->sin_addr.s_addr = address->address;
    return true;
}

}  // namespace

const char* firstDirectoryHolding(const char* tool,
                                  std::initializer_list<const char*> directories) {
    for (const char* directory : directories) {
        const std::string path = std::string(directory) + '/' + tool;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(path.c_str(), X_OK) == 0)
            return directory;
    }
    return *directories.begin();
}

// The default of each entry, under the entry's name. The system's own calls
// are called with `::`, since the defaults' names hide them here.
namespace defaults {

void* malloc(uint32_t size) { return common::malloc(size); }
void free(void* block) { common::free(block); }

int32_t createUserKey(const char* subKey, uint32_t access, RegKey* key) {
    return openKey(subKey, access, key, true);
}

int32_t openUserKey(const char* subKey, uint32_t access, RegKey* key) {
    return openKey(subKey, access, key, false);
}

// Written to a temporary file first, so a reader never sees half a value.
// The value's files go through the seam's file entries like the log's: no
// link is followed and no FIFO makes the call wait.
int32_t RegSetValueExA(RegKey key, const char* valueName, uint32_t, const uint8_t* data,
                       uint32_t size) {
    const PosixKey* posixKey = static_cast<const PosixKey*>(key);
    if (!posixKey) return 6;  // ERROR_INVALID_HANDLE
    if (!(posixKey->access & kKeySetValue)) return kRegAccessDenied;
    if (!validValueName(valueName)) return 87;  // ERROR_INVALID_PARAMETER
    const std::string path = posixKey->path + '/' + valueName;
    const std::string temporary = path + ".new";
    const FileHandle file = platform.openFile(temporary.c_str(), kFileWrite | kFileNew);
    if (file == kNoFile) return statusFromErrno(errno);
    bool written = true;
    for (uint32_t done = 0; written && done < size;) {
        uint32_t count = 0;
        const int32_t error = platform.writeFile(file, reinterpret_cast<const char*>(data) + done,
                                                 size - done, &count);
        if (error == kErrorInterrupted) continue;
        // A count past what was asked is a failed write, never believed.
        written = error == 0 && count > 0 && count <= size - done;
        done += count;
    }
    if (platform.closeFile(file) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return written ? statusFromErrno(error) : 29;  // ERROR_WRITE_FAULT
    }
    return kRegOk;
}

int32_t RegQueryValueExA(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                         uint32_t* size) {
    const PosixKey* posixKey = static_cast<const PosixKey*>(key);
    if (!posixKey) return 6;
    if (!validValueName(valueName)) return kRegNotFound;
    const std::string path = posixKey->path + '/' + valueName;
    const FileHandle file = platform.openFile(path.c_str(), kFileRead);
    if (file == kNoFile) return errno == EACCES || errno == EPERM ? kRegAccessDenied : kRegNotFound;
    const uint32_t capacity = *size;
    if (type) *type = kRegSz;
    // A short value, the usual case, is read whole in one call into room
    // one byte larger than the caller's: a regular file's read stops short
    // only at its end, so its size needs no call of its own.
    char value[256];
    if (data && capacity < sizeof value) {
        uint32_t got = 0;
        int32_t error;
        do {
            error = platform.readFile(file, value, capacity + 1, &got);
        } while (error == kErrorInterrupted);
        if (error == 0 && got <= capacity) {
            platform.closeFile(file);
            std::memcpy(data, value, got);
            *size = got;
            return kRegOk;
        }
        // A count past what was asked is a failed read, never believed.
        if (error != 0 || got > capacity + 1) {
            platform.closeFile(file);
            return 1;
        }
    }
    const int64_t length = platform.fileSize(file);
    if (length < 0 || length > 0x7fffffff) {
        platform.closeFile(file);
        return kRegNotFound;
    }
    const uint32_t valueSize = static_cast<uint32_t>(length);
    *size = valueSize;
    int32_t status = kRegOk;
    if (data && valueSize > capacity) {
        status = kRegMoreData;
    } else if (data) {
        platform.moveFilePosition(file, 0, kFromStart);
        for (uint32_t done = 0; done < valueSize;) {
            uint32_t count = 0;
            const int32_t error = platform.readFile(file, reinterpret_cast<char*>(data) + done,
                                                    valueSize - done, &count);
            if (error == kErrorInterrupted) continue;
            if (error != 0 || count == 0 || count > valueSize - done) {
                status = 1;
                break;
            }
            done += count;
        }
    }
    platform.closeFile(file);
    return status;
}

int32_t RegCloseKey(RegKey key) {
    if (!key) return 6;
    delete static_cast<PosixKey*>(key);
    return kRegOk;
}

// --- Current directory ---------------------------------------------------------

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
    std::vector<char> directory(4096);
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE || directory.size() > (1u << 20)) return 0;
        directory.resize(directory.size() * 2);
    }
    return copyIfFits(directory.data(), buffer, size);
}

// --- Clock ---------------------------------------------------------------------

int64_t time() { return static_cast<int64_t>(std::time(nullptr)); }

bool localTime(int64_t seconds, CalendarTime* out) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return false;
    *out = common::calendarTime(parts);
    return true;
}

// --- Libraries -----------------------------------------------------------------

// "ICMP.DLL" names the built-in stand-in for the echo library (echo.cpp);
// every other name is a shared object for dlopen.
LibraryHandle LoadLibraryA(const char* fileName) {
    if (strcasecmp(fileName, kEchoLibraryName) == 0) return loadEchoLibrary();
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

LibraryProc GetProcAddress(LibraryHandle library, const char* name) {
    if (isEchoLibrary(library)) return echoLibraryProc(name);
    return reinterpret_cast<LibraryProc>(dlsym(library, name));
}

void FreeLibrary(LibraryHandle library) {
    if (isEchoLibrary(library))
        freeEchoLibrary(library);
    else
        dlclose(library);
}

// --- Sockets ---------------------------------------------------------------------
// Linux needs no start-up; a socket is a file descriptor.

int32_t WSAStartup(uint16_t) { return 0; }

int32_t WSACleanup() { return 0; }

Socket socket(int32_t family, int32_t type, int32_t protocol) {
    if (family != kAfInet || type != kSockDgram || protocol != kIpprotoUdp) {
        errno = EPROTONOSUPPORT;
        return kInvalidSocket;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // cppcheck-suppress resourceLeak ; the caller owns the socket
    return fd < 0 ? kInvalidSocket : fd;
}

// Parenthesised: the C library may define htons as a macro.
uint16_t(htons)(uint16_t value) { return ::htons(value); }

uint32_t inet_addr(const char* text) { return ::inet_addr(text); }

int32_t bind(Socket socket, const SocketAddressIn* address, int32_t addressLength) {
    sockaddr_in record;
    if (!toSockaddr(address, addressLength, &record)) return kSocketError;
    return ::bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&record),
                  sizeof record) == 0
               ? 0
               : kSocketError;
}

int32_t sendto(Socket socket, const char* data, int32_t length, int32_t flags,
               const SocketAddressIn* address, int32_t addressLength) {
    sockaddr_in record;
    if (length < 0 || !toSockaddr(address, addressLength, &record)) return kSocketError;
    const ssize_t sent = ::sendto(static_cast<int>(socket), data, static_cast<size_t>(length),
                                  flags, reinterpret_cast<const sockaddr*>(&record), sizeof record);
    return sent < 0 ? kSocketError : static_cast<int32_t>(sent);
}

// MSG_TRUNC makes recv report a datagram's whole size, so one that did not
// fit fails as it does on Windows instead of arriving cut short.
int32_t receiveDatagram(Socket socket, char* buffer, int32_t length) {
    if (length < 0) {
        errno = EINVAL;
        return kSocketError;
    }
    ssize_t received;
    do {
        received = ::recv(static_cast<int>(socket), buffer, static_cast<size_t>(length), MSG_TRUNC);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return kSocketError;
    if (received > length) {
        errno = EMSGSIZE;
        return kSocketError;
    }
    return static_cast<int32_t>(received);
}

int32_t closesocket(Socket socket) { return ::close(static_cast<int>(socket)) == 0 ? 0 : -1; }

// A signal that cuts the wait short counts as the time passing; callers
// look at their clock and wait again.
int32_t waitReadable(Socket socket, int32_t timeoutMilliseconds) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    return ready > 0 ? 1 : 0;
}

// The system's resolver, IPv4 only; the entry keeps its addresses until the next call.
const HostEntry* gethostbyname(const char* name) {
    static std::vector<in_addr> addresses;
    static std::vector<char*> list;
    static HostEntry entry;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return nullptr;
    addresses.clear();
    for (const addrinfo* item = found; item; item = item->ai_next) {
        if (item->ai_family == AF_INET)
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr);
    }
    freeaddrinfo(found);
    if (addresses.empty()) return nullptr;
    list.clear();
    for (in_addr& address : addresses) list.push_back(reinterpret_cast<char*>(&address));
    list.push_back(nullptr);
    entry.addressList = list.data();
    return &entry;
}

// --- Heap blocks -------------------------------------------------------------------

void* GlobalAlloc(uint32_t flags, uint32_t size) {
    const size_t bytes = size ? size : 1;  // a fixed block of 0 bytes is still a block
    return (flags & kGmemZeroInit) ? std::calloc(1, bytes) : std::malloc(bytes);
}

void* GlobalFree(void* block) {
    std::free(block);
    return nullptr;
}

// --- Files and commands --------------------------------------------------------

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

// Linux has no one system directory: the system's own binary directories
// are searched for `ip`. Never a directory from PATH, which the caller's
// environment could point anywhere. When none holds it, the first is given
// and the shell reports 127, as for any missing tool.
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) {
    const char* found =
        firstDirectoryHolding(kConfigurationTool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return copyIfFits(found, buffer, size);
}

}  // namespace defaults

constexpr Platform kDefaults = {
#define UVX_ENTRY(result, name, parameters) defaults::name,
#include "platform/entries.h"
#undef UVX_ENTRY
};

}  // namespace uvx::posix

namespace uvx {

Platform platform = posix::kDefaults;
const int32_t kErrorInterrupted = EINTR;
const char kPathSeparator = '/';
const char kConfigurationTool[] = "ip";
const char kConfigurationToolSwitches[] = "address show";

const Platform& platformDefaults() { return posix::kDefaults; }

void platformUnload() {
    unloadEchoLibrary();
    posix::unloadCom();
}

namespace {
pthread_mutex_t stateLock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void lockState() { pthread_mutex_lock(&stateLock); }
bool tryLockState() { return pthread_mutex_trylock(&stateLock) == 0; }
void unlockState() { pthread_mutex_unlock(&stateLock); }

void runAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

}  // namespace uvx
