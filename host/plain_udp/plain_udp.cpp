#include "plain_udp.h"

#include "native_sockets.h"

#include <cstdio>
#include <vector>

namespace plainudp {
namespace {

sockaddr_in endpoint(const char* address, uint16_t port) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    // Port and address are both stored in network byte order; inet_addr already returns it.
    record.sin_port = htons(port);
    record.sin_addr.s_addr = inet_addr(address);
    return record;
}

sockaddr_in endpoint(const Endpoint& to) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = htons(to.port);
    record.sin_addr.s_addr = htonl(to.address);
    return record;
}

}  // namespace

std::string dotted(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::optional<uint32_t> parseDotted(const std::string& text) {
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const size_t start = at;
        uint32_t value = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
        if (at == start || value > 255) return std::nullopt;
        address = address << 8 | value;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

int sendTo(Socket socket, const std::string& bytes, const Endpoint& to) {
    const sockaddr_in record = endpoint(to);
    return static_cast<int>(::sendto(socket, bytes.data(), static_cast<int>(bytes.size()), 0,
                                     reinterpret_cast<const sockaddr*>(&record), sizeof record));
}

Received receiveFrom(Socket socket, std::string* bytes, Endpoint* source, int timeoutMs) {
    // Room for the largest datagram, so that its true length is seen; on the
    // stack, so that a short one costs no clearing of 64 KiB.
    char buffer[65536];
    sockaddr_in record{};
    const long received = receiveWithin(socket, buffer, sizeof buffer, &record, timeoutMs);
    if (received < 0) {
        bytes->clear();
        return lastErrorWasRefused() ? Received::refused : Received::nothing;
    }
    bytes->assign(buffer, static_cast<size_t>(received));
    source->address = ntohl(record.sin_addr.s_addr);
    source->port = ntohs(record.sin_port);
    return Received::datagram;
}

bool connectTo(Socket socket, const Endpoint& to) {
    const sockaddr_in record = endpoint(to);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0;
}

int send(Socket socket, const std::string& bytes) {
    return static_cast<int>(::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0));
}

bool start() { return startSockets(); }

Socket open(const char* address, uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return kNoSocket;
    const sockaddr_in record = endpoint(address, port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) != 0) {
        // The caller gets no handle on this path, so the socket must be released here.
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
    // Larger than the biggest IPv4 UDP payload, 65507 bytes, so no datagram is cut short.
    std::vector<char> buffer(65536);
    const auto received = ::recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
    // Zero is an empty datagram and counts as received, with `bytes` left empty.
    if (received < 0) return false;
    bytes->assign(buffer.data(), static_cast<size_t>(received));
    return true;
}

void close(Socket socket) {
    if (socket != kNoSocket) closeNative(socket);
}

uint16_t freePort() {
    // Port 0 makes the system choose; localPort then reads the choice back, which must happen
    // before the close.
    const Socket socket = open("127.0.0.1", 0);
    if (socket == kNoSocket) return 0;
    const uint16_t port = localPort(socket);
    closeNative(socket);
    return port;
}

int probePort(uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    const sockaddr_in record = endpoint("127.0.0.1", port);
    const bool bound =
        ::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0;
    closeNative(socket);
    return bound ? 1 : 0;
}

int sendOnce(const std::string& bytes, const char* address, uint16_t port) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    // The socket is not bound first; the system gives it a local port on this send.
    const int sent = sendTo(socket, bytes, address, port);
    closeNative(socket);
    return sent;
}

int receiveOnce(uint16_t port, int timeoutMs, char* buffer, int capacity) {
    const Socket socket = openNative();
    if (socket == kNoSocket) return -1;
    sockaddr_in record = endpoint("0.0.0.0", port);
    record.sin_addr.s_addr = htonl(INADDR_ANY);
    // Stays -1 for a failed bind and for a timeout alike; an empty datagram gives 0.
    int received = -1;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0 &&
        waitReadable(socket, timeoutMs))
        received = static_cast<int>(::recv(socket, buffer, capacity, 0));
    closeNative(socket);
    return received;
}

// `stop_` is declared before `thread_`, so it is initialised before the thread reads it. `address`
// is captured as a pointer and its text must outlive the object; `bytes` is moved into the thread.
RepeatingSender::RepeatingSender(std::string bytes, uint16_t port, const char* address,
                                 std::chrono::milliseconds pause)
    : thread_([this, bytes = std::move(bytes), port, address, pause] {
          const Socket socket = open("127.0.0.1", 0);
          while (!stop_) {
              sendTo(socket, bytes, address, port);
              if (pause.count() == 0)
                  std::this_thread::yield();
              else
                  std::this_thread::sleep_for(pause);
          }
          close(socket);
      }) {}

RepeatingSender::~RepeatingSender() {
    // Set before the join, or the loop would never end. The join may last as long as one pause.
    stop_ = true;
    thread_.join();
}

}  // namespace plainudp
