// The echo library's stand-in on Linux. An echo handle is an open ICMP
// socket; IcmpSendEcho sends one echo request on it and waits for the reply
// with the request's identifier and sequence number, or for an ICMP error
// about that request (unreachable, time exceeded), ignoring all other ICMP
// traffic, then stores one reply record as Windows does.
#include "platform/posix/echo.h"
#include "platform/posix/kernel.h"
#include "platform/posix/text.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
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

// The kind of ICMP socket found to open, kept from load to load so that
// each load opens one socket of that kind (trying the other only when it
// fails), and the socket the load opened, which the next IcmpCreateFile
// takes: a load shows that an echo socket can be had by having one.
struct EchoLibrary {
    EchoSocketKind kind = EchoSocketKind::none;
    int loads = 0;
    int loadedSocket = -1;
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
constexpr uint8_t kDestinationUnreachable = 3;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kIpHeaderMinimum = 20;
constexpr size_t kIpHeaderMaximum = 60;
constexpr size_t kPacketOnStack = 1024;
constexpr size_t kErrorMessageRoom = 8;  // what Windows asks room for beyond one reply

int openEchoSocket(EchoSocketKind kind) {
    const int type = kind == EchoSocketKind::datagram ? SOCK_DGRAM : SOCK_RAW;
    return posix::kernel::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// What Windows stores as the status of an ICMP error (IP_DEST_NET_UNREACHABLE
// and the rest).
constexpr uint32_t kDestNetUnreachable = 11002;
constexpr uint32_t kDestHostUnreachable = 11003;
constexpr uint32_t kDestProtocolUnreachable = 11004;
constexpr uint32_t kDestPortUnreachable = 11005;
constexpr uint32_t kTtlExpiredInTransit = 11013;
constexpr uint32_t kTtlExpiredReassembly = 11014;
constexpr uint32_t kParameterProblemStatus = 11015;

// The status for an ICMP error of this type and code; 0 for a message that
// is no error.
uint32_t errorStatus(uint8_t type, uint8_t code) {
    switch (type) {
        case kDestinationUnreachable:
            switch (code) {
                case 0:
                    return kDestNetUnreachable;
                case 2:
                    return kDestProtocolUnreachable;
                case 3:
                    return kDestPortUnreachable;
                default:  // the host, and the administrative prohibitions
                    return kDestHostUnreachable;
            }
        case kTimeExceeded:
            return code == 1 ? kTtlExpiredReassembly : kTtlExpiredInTransit;
        case kParameterProblem:
            return kParameterProblemStatus;
    }
    return 0;
}

// Datagram sockets need a group in net.ipv4.ping_group_range, raw ones the
// capability to open them (root); the first that opens here is used, the
// kind that opened last time tried first. -1 when neither opens.
int openAvailableSocket(EchoSocketKind* kind) {
    const EchoSocketKind known = echoLibrary.kind;
    const EchoSocketKind other =
        known == EchoSocketKind::raw ? EchoSocketKind::datagram : EchoSocketKind::raw;
    for (EchoSocketKind candidate :
         {known == EchoSocketKind::none ? EchoSocketKind::datagram : known, other}) {
        const int fd = openEchoSocket(candidate);
        if (fd >= 0) {
            *kind = candidate;
            return fd;
        }
    }
    return -1;
}

void closeLoadedSocket() {
    if (echoLibrary.loadedSocket >= 0) posix::kernel::close(echoLibrary.loadedSocket);
    echoLibrary.loadedSocket = -1;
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

std::atomic<uint16_t> handlesMade{0};

EchoHandle UVX_SYSTEM_API icmpCreateFile() {
    if (echoLibrary.kind == EchoSocketKind::none) return invalidEchoHandle();
    int fd = echoLibrary.loadedSocket;
    echoLibrary.loadedSocket = -1;
    if (fd < 0) fd = openEchoSocket(echoLibrary.kind);
    if (fd < 0) return invalidEchoHandle();
    // A datagram socket hears of ICMP errors about its requests only through
    // its error queue; a raw one receives them as it receives replies.
    const int on = 1;
    if (echoLibrary.kind == EchoSocketKind::datagram)
        posix::kernel::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    // Identifiers of their own for each process, one after the other.
    const uint16_t identifier = static_cast<uint16_t>(
        (posix::kernel::getpid() * 2654435761u >> 16) + handlesMade.fetch_add(1));
    return new EchoSocket{fd, echoLibrary.kind, identifier, 0};
}

int32_t UVX_SYSTEM_API icmpCloseHandle(EchoHandle handle) {
    if (!handle || handle == invalidEchoHandle()) return 0;
    EchoSocket* echo = static_cast<EchoSocket*>(handle);
    posix::kernel::close(echo->fd);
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
    return posix::kernel::sendto(echo.fd, request.data(), request.size(), 0,
                                 reinterpret_cast<sockaddr*>(&to),
                                 sizeof to) == static_cast<ssize_t>(request.size());
}

// The identifier the reply carries: a raw socket's own; a datagram socket's
// local port, which the kernel chose. False when it cannot be read.
bool replyIdentifier(const EchoSocket& echo, uint16_t* identifier) {
    *identifier = echo.identifier;
    if (echo.kind != EchoSocketKind::datagram) return true;
    sockaddr_in local{};
    socklen_t localSize = sizeof local;
    if (posix::kernel::getsockname(echo.fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        return false;
    *identifier = ntohs(local.sin_port);
    return true;
}

// The reply that answered the request, or the ICMP error about it, as it
// arrived.
struct ArrivedReply {
    uint32_t from = 0;                 // network byte order
    const uint8_t* message = nullptr;  // the ICMP reply, within the packet buffer
    size_t messageSize = 0;
    uint8_t ttl = 0;
    int64_t receivedAt = 0;
    uint32_t status = kIpSuccess;  // an error's status; its record holds no data
};

bool isOurRequest(const uint8_t* icmp, uint16_t identifier, uint16_t sequence) {
    return icmp[0] == kEchoRequest && readBigEndian16(icmp + 4) == identifier &&
           readBigEndian16(icmp + 6) == sequence;
}

// A raw socket's ICMP error whose quoted datagram is our request: the IP
// header of the request and its first 8 bytes follow the error's header.
uint32_t quotedErrorStatus(const uint8_t* message, size_t size, uint16_t identifier,
                           uint16_t sequence) {
    const uint32_t status = errorStatus(message[0], message[1]);
    if (!status || size < kIcmpHeaderSize + kIpHeaderMinimum) return 0;
    const uint8_t* quoted = message + kIcmpHeaderSize;
    const size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
    if (quoted[9] != IPPROTO_ICMP || quotedHeader < kIpHeaderMinimum ||
        size < kIcmpHeaderSize + quotedHeader + kIcmpHeaderSize)
        return 0;
    return isOurRequest(quoted + quotedHeader, identifier, sequence) ? status : 0;
}

// A datagram socket's queued ICMP errors, read until one is about our
// request (true, `arrived` filled) or none is left.
bool queuedError(const EchoSocket& echo, uint16_t identifier, uint16_t sequence,
                 ArrivedReply* arrived) {
    for (;;) {
        uint8_t quoted[576];
        alignas(cmsghdr) uint8_t control[512];
        iovec part{quoted, sizeof quoted};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received =
            posix::kernel::recvmsg(echo.fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (received < 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            const uint32_t status = errorStatus(error.ee_type, error.ee_code);
            // The queued datagram is the request as sent, its identifier the kernel's.
            if (error.ee_origin != SO_EE_ORIGIN_ICMP || !status ||
                static_cast<size_t>(received) < kIcmpHeaderSize ||
                !isOurRequest(quoted, identifier, sequence))
                continue;
            sockaddr_in offender{};
            std::memcpy(&offender,
                        SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                        sizeof offender);
            arrived->from = offender.sin_addr.s_addr;
            arrived->status = status;
            arrived->receivedAt = monotonicNanoseconds();
            return true;
        }
    }
}

// Waits until the deadline for the reply with this identifier and sequence
// number, or an ICMP error about the request, passing over all other ICMP
// traffic. False when neither came.
bool awaitReply(const EchoSocket& echo, uint16_t identifier, uint16_t sequence, int64_t deadline,
                uint8_t* packet, size_t packetSize, ArrivedReply* arrived) {
    for (;;) {
        const int64_t now = monotonicNanoseconds();
        if (now >= deadline) return false;
        pollfd entry{echo.fd, POLLIN, 0};
        const int64_t waitMs = (deadline - now + 999999) / 1000000;
        const int ready =
            posix::kernel::poll(&entry, 1, static_cast<int>(waitMs > 60000 ? 60000 : waitMs));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if ((entry.revents & POLLERR) && queuedError(echo, identifier, sequence, arrived))
            return true;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t received =
            posix::kernel::recvfrom(echo.fd, packet, packetSize, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
        arrived->receivedAt = monotonicNanoseconds();
        if (received < 0) continue;  // nothing to read, or the pending error just read
        const uint8_t* message = icmpMessage(echo, packet, static_cast<size_t>(received),
                                             &arrived->messageSize, &arrived->ttl);
        if (!message) continue;
        if (echo.kind == EchoSocketKind::raw) {
            const uint32_t status =
                quotedErrorStatus(message, arrived->messageSize, identifier, sequence);
            if (status) {
                arrived->from = from.sin_addr.s_addr;
                arrived->status = status;
                return true;
            }
        }
        if (message[0] != kEchoReplyType || message[1] != 0 ||
            readBigEndian16(message + 4) != identifier || readBigEndian16(message + 6) != sequence)
            continue;
        arrived->from = from.sin_addr.s_addr;
        arrived->message = message;
        return true;
    }
}

// One reply record as Windows stores it, followed by as much of the echoed
// data as the buffer has room for.
// An error's record names the reporting host and the status, with no data.
void storeReply(const ArrivedReply& arrived, int64_t sentAt, void* replyBuffer,
                uint32_t replySize) {
    const size_t dataSize = arrived.message ? arrived.messageSize - kIcmpHeaderSize : 0;
    const size_t room = replySize - sizeof(EchoReply);
    EchoReply reply{};
    reply.address = arrived.from;
    reply.status = arrived.status;
    reply.roundTripTime = static_cast<uint32_t>((arrived.receivedAt - sentAt) / 1000000);
    reply.dataSize = static_cast<uint16_t>(dataSize < room ? dataSize : room);
    reply.ttl = arrived.ttl;
    std::memcpy(replyBuffer, &reply, sizeof reply);
    if (reply.dataSize)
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

    // Room for the largest IP header, the ICMP header and as much data as
    // the reply buffer holds: the rest of a longer packet is never stored.
    // On the stack for the library's own 64-byte requests.
    const size_t packetSize = kIpHeaderMaximum + kIcmpHeaderSize + (replySize - sizeof(EchoReply));
    uint8_t onStack[kPacketOnStack];
    std::vector<uint8_t> onHeap(packetSize > sizeof onStack ? packetSize : 0);
    uint8_t* const packet = onHeap.empty() ? onStack : onHeap.data();
    ArrivedReply arrived;
    const int64_t deadline = sentAt + static_cast<int64_t>(timeout) * 1000000;
    if (!awaitReply(echo, identifier, sequence, deadline, packet, packetSize, &arrived)) return 0;
    storeReply(arrived, sentAt, replyBuffer, replySize);
    return 1;
}

}  // namespace

LibraryHandle loadEchoLibrary() {
    EchoSocketKind kind = EchoSocketKind::none;
    const int fd = openAvailableSocket(&kind);
    if (fd < 0) return nullptr;
    closeLoadedSocket();
    echoLibrary.loadedSocket = fd;
    echoLibrary.kind = kind;
    ++echoLibrary.loads;
    return &echoLibrary;
}

bool isEchoLibrary(LibraryHandle library) { return library == &echoLibrary; }

LibraryProc echoLibraryProc(const char* name) {
    if (posix::sameText(name, "IcmpCreateFile"))
        return reinterpret_cast<LibraryProc>(icmpCreateFile);
    if (posix::sameText(name, "IcmpCloseHandle"))
        return reinterpret_cast<LibraryProc>(icmpCloseHandle);
    if (posix::sameText(name, "IcmpSendEcho")) return reinterpret_cast<LibraryProc>(icmpSendEcho);
    return nullptr;
}

void freeEchoLibrary(LibraryHandle library) {
    if (!isEchoLibrary(library) || echoLibrary.loads == 0) return;
    if (--echoLibrary.loads == 0) closeLoadedSocket();
}

void unloadEchoLibrary() {
    closeLoadedSocket();
    echoLibrary = EchoLibrary{};
}

}  // namespace uvx
