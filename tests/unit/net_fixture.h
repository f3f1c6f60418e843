// Shared by the UDP and echo tests: the library as at load, the platform
// table at its defaults, the test's own plain sockets started, and a peer
// that keeps sending.
#pragma once

#include <chrono>
#include <string>

#include "library_fixture.h"
#include "plain_udp.h"
#include "test_support.h"

namespace uvx::test {

class NetTest : public LibraryTest {
protected:
    void SetUp() override { ASSERT_TRUE(plainudp::start()); }
};

// Sends the same datagram every few milliseconds while it is in scope.
class RepeatingSender : public plainudp::RepeatingSender {
public:
    RepeatingSender(const std::string& bytes, uint16_t port, const char* address = "127.0.0.1")
        : plainudp::RepeatingSender(bytes, port, address, std::chrono::milliseconds(5)) {}
};

inline int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace uvx::test
