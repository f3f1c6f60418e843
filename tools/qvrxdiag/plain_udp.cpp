/*
 * Wraps IPv4 UDP sockets behind one interface for Winsock and POSIX. The platform differences sit
 * in the small helpers at the top, and the functions below build on them. A caller can keep a
 * socket through open, sendTo, receive and close, or use the one-shot functions, which close the
 * socket they made before they return. On Windows start() must have succeeded before any of the
 * others is called.
 */
#include "plain_udp.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <vector>

namespace plainudp {
namespace {

// Port and address go in network byte order. inet_addr reads a numeric IPv4 address and looks up
// no names.
sockaddr_in endpoint(const char* address, uint16_t port) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = htons(port);
    record.sin_addr.s_addr = inet_addr(address);
    return record;
}

int closeNative(Socket socket) {
#if defined(_WIN32)
    return closesocket(static_cast<SOCKET>(socket));
#else
    return ::close(static_cast<int>(socket));
#endif
}

Socket openNative() {
#if defined(_WIN32)
    const SOCKET opened = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Maps the platform's failure value to kNoSocket, so callers have a single value to test.
    return opened == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(opened);
#else
    // SOCK_CLOEXEC keeps a program started later from inheriting the socket and holding its port.
    const int opened = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return opened < 0 ? kNoSocket : opened;
#endif
}

bool waitReadable(Socket socket, int timeoutMs) {
#if defined(_WIN32)
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    // Splits the milliseconds: 2500 becomes 2 seconds and 500000 microseconds. Winsock ignores
    // select's first argument.
    timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
#else
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    // A timeout returns 0 and an error -1; both count as not readable.
    return ::poll(&entry, 1, timeoutMs) > 0;
#endif
}

}  // namespace

bool start() {
#if defined(_WIN32)
    WSADATA information;
    return WSAStartup(MAKEWORD(2, 2), &information) == 0;
#else
    return true;
#endif
}

// Port 0 lets the system choose one, which localPort can then read. On success the caller owns the
// socket and has to close it.
Socket open(const char* address, uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return kNoSocket;
    const sockaddr_in record = endpoint(address, port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) != 0) {
        closeNative(socket);
        return kNoSocket;
    }
    return socket;
}

uint16_t localPort(Socket socket) {
    sockaddr_in record{};
    socklen_t size = sizeof record;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&record), &size) != 0) return 0;
    return ntohs(record.sin_port);
}

int sendTo(Socket socket, const std::string& bytes, const char* address, uint16_t port) {
    const sockaddr_in record = endpoint(address, port);
    return static_cast<int>(::sendto(socket, bytes.data(), static_cast<int>(bytes.size()), 0,
                                     reinterpret_cast<const sockaddr*>(&record), sizeof record));
}

bool receive(Socket socket, std::string* bytes, int timeoutMs) {
    if (!waitReadable(socket, timeoutMs)) return false;
    // Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is never cut short.
    std::vector<char> buffer(65536);
    const auto received = ::recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
    // Zero is no failure: an empty datagram returns true with empty bytes.
    if (received < 0) return false;
    bytes->assign(buffer.data(), static_cast<size_t>(received));
    return true;
}

void close(Socket socket) {
    if (socket != kNoSocket) closeNative(socket);
}

// The port is released before it is returned, so another process can take it before the caller
// binds it. 0 means that none was found.
uint16_t freePort() {
    const Socket socket = open("127.0.0.1", 0);
    if (socket == kNoSocket) return 0;
    const uint16_t port = localPort(socket);
    closeNative(socket);
    return port;
}

// Returns 1 when the port could be bound, 0 when the bind failed and -1 when there was no socket
// to try with. It tests the loopback address alone, and the port is free again afterwards.
int probePort(uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    const sockaddr_in record = endpoint("127.0.0.1", port);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0;
    closeNative(socket);
    return bound ? 1 : 0;
}

// Without a bind, the system picks the source port as it sends.
int sendOnce(const std::string& bytes, const char* address, uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    const int sent = sendTo(socket, bytes, address, port);
    closeNative(socket);
    return sent;
}

// Returns the byte count, where 0 is an empty datagram. No socket, a failed bind, a timeout and a
// failed read all give -1. A datagram longer than capacity is cut on Linux, while Winsock reports
// an error for it.
int receiveOnce(uint16_t port, int timeoutMs, char* buffer, int capacity) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    sockaddr_in record = endpoint("0.0.0.0", port);
    record.sin_addr.s_addr = htonl(INADDR_ANY);
    int received = -1;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0 &&
        waitReadable(socket, timeoutMs))
        received = static_cast<int>(::recv(socket, buffer, capacity, 0));
    closeNative(socket);
    return received;
}

}  // namespace plainudp
