// Winsock for the tool's plain sockets.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "plain_udp.h"

namespace plainudp {

using socklen_t = int;

inline bool startSockets() {
    WSADATA information;
    // Winsock counts successful startups, so calling this again is allowed.
    return WSAStartup(MAKEWORD(2, 2), &information) == 0;
}

inline Socket openNative() {
    const SOCKET opened = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // INVALID_SOCKET is mapped to kNoSocket so that shared code tests one value.
    return opened == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(opened);
}

inline int closeNative(Socket socket) { return closesocket(static_cast<SOCKET>(socket)); }

inline bool waitReadable(Socket socket, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    // Whole seconds, then the rest in microseconds: 1500 ms gives 1 and 500000.
    timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    // Winsock ignores the first argument.
    return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

// A datagram into `buffer` within `timeoutMs`.
inline long receiveWithin(Socket socket, char* buffer, size_t size, sockaddr_in* source,
                          int timeoutMs) {
    if (!waitReadable(socket, timeoutMs)) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    socklen_t length = sizeof *source;
    return ::recvfrom(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0,
                      reinterpret_cast<sockaddr*>(source), &length);
}

// The last receive failed on an ICMP port unreachable, which Winsock
// reports as a reset.
inline bool lastErrorWasRefused() {
    const int error = WSAGetLastError();
    return error == WSAECONNRESET || error == WSAECONNREFUSED;
}

}  // namespace plainudp
