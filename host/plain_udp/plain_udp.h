// A plain UDP socket on loopback, written straight against the system's
// sockets: the peer that qvrxdiag, the tests and the benchmark set beside
// the library's calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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
