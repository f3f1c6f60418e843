// The seam's defaults on Linux: stand-ins for the Win32 calls.
#include "platform/platform.h"
#include "platform/common.h"
#include "platform/posix/kernel.h"
#include "platform/posix/stand_ins.h"
#include "platform/posix/text.h"

#include "platform/posix/echo.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace uvx::posix {
namespace {

// --- Registry stand-in -------------------------------------------------------
// A key is a directory under the user's configuration directory, a value a
// file in it holding the value's bytes:
//   ${XDG_CONFIG_HOME:-~/.config}/ulmavexa/registry/HKEY_CURRENT_USER/<key>/<value>
// Directories are created 0700 and values 0600: only the owner reads them.
// Paths are built in place, without the heap: PATH_MAX bytes at most, as
// the system takes them.

constexpr uint32_t kKeySetValue = 0x0002;  // KEY_SET_VALUE
constexpr char kRegistryDirectory[] = "/ulmavexa/registry/HKEY_CURRENT_USER";

// An open key: its access and its directory's path, whose bytes follow it in
// the same block.
struct PosixKey {
    uint32_t access;
    size_t length;
    const char* path() const { return reinterpret_cast<const char*>(this + 1); }
};

// A path being built; `failed` once a part was refused or it grew too long.
struct PathText {
    char text[PATH_MAX];
    size_t length = 0;
    bool failed = false;

    void add(const char* part, size_t partLength) {
        if (failed || partLength >= sizeof text - length) {
            failed = true;
            return;
        }
        std::copy_n(part, partLength, text + length);
        length += partLength;
        text[length] = '\0';
    }
    void add(const char* part) { add(part, std::strlen(part)); }
};

// The values of XDG_CONFIG_HOME and HOME as getenv finds them (the first
// of each name), in one pass over the environment rather than getenv's two;
// it ends at an absolute XDG_CONFIG_HOME, which makes HOME of no use.
void configVariables(const char** xdg, const char** home) {
    *xdg = *home = nullptr;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* variable = *entry;
        if (!*xdg && startsWith(variable, "XDG_CONFIG_HOME=")) {
            *xdg = variable + 16;
            if (**xdg == '/') return;
        } else if (!*home && startsWith(variable, "HOME=")) {
            *home = variable + 5;
        }
        if (*xdg && *home) return;
    }
}

