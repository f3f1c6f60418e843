// The system calls the library makes, each straight to the kernel through
// the C library's one syscall() entry. Every C library function the library
// imports is one more symbol the dynamic loader looks up at every load (with
// RTLD_NOW) and one more entry in the tables it reads; these thin calls
// cost that one lookup in all. Each returns what the C library's wrapper of the same name
// returns, with errno set the same way; the *at calls stand in for the
// older ones, which not every Linux architecture has.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <type_traits>

namespace uvx::posix::kernel {

// Each argument goes in as the long that syscall() takes it as.
template <typename Value>
long word(Value value) {
    if constexpr (std::is_null_pointer_v<Value>)
        return 0;
    else if constexpr (std::is_pointer_v<Value>)
        return reinterpret_cast<long>(value);
    else
        return static_cast<long>(value);
}

template <typename Result, typename... Arguments>
Result call(long number, Arguments... arguments) {
    return static_cast<Result>(::syscall(number, word(arguments)...));
}

// --- Files ---------------------------------------------------------------------

inline int open(const char* path, int flags, mode_t mode = 0) {
    return call<int>(SYS_openat, AT_FDCWD, path, flags, mode);
}
inline int close(int fd) { return call<int>(SYS_close, fd); }
inline ssize_t read(int fd, void* buffer, size_t size) {
    return call<ssize_t>(SYS_read, fd, buffer, size);
}
inline ssize_t write(int fd, const void* data, size_t size) {
    return call<ssize_t>(SYS_write, fd, data, size);
}
inline ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return call<ssize_t>(SYS_pwrite64, fd, data, size, offset);
}
inline off_t lseek(int fd, off_t offset, int whence) {
    return call<off_t>(SYS_lseek, fd, offset, whence);
}
inline int ftruncate(int fd, off_t length) { return call<int>(SYS_ftruncate, fd, length); }
inline int fcntl(int fd, int command) { return call<int>(SYS_fcntl, fd, command); }
inline int fcntl(int fd, int command, int value) {
    return call<int>(SYS_fcntl, fd, command, value);
}
inline int fcntl(int fd, int command, struct flock* lock) {
    return call<int>(SYS_fcntl, fd, command, lock);
}
inline int statx(int directory, const char* path, int flags, unsigned mask, struct statx* out) {
    return call<int>(SYS_statx, directory, path, flags, mask, out);
}
inline ssize_t getdents64(int fd, void* entries, size_t size) {
    return call<ssize_t>(SYS_getdents64, fd, entries, size);
}
inline int mkdir(const char* path, mode_t mode) {
    return call<int>(SYS_mkdirat, AT_FDCWD, path, mode);
}
inline int unlink(const char* path) { return call<int>(SYS_unlinkat, AT_FDCWD, path, 0); }
inline int rename(const char* from, const char* to) {
    return call<int>(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0);
}
inline int access(const char* path, int mode) {
    return call<int>(SYS_faccessat, AT_FDCWD, path, mode);
}

// --- Processes -----------------------------------------------------------------

inline pid_t getpid() { return call<pid_t>(SYS_getpid); }
inline uid_t getuid() { return call<uid_t>(SYS_getuid); }
inline uid_t geteuid() { return call<uid_t>(SYS_geteuid); }
inline pid_t waitpid(pid_t child, int* status, int options) {
    return call<pid_t>(SYS_wait4, child, status, options, nullptr);
}

// --- Sockets -------------------------------------------------------------------

inline int socket(int family, int type, int protocol) {
    return call<int>(SYS_socket, family, type, protocol);
}
inline int bind(int fd, const sockaddr* address, socklen_t size) {
    return call<int>(SYS_bind, fd, address, size);
}
inline int getsockname(int fd, sockaddr* address, socklen_t* size) {
    return call<int>(SYS_getsockname, fd, address, size);
}
inline int setsockopt(int fd, int level, int name, const void* value, socklen_t size) {
    return call<int>(SYS_setsockopt, fd, level, name, value, size);
}
inline ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to,
                      socklen_t toSize) {
    return call<ssize_t>(SYS_sendto, fd, data, size, flags, to, toSize);
}
inline ssize_t recvfrom(int fd, void* buffer, size_t size, int flags, sockaddr* from,
                        socklen_t* fromSize) {
    return call<ssize_t>(SYS_recvfrom, fd, buffer, size, flags, from, fromSize);
}
inline ssize_t recvmsg(int fd, msghdr* message, int flags) {
    return call<ssize_t>(SYS_recvmsg, fd, message, flags);
}
// A negative time-out waits without end, as poll's does.
inline int poll(pollfd* entries, nfds_t count, int timeoutMilliseconds) {
    timespec timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000000L};
    return call<int>(SYS_ppoll, entries, count, timeoutMilliseconds < 0 ? nullptr : &timeout,
                     nullptr, _NSIG / 8);
}

}  // namespace uvx::posix::kernel
