// BSD sockets for the tool's plain sockets.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plain_udp.h"

namespace plainudp {

inline bool startSockets() { return true; }

inline Socket openNative() {
    const int opened = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // cppcheck-suppress resourceLeak ; the caller owns the socket
    return opened < 0 ? kNoSocket : opened;
}

inline int closeNative(Socket socket) { return ::close(static_cast<int>(socket)); }

inline bool waitReadable(Socket socket, int timeoutMs) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// A datagram into `buffer` within `timeoutMs`: one that waits already is
// taken without a poll first, which a busy responder saves on each.
inline long receiveWithin(Socket socket, char* buffer, size_t size, sockaddr_in* source,
                          int timeoutMs) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t length = sizeof *source;
        const ssize_t received = ::recvfrom(static_cast<int>(socket), buffer, size, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(source), &length);
        if (received >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return received;
        if (attempt == 0 && !waitReadable(socket, timeoutMs)) break;
    }
    errno = EAGAIN;
    return -1;
}

// The last receive failed on an ICMP port unreachable.
inline bool lastErrorWasRefused() { return errno == ECONNREFUSED; }

}  // namespace plainudp
