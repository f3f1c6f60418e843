#include "net/udp.h"

#include <cstring>

#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {

namespace {

constexpr uint32_t kAnyAddress = 0;  // INADDR_ANY, the same in either byte order
constexpr int32_t kAddressLength = sizeof(SocketAddressIn);
// While whole seconds remain before the deadline's own second the wait can
// go on in one piece; within that last second the clock tells no more than
// the second, so it is looked at again this often.
constexpr int64_t kLastSecondSliceMs = 50;
constexpr int64_t kLongestWaitMs = int64_t{60} * 1000;

// False at load; true once any of the three has attempted the sockets
// library's start, whatever that start returned.
bool socketsStarted = false;

// A failed start is not examined and not retried: the socket creation that
// follows fails instead.
void startOnce() {
    if (!socketsStarted) {
        platform.WSAStartup(kSocketsVersion11);
        socketsStarted = true;
    }
}

Socket openDatagramSocket() { return platform.socket(kAfInet, kSockDgram, kIpprotoUdp); }

SocketAddressIn addressRecord(uint32_t port, uint32_t address) {
    SocketAddressIn record{};
    record.family = kAfInet;
    record.port = platform.htons(static_cast<uint16_t>(port & 0xFFFF));
    record.address = address;
    return record;
}

// Waits until the end of the second in which the deadline falls, then
// receives what has arrived. -1 when nothing came by then, the wait failed,
// the clock failed, or the receive failed.
int32_t receiveByDeadline(Socket socket, int32_t timeout, char* buffer, int32_t capacity) {
    if (capacity < 0) return QVRX_UDP_FAILED;  // never handed to the platform as a size
    const int64_t start = platform.time();
    if (start == -1) return QVRX_UDP_FAILED;
    const int64_t deadline = start + (timeout > 0 ? timeout : 0);
    for (;;) {
        const int64_t now = platform.time();
        if (now == -1 || now > deadline) return QVRX_UDP_FAILED;
        int64_t waitMs = now < deadline ? (deadline - now) * 1000 : kLastSecondSliceMs;
        if (waitMs > kLongestWaitMs) waitMs = kLongestWaitMs;
        const int32_t ready = platform.waitReadable(socket, static_cast<int32_t>(waitMs));
        if (ready < 0) return QVRX_UDP_FAILED;
        if (ready > 0) return platform.receiveDatagram(socket, buffer, capacity);
    }
}

}  // namespace

int32_t udpSend(const char* message, const char* address, uint32_t port, uint32_t bindFlag) {
    startOnce();
    const Socket socket = openDatagramSocket();
    if (socket == kInvalidSocket) return QVRX_UDP_FAILED;
    // inet_addr's all-ones answer for a text that is no address is not singled out.
    const SocketAddressIn record = addressRecord(port, platform.inet_addr(address));
    // Bound to the destination itself, the datagram leaves from the address
    // and port it goes to; a bind that fails sends nothing.
    if (bindFlag != 0 && platform.bind(socket, &record, kAddressLength) != 0) {
        platform.closesocket(socket);
        return QVRX_UDP_FAILED;
    }
    const int32_t sent = platform.sendto(
        socket, message, static_cast<int32_t>(std::strlen(message)), 0, &record, kAddressLength);
    platform.closesocket(socket);
    return sent < 0 ? QVRX_UDP_FAILED : sent;
}

int32_t udpReceive(uint32_t port, int32_t timeout, char* buffer, int32_t* length) {
    startOnce();
    const Socket socket = openDatagramSocket();
    if (socket == kInvalidSocket) return QVRX_UDP_FAILED;
    // Any address: a datagram sent to this port on any of the machine's addresses arrives.
    const SocketAddressIn record = addressRecord(port, kAnyAddress);
    if (platform.bind(socket, &record, kAddressLength) != 0) {
        platform.closesocket(socket);
        return QVRX_UDP_FAILED;
    }
    int32_t received = receiveByDeadline(socket, timeout, buffer, *length);
    if (received < 0) {
        received = QVRX_UDP_FAILED;
        *length = 0;
    }
    platform.closesocket(socket);
    return received;
}

int32_t udpPortStatus(uint32_t port) {
    startOnce();
    const Socket socket = openDatagramSocket();
    if (socket == kInvalidSocket) return QVRX_PORT_FAILED;
    const SocketAddressIn record = addressRecord(port, platform.inet_addr("127.0.0.1"));
    // The whole argument is compared: 65536 binds port 0, 0 binds nothing.
    if (port == 0) {
        platform.closesocket(socket);
        return QVRX_PORT_BINDABLE;
    }
    const bool bound = platform.bind(socket, &record, kAddressLength) == 0;
    platform.closesocket(socket);
    return bound ? QVRX_PORT_BINDABLE : QVRX_PORT_NOT_BINDABLE;
}

void udpUnload() { socketsStarted = false; }

}  // namespace uvx
