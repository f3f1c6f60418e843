// A plain UDP socket on loopback, written straight against the system's
// sockets: the peer that qvrxdiag, the tests and the benchmark set beside
// the library's calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace plainudp {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// Starts the sockets library where there is one to start; false when it fails.
bool start();

// A socket bound to `address` (dotted IPv4) and `port` (0: any free port);
// kNoSocket when it cannot be had.
Socket open(const char* address, uint16_t port);
uint16_t localPort(Socket socket);
// The byte count sent, or -1.
int sendTo(Socket socket, const std::string& bytes, const char* address, uint16_t port);
// Waits up to `timeoutMs` for one datagram: its bytes, true; false when none came.
bool receive(Socket socket, std::string* bytes, int timeoutMs);
void close(Socket socket);

// An IPv4 address (in host order) and port: where a datagram came from.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint& other) const {
        return address == other.address && port == other.port;
    }
};
// "10.77.0.2" and back; nothing for a text that is no dotted IPv4 address.
std::string dotted(uint32_t address);
std::optional<uint32_t> parseDotted(const std::string& text);

int sendTo(Socket socket, const std::string& bytes, const Endpoint& to);

enum class Received {
    datagram,  // its bytes and source are filled in
    nothing,   // none came within the wait (or the receive failed)
    refused    // the system reported a port unreachable for the last send
};
// Waits up to `timeoutMs` for one datagram, telling who sent it. An ICMP
// port unreachable is reported only on a connected socket.
Received receiveFrom(Socket socket, std::string* bytes, Endpoint* source, int timeoutMs);
// Makes `to` the socket's only peer: sends go there, and the system then
// reports a port unreachable coming back.
bool connectTo(Socket socket, const Endpoint& to);
int send(Socket socket, const std::string& bytes);

// A port free on 127.0.0.1 a moment ago (bound and released at once); 0 on failure.
uint16_t freePort();

// The loops the benchmark compares the library's calls with, step for step.
int probePort(uint16_t port);  // 1 bound, 0 not, -1 no socket
int sendOnce(const std::string& bytes, const char* address, uint16_t port);
int receiveOnce(uint16_t port, int timeoutMs, char* buffer, int capacity);  // bytes or -1

// Sends the same datagram to `address`:`port` from a loopback socket of its
// own, then again after each `pause`, until it goes out of scope: a receive
// that binds its socket during the call gets one, whenever it binds. A pause
// of zero only yields between sends.
class RepeatingSender {
public:
    RepeatingSender(std::string bytes, uint16_t port, const char* address,
                    std::chrono::milliseconds pause);
    ~RepeatingSender();
    RepeatingSender(const RepeatingSender&) = delete;
    RepeatingSender& operator=(const RepeatingSender&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace plainudp
