// What only Linux shows of the UDP calls and the echo stand-in: descriptors
// left open and the reply room the echo call insists on.
#include <gtest/gtest.h>

#include <cstring>

#include "handles.h"
#include "net_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

using PosixNet = NetTest;

// The open handle count must be the same after 1000 rounds as before them. Each round makes all
// four calls, and i % 2 switches them between two outcomes. Even rounds name the port that the
// receiver holds, odd rounds the one after it. A descriptor lost once per round, or on one of the
// two paths, would raise the count by hundreds.
TEST_F(PosixNet, NoDescriptorLeftOpenAfterAThousandCallsOfEach) {
    // Counted before the receiver is opened, so the receiver has to be closed again ahead of the
    // second count.
    const int before = openHandleCount();
    ASSERT_GT(before, 0);
    const plainudp::Socket receiver = plainudp::open("127.0.0.1", 0);
    const uint16_t port = plainudp::localPort(receiver);
    char buffer[8];
    for (int i = 0; i < 1000; ++i) {
        QVRXSendMessage("x", "127.0.0.1", port, i % 2);  // every other one fails at the bind
        // The sum is wider than 16 bits: port 65535 gives 65536 here and does not wrap to 0.
        QVRXGetLocalPortStatus(port + static_cast<uint32_t>(i % 2));
        int32_t length = -1;
        QVRXReceiveMessage(0, port + static_cast<uint32_t>(i % 2), 0, buffer, &length);
        uint32_t roundTrip = 0;
        QVRXPing(i % 2 ? "127.0.0.1" : "localhost", &roundTrip);
    }
    plainudp::close(receiver);
    EXPECT_EQ(openHandleCount(), before);
}

TEST_F(PosixNet, EchoStandInWantsRoomForAnErrorMessageBeyondTheReply) {
    const LibraryHandle library = platform.LoadLibraryA("icmp.dll");
    if (!library) GTEST_SKIP() << "this process may open no ICMP socket";
    const auto create =
        reinterpret_cast<IcmpCreateFileProc>(platform.GetProcAddress(library, "IcmpCreateFile"));
    const auto close =
        reinterpret_cast<IcmpCloseHandleProc>(platform.GetProcAddress(library, "IcmpCloseHandle"));
    const auto send =
        reinterpret_cast<IcmpSendEchoProc>(platform.GetProcAddress(library, "IcmpSendEcho"));
    ASSERT_TRUE(create && close && send);
    EXPECT_EQ(platform.GetProcAddress(library, "IcmpSendEcho2"), nullptr);
    const EchoHandle handle = create();
    ASSERT_NE(handle, invalidEchoHandle());
    uint8_t request[64];
    std::memset(request, 0xAA, sizeof request);
    uint8_t reply[100] = {};
    const uint32_t loopback = platform.inet_addr("127.0.0.1");
    // Both calls send the same 64 bytes. A room of 92 is refused with 0 replies, and 100, eight
    // bytes more, is accepted.
    EXPECT_EQ(send(handle, loopback, request, 64, nullptr, reply, 92, 5000), 0u);
    ASSERT_EQ(send(handle, loopback, request, 64, nullptr, reply, 100, 5000), 1u);
    // Copied out because a byte array need not be aligned for an EchoReply.
    EchoReply first;
    std::memcpy(&first, reply, sizeof first);
    EXPECT_EQ(first.status, kIpSuccess);
    EXPECT_EQ(first.address, loopback);
    EXPECT_EQ(first.dataSize, 64);
    EXPECT_EQ(std::memcmp(reply + sizeof first, request, 64), 0);
    EXPECT_LT(first.roundTripTime, 255u);
    EXPECT_EQ(close(handle), 1);
    platform.FreeLibrary(library);
}

}  // namespace
}  // namespace uvx::test