// The user's configuration directory; false when there is none.
bool addConfigHome(PathText* path) {
    const char* xdg = nullptr;
    const char* home = nullptr;
    configVariables(&xdg, &home);
    if (xdg && xdg[0] == '/') {  // relative values are to be ignored
        path->add(xdg);
        return !path->failed;
    }
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(kernel::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return false;
    path->add(home);
    path->add("/.config");
    return !path->failed;
}

// The key's parts, split on backslashes, each as a directory; refused for
// empty, "." or ".." parts and parts with a slash, which could point the
// key outside the registry directory.
void addKeyParts(PathText* path, const char* subKey) {
    for (const char* part = subKey;;) {
        const char* end = std::strchr(part, '\\');
        const size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (length == 0 || std::find(part, part + length, '/') != part + length ||
            (part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.')))) {
            path->failed = true;
            return;
        }
        path->add("/", 1);
        path->add(part, length);
        if (!end) return;
        part = end + 1;
    }
}

bool validValueName(const char* name) {
    return name && name[0] && std::strchr(name, '/') == nullptr && !sameText(name, ".") &&
           !sameText(name, "..");
}

int32_t statusFromErrno(int error) {
    if (error == ENOENT || error == ENOTDIR) return kRegNotFound;
    if (error == EACCES || error == EPERM) return kRegAccessDenied;
    return 1;  // ERROR_INVALID_FUNCTION: anything else
}

// Creating a key makes its missing directories, the deepest first tried
// alone: a key that exists already costs that one call. `configLength` is
// where the configuration directory's path ends.
int32_t makeKeyDirectories(PathText* path, size_t configLength) {
    if (kernel::mkdir(path->text, 0700) == 0 || errno == EEXIST) return kRegOk;
    if (errno != ENOENT) return statusFromErrno(errno);
    // Each directory from the configuration directory on (~/.config itself
    // may be missing), the path cut short at its slashes in turn.
    for (size_t at = configLength; at <= path->length; ++at) {
        if (at < path->length && path->text[at] != '/') continue;
        const char kept = path->text[at];
        path->text[at] = '\0';
        const bool made = kernel::mkdir(path->text, 0700) == 0 || errno == EEXIST;
        const int error = errno;
        path->text[at] = kept;
        if (!made && at > configLength) return statusFromErrno(error);
    }
    return kRegOk;
}

// The key directory this process last found, or made, in its place: opening
// it again asks the system nothing. A value of it found missing, and the
// library's unload, forget it, so that the next opening looks again.
pthread_mutex_t knownKeyLock = PTHREAD_MUTEX_INITIALIZER;
char* knownKey = nullptr;

bool isKnownKey(const char* path) {
    pthread_mutex_lock(&knownKeyLock);
    const bool known = knownKey && sameText(knownKey, path);
    pthread_mutex_unlock(&knownKeyLock);
    return known;
}

void rememberKey(const char* path) {
    const size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, path, size);
    pthread_mutex_lock(&knownKeyLock);
    std::swap(knownKey, copy);
    pthread_mutex_unlock(&knownKeyLock);
    std::free(copy);
}

void forgetKey(const char* path) {
    char* forgotten = nullptr;
    pthread_mutex_lock(&knownKeyLock);
    if (knownKey && (!path || sameText(knownKey, path))) std::swap(knownKey, forgotten);
    pthread_mutex_unlock(&knownKeyLock);
    std::free(forgotten);
}

int32_t openKey(const char* subKey, uint32_t access, RegKey* key, bool create) {
    *key = nullptr;
    PathText path;
    if (!addConfigHome(&path)) return kRegNotFound;
    const size_t configLength = path.length;
    path.add(kRegistryDirectory);
    addKeyParts(&path, subKey);
    if (path.failed) return kRegNotFound;
    if (create) {
        const int32_t status = makeKeyDirectories(&path, configLength);
        if (status != kRegOk) return status;
    }
    if (create || !isKnownKey(path.text)) {
        struct statx info {};
        if (kernel::statx(AT_FDCWD, path.text, 0, STATX_TYPE, &info) != 0)
            return statusFromErrno(errno);
        if (!S_ISDIR(info.stx_mode)) return kRegNotFound;
        rememberKey(path.text);
    }
    void* block = std::malloc(sizeof(PosixKey) + path.length + 1);
    if (!block) return 14;  // ERROR_OUTOFMEMORY
    PosixKey* opened = new (block) PosixKey{access, path.length};
    std::memcpy(opened + 1, path.text, path.length + 1);
    *key = opened;
    return kRegOk;
}

// The path of a key's value; false when the name is no value's or the path
// would be too long.
bool valuePath(const PosixKey& key, const char* valueName, const char* suffix, PathText* path) {
    if (!validValueName(valueName)) return false;
    path->add(key.path(), key.length);
    path->add("/", 1);
    path->add(valueName);
    path->add(suffix);
    return !path->failed;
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

// Opens a key's value for reading: kRegOk with `*file`, or the registry
// result. Opened here rather than through the seam's openFile, whose check
// of the file's kind costs a call that reading does not need: a link at the
// name is not followed, a FIFO does not make the open wait, and anything
// else that is no regular file fails at the read or reads as no value (a
// directory, a device), in a directory only its owner writes in.
int32_t openValue(const PosixKey& key, const char* valueName, FileHandle* file) {
    PathText path;
    if (!valuePath(key, valueName, "", &path)) return kRegNotFound;
    int fd;
    do {
        fd = kernel::open(path.text, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) forgetKey(key.path());
        return error == EACCES || error == EPERM ? kRegAccessDenied : kRegNotFound;
    }
    *file = fd;
    return kRegOk;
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
        struct statx info {};
        if (kernel::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &info) == 0 &&
            S_ISREG(info.stx_mode) && kernel::access(path.c_str(), X_OK) == 0)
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
    PathText path, temporary;
    if (!validValueName(valueName)) return 87;  // ERROR_INVALID_PARAMETER
    if (!valuePath(*posixKey, valueName, "", &path) ||
        !valuePath(*posixKey, valueName, ".new", &temporary))
        return statusFromErrno(ENAMETOOLONG);
    const FileHandle file = platform.openFile(temporary.text, kFileWrite | kFileNew);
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
    if (!written || kernel::rename(temporary.text, path.text) != 0) {
        int error = errno;
        kernel::unlink(temporary.text);
        return written ? statusFromErrno(error) : 29;  // ERROR_WRITE_FAULT
    }
    return kRegOk;
}

int32_t RegQueryValueExA(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                         uint32_t* size) {
    const PosixKey* posixKey = static_cast<const PosixKey*>(key);
    if (!posixKey) return 6;
    FileHandle file = kNoFile;
    const int32_t opened = openValue(*posixKey, valueName, &file);
    if (opened != kRegOk) return opened;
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
    std::free(key);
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

int64_t time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

// The last second converted and what it gave: the log asks for the same
// second again and again (a close, the entries after it), and a conversion
// costs as much as the rest of a close. localtime_r reads the time zone
// once, so a second converts the same way every time.
pthread_mutex_t lastConversionLock = PTHREAD_MUTEX_INITIALIZER;
bool converted = false;
int64_t lastSeconds = 0;
CalendarTime lastConversion{};

void forgetLastConversion() {
    pthread_mutex_lock(&lastConversionLock);
    converted = false;
    pthread_mutex_unlock(&lastConversionLock);
}

bool localTime(int64_t seconds, CalendarTime* out) {
    pthread_mutex_lock(&lastConversionLock);
    const bool same = converted && seconds == lastSeconds;
    if (same) *out = lastConversion;
    pthread_mutex_unlock(&lastConversionLock);
    if (same) return true;
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return false;
    *out = common::calendarTime(parts);
    pthread_mutex_lock(&lastConversionLock);
    converted = true;
    lastSeconds = seconds;
    lastConversion = *out;
    pthread_mutex_unlock(&lastConversionLock);
    return true;
}

// --- Libraries -----------------------------------------------------------------

// "ICMP.DLL" names the built-in stand-in for the echo library (echo.cpp);
// every other name is a shared object for dlopen.
LibraryHandle LoadLibraryA(const char* fileName) {
    if (sameTextIgnoringCase(fileName, kEchoLibraryName)) return loadEchoLibrary();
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
    const int fd = kernel::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // cppcheck-suppress resourceLeak ; the caller owns the socket
    return fd < 0 ? kInvalidSocket : fd;
}

// Parenthesised: the C library may define htons as a macro.
uint16_t(htons)(uint16_t value) { return ::htons(value); }

uint32_t inet_addr(const char* text) { return ::inet_addr(text); }

int32_t bind(Socket socket, const SocketAddressIn* address, int32_t addressLength) {
    sockaddr_in record;
    if (!toSockaddr(address, addressLength, &record)) return kSocketError;
    return kernel::bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&record),
                        sizeof record) == 0
               ? 0
               : kSocketError;
}

