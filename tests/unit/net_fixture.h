// Shared by the UDP and echo tests: the library as at load, the platform
// table at its defaults, the test's own plain sockets started, and a peer
// that keeps sending.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "library_fixture.h"
#include "plain_udp.h"
#include "test_support.h"

namespace uvx::test {

class NetTest : public LibraryTest {
protected:
    void SetUp() override { ASSERT_TRUE(plainudp::start()); }
};

// Sends the same datagram to a loopback port every few milliseconds until it
// goes out of scope: a receive that binds its socket during the call gets
// one of them, whenever it binds.
class RepeatingSender {
public:
    RepeatingSender(const std::string& bytes, uint16_t port, const char* address = "127.0.0.1")
        : thread_([this, bytes, port, address] {
              const plainudp::Socket socket = plainudp::open("127.0.0.1", 0);
              while (!stop_) {
                  plainudp::sendTo(socket, bytes, address, port);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              plainudp::close(socket);
          }) {}
    ~RepeatingSender() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace uvx::test
