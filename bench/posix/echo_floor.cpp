// One echo by hand on Linux: getaddrinfo, an ICMP socket (a datagram one
// where the system allows it, else raw; which one is found once, before any
// timing), one request with its checksum, poll and recvfrom until the
// reply, close.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "echo_floor.h"

namespace bench {
namespace {

int socketType() {
    // The static's initializer runs on the first call alone, which echobench makes in its untimed
    // first echo. The raw type is returned untried, so where that is refused too, echoOnce fails
    // at its own socket call.
    static const int type = [] {
        const int datagram = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        if (datagram >= 0) {
            close(datagram);
            return SOCK_DGRAM;
        }
        return SOCK_RAW;
    }();
    return type;
}

// Ones' complement sum of big-endian 16-bit words. An odd last byte would be skipped, so the size
// must be even. Folding repeats because adding the carry can carry again: 0x1FFFF gives 0x10000,
// then 1, and the result is 0xFFFE.
uint16_t checksum(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

const char* echoFloorCalls() {
    return "getaddrinfo, socket, sendto, poll + recvfrom to the reply, close";
}

bool echoOnce(const char* host) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what lets the first result be copied into a sockaddr_in.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
    sockaddr_in to{};
    std::memcpy(&to, found->ai_addr, sizeof to);
    freeaddrinfo(found);

    const int type = socketType();
    const int fd = socket(AF_INET, type, IPPROTO_ICMP);
    if (fd < 0) return false;
    // Kept across calls so that a late reply to an earlier echo is not taken for this one's; it
    // wraps to 0 after 65535.
    static uint16_t sequence = 0;
    const uint16_t identifier = static_cast<uint16_t>(getpid());
    ++sequence;
    uint8_t request[8 + 64];
    std::memset(request, 0xAA, sizeof request);
    // Echo request, type 8 and code 0. The checksum bytes must be zero while the sum is taken.
    const uint8_t header[8] = {8,
                               0,
                               0,
                               0,
                               static_cast<uint8_t>(identifier >> 8),
                               static_cast<uint8_t>(identifier),
                               static_cast<uint8_t>(sequence >> 8),
                               static_cast<uint8_t>(sequence)};
    std::memcpy(request, header, sizeof header);
    const uint16_t sum = checksum(request, sizeof request);
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);
    bool answered = false;
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof request)) {
        // A raw socket also sees other ICMP traffic, on loopback even the request itself, so
        // packets that don't match are passed over, within a bound.
        for (int waits = 0; !answered && waits < 100; ++waits) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 5000) <= 0) break;
            uint8_t packet[256];
            const ssize_t got = recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, nullptr, nullptr);
            if (got <= 0) continue;
            // Raw sockets deliver the IPv4 header first, its length in 32-bit words in the low
            // nibble: 5 means 20 bytes.
            const size_t ip = type == SOCK_RAW ? static_cast<size_t>(packet[0] & 0x0F) * 4 : 0;
            if (static_cast<size_t>(got) < ip + 8) continue;
            const uint8_t* icmp = packet + ip;
            // The kernel sets a datagram socket's identifier itself.
            answered = icmp[0] == 0 && icmp[6] == request[6] && icmp[7] == request[7] &&
                       (type == SOCK_DGRAM || (icmp[4] == request[4] && icmp[5] == request[5]));
        }
    }
    close(fd);
    return answered;
}

}  // namespace bench