int32_t sendto(Socket socket, const char* data, int32_t length, int32_t flags,
               const SocketAddressIn* address, int32_t addressLength) {
    sockaddr_in record;
    if (length < 0 || !toSockaddr(address, addressLength, &record)) return kSocketError;
    const ssize_t sent =
        kernel::sendto(static_cast<int>(socket), data, static_cast<size_t>(length), flags,
                       reinterpret_cast<const sockaddr*>(&record), sizeof record);
    return sent < 0 ? kSocketError : static_cast<int32_t>(sent);
}

// MSG_TRUNC makes recvfrom report a datagram's whole size, so one that did not
// fit fails as it does on Windows instead of arriving cut short.
int32_t receiveDatagram(Socket socket, char* buffer, int32_t length) {
    if (length < 0) {
        errno = EINVAL;
        return kSocketError;
    }
    ssize_t received;
    do {
        received = kernel::recvfrom(static_cast<int>(socket), buffer, static_cast<size_t>(length),
                                    MSG_TRUNC, nullptr, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return kSocketError;
    if (received > length) {
        errno = EMSGSIZE;
        return kSocketError;
    }
    return static_cast<int32_t>(received);
}

int32_t closesocket(Socket socket) { return kernel::close(static_cast<int>(socket)) == 0 ? 0 : -1; }

// A signal that cuts the wait short counts as the time passing; callers
// look at their clock and wait again.
int32_t waitReadable(Socket socket, int32_t timeoutMilliseconds) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    const int ready = kernel::poll(&entry, 1, timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    return ready > 0 ? 1 : 0;
}

// The system's resolver, IPv4 only; the entry keeps its addresses until the
// next call, the first 32 of them (a host reads the first).
const HostEntry* gethostbyname(const char* name) {
    constexpr size_t kKept = 32;
    static in_addr addresses[kKept];
    static char* list[kKept + 1];
    static HostEntry entry;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return nullptr;
    size_t count = 0;
    for (const addrinfo* item = found; item && count < kKept; item = item->ai_next) {
        if (item->ai_family == AF_INET)
            addresses[count++] = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr;
    }
    freeaddrinfo(found);
    if (count == 0) return nullptr;
    for (size_t i = 0; i < count; ++i) list[i] = reinterpret_cast<char*>(&addresses[i]);
    list[count] = nullptr;
    entry.addressList = list;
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

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(kernel::getpid()); }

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
    posix::forgetKey(nullptr);
    posix::defaults::forgetLastConversion();
    posix::releaseHeldAdapters();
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
