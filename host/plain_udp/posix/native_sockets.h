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

// The last receive failed on an ICMP port unreachable.
inline bool lastErrorWasRefused() { return errno == ECONNREFUSED; }

}  // namespace plainudp
