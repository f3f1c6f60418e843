// The echo library's stand-in on Linux. An echo handle is an open ICMP
// socket; IcmpSendEcho sends one echo request on it and waits for the reply
// with the request's identifier and sequence number, ignoring all other ICMP
// traffic, then stores one reply record as Windows does.
#include "platform/posix/echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace uvx {

const char kEchoLibraryName[] = "ICMP.DLL";

namespace {

enum class EchoSocketKind { none, datagram, raw };

struct EchoLibrary {
    EchoSocketKind kind = EchoSocketKind::none;
    int loads = 0;
};
EchoLibrary echoLibrary;

struct EchoSocket {
    int fd;
    EchoSocketKind kind;
    uint16_t identifier;  // raw sockets only: the kernel picks it for datagram sockets
    uint16_t sequence;
};

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReplyType = 0;
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kErrorMessageRoom = 8;  // what Windows asks room for beyond one reply

int openEchoSocket(EchoSocketKind kind) {
    const int type = kind == EchoSocketKind::datagram ? SOCK_DGRAM : SOCK_RAW;
    return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Datagram sockets need a group in net.ipv4.ping_group_range, raw ones the
// capability to open them (root); the first that opens here is used.
EchoSocketKind availableKind() {
    for (EchoSocketKind kind : {EchoSocketKind::datagram, EchoSocketKind::raw}) {
        const int fd = openEchoSocket(kind);
        if (fd >= 0) {
            ::close(fd);
            return kind;
        }
    }
    return EchoSocketKind::none;
}

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint16_t internetChecksum(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint16_t readBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

EchoHandle UVX_SYSTEM_API icmpCreateFile() {
    static std::atomic<uint16_t> nextIdentifier{
        static_cast<uint16_t>(getpid() * 2654435761u >> 16)};
    if (echoLibrary.kind == EchoSocketKind::none) return invalidEchoHandle();
    const int fd = openEchoSocket(echoLibrary.kind);
    if (fd < 0) return invalidEchoHandle();
    return new EchoSocket{fd, echoLibrary.kind, nextIdentifier++, 0};
}

int32_t UVX_SYSTEM_API icmpCloseHandle(EchoHandle handle) {
    if (!handle || handle == invalidEchoHandle()) return 0;
    EchoSocket* echo = static_cast<EchoSocket*>(handle);
    ::close(echo->fd);
    delete echo;
    return 1;
}

// The reply's ICMP message within what recvfrom returned: raw sockets
// deliver the IP header in front of it. Null when it is no whole message.
const uint8_t* icmpMessage(const EchoSocket& echo, const uint8_t* packet, size_t size,
                           size_t* messageSize, uint8_t* ttl) {
    size_t offset = 0;
    *ttl = 0;
    if (echo.kind == EchoSocketKind::raw) {
        if (size < 20) return nullptr;
        offset = static_cast<size_t>(packet[0] & 0x0F) * 4;
        *ttl = packet[8];
    }
    if (size < offset + kIcmpHeaderSize) return nullptr;
    *messageSize = size - offset;
    return packet + offset;
}

// An echo request: type 8, code 0, the checksum, the identifier and the
// sequence number in network byte order, then the caller's data.
std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequence, const void* data,
                                 uint16_t size) {
    std::vector<uint8_t> request(kIcmpHeaderSize + size, 0);
    request[0] = kEchoRequest;
    request[4] = static_cast<uint8_t>(identifier >> 8);
    request[5] = static_cast<uint8_t>(identifier);
    request[6] = static_cast<uint8_t>(sequence >> 8);
    request[7] = static_cast<uint8_t>(sequence);
    if (size) std::memcpy(request.data() + kIcmpHeaderSize, data, size);
    const uint16_t checksum = internetChecksum(request.data(), request.size());
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);
    return request;
}

bool sendRequest(const EchoSocket& echo, uint32_t destination,
                 const std::vector<uint8_t>& request) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    return ::sendto(echo.fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(request.size());
}

// The identifier the reply carries: a raw socket's own; a datagram socket's
// local port, which the kernel chose. False when it cannot be read.
bool replyIdentifier(const EchoSocket& echo, uint16_t* identifier) {
    *identifier = echo.identifier;
    if (echo.kind != EchoSocketKind::datagram) return true;
    sockaddr_in local{};
    socklen_t localSize = sizeof local;
    if (getsockname(echo.fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return false;
    *identifier = ntohs(local.sin_port);
    return true;
}

// The reply that answered the request, as it arrived.
struct ArrivedReply {
    uint32_t from = 0;                 // network byte order
    const uint8_t* message = nullptr;  // the ICMP message, within the packet buffer
    size_t messageSize = 0;
    uint8_t ttl = 0;
    int64_t receivedAt = 0;
};

// Waits until the deadline for the reply with this identifier and sequence
// number, passing over all other ICMP traffic. False when none came.
bool awaitReply(const EchoSocket& echo, uint16_t identifier, uint16_t sequence, int64_t deadline,
                std::vector<uint8_t>* packet, ArrivedReply* arrived) {
    for (;;) {
        const int64_t now = monotonicNanoseconds();
        if (now >= deadline) return false;
        pollfd entry{echo.fd, POLLIN, 0};
        const int64_t waitMs = (deadline - now + 999999) / 1000000;
        const int ready = ::poll(&entry, 1, static_cast<int>(waitMs > 60000 ? 60000 : waitMs));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t received = ::recvfrom(echo.fd, packet->data(), packet->size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize);
        arrived->receivedAt = monotonicNanoseconds();
        if (received < 0) continue;  // an error report for this socket: other ICMP traffic
        const uint8_t* message = icmpMessage(echo, packet->data(), static_cast<size_t>(received),
                                             &arrived->messageSize, &arrived->ttl);
        if (!message || message[0] != kEchoReplyType || message[1] != 0 ||
            readBigEndian16(message + 4) != identifier || readBigEndian16(message + 6) != sequence)
            continue;
        arrived->from = from.sin_addr.s_addr;
        arrived->message = message;
        return true;
    }
}

// One reply record as Windows stores it, followed by as much of the echoed
// data as the buffer has room for.
void storeReply(const ArrivedReply& arrived, int64_t sentAt, void* replyBuffer,
                uint32_t replySize) {
    const size_t dataSize = arrived.messageSize - kIcmpHeaderSize;
    const size_t room = replySize - sizeof(EchoReply);
    EchoReply reply{};
    reply.address = arrived.from;
    reply.status = kIpSuccess;
    reply.roundTripTime = static_cast<uint32_t>((arrived.receivedAt - sentAt) / 1000000);
    reply.dataSize = static_cast<uint16_t>(dataSize < room ? dataSize : room);
    reply.ttl = arrived.ttl;
    std::memcpy(replyBuffer, &reply, sizeof reply);
    std::memcpy(static_cast<uint8_t*>(replyBuffer) + sizeof reply,
                arrived.message + kIcmpHeaderSize, reply.dataSize);
}

// Options are not applied: the system's defaults hold, as they do for the
// library's requests, which carry none.
uint32_t UVX_SYSTEM_API icmpSendEcho(EchoHandle handle, uint32_t destination, void* requestData,
                                     uint16_t requestSize, void*, void* replyBuffer,
                                     uint32_t replySize, uint32_t timeout) {
    if (!handle || handle == invalidEchoHandle() || !replyBuffer) return 0;
    EchoSocket& echo = *static_cast<EchoSocket*>(handle);
    if (replySize < sizeof(EchoReply) + requestSize + kErrorMessageRoom) return 0;

    const uint16_t sequence = ++echo.sequence;
    const std::vector<uint8_t> request =
        echoRequest(echo.identifier, sequence, requestData, requestSize);
    const int64_t sentAt = monotonicNanoseconds();
    uint16_t identifier = 0;
    if (!sendRequest(echo, destination, request) || !replyIdentifier(echo, &identifier)) return 0;

    std::vector<uint8_t> packet(65536);
    ArrivedReply arrived;
    const int64_t deadline = sentAt + static_cast<int64_t>(timeout) * 1000000;
    if (!awaitReply(echo, identifier, sequence, deadline, &packet, &arrived)) return 0;
    storeReply(arrived, sentAt, replyBuffer, replySize);
    return 1;
}

}  // namespace

LibraryHandle loadEchoLibrary() {
    const EchoSocketKind kind = availableKind();
    if (kind == EchoSocketKind::none) return nullptr;
    echoLibrary.kind = kind;
    ++echoLibrary.loads;
    return &echoLibrary;
}

bool isEchoLibrary(LibraryHandle library) { return library == &echoLibrary; }

LibraryProc echoLibraryProc(const char* name) {
    if (std::strcmp(name, "IcmpCreateFile") == 0)
        return reinterpret_cast<LibraryProc>(icmpCreateFile);
    if (std::strcmp(name, "IcmpCloseHandle") == 0)
        return reinterpret_cast<LibraryProc>(icmpCloseHandle);
    if (std::strcmp(name, "IcmpSendEcho") == 0) return reinterpret_cast<LibraryProc>(icmpSendEcho);
    return nullptr;
}

void freeEchoLibrary(LibraryHandle library) {
    if (isEchoLibrary(library) && echoLibrary.loads > 0) --echoLibrary.loads;
}

void unloadEchoLibrary() { echoLibrary = EchoLibrary{}; }

}  // namespace uvx
