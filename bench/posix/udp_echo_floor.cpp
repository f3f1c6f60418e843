// The echo loop by hand on Linux: recvfrom, sendto, nothing else.
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "udp_echo_floor.h"

namespace bench {

const char* udpEchoFloorCalls() { return "recvfrom, sendto to the datagram's source"; }

void udpEchoLoop(int fd) {
    char datagram[2048];
    for (;;) {
        sockaddr_storage from{};
        // recvfrom overwrites fromSize with the sender's address length, so each pass sets it back
        // to the full size.
        socklen_t fromSize = sizeof from;
        const ssize_t size = recvfrom(fd, datagram, sizeof datagram, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (size < 0) {
            // An interrupting signal handler only restarts the wait.
            if (errno == EINTR) continue;
            std::exit(1);
        }
        // A size of 0 is an empty datagram, not an end, and is echoed too.
        sendto(fd, datagram, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from),
               fromSize);
    }
}

}  // namespace bench
