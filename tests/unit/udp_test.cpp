// Single datagrams and the port probe: real loopback traffic, and through
// the seam what loopback cannot show (a failed start, a foreign address, the
// record handed to the platform, sockets left open).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "handles.h"
#include "net/udp.h"
#include "net_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

using Udp = NetTest;

// Each byte is 1 plus a remainder from 0 to 254: 1, 38, 75 and so on, never 0. A NUL would cut the
// text short, because it is passed on as a C string. As 37 and 255 share no factor, the first 255
// bytes are all different.
std::string mixedBytes(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(1 + i * 37 % 255);  // no NUL
    return bytes;
}

// --- Real loopback traffic ----------------------------------------------------------

TEST_F(Udp, SendPutsExactlyTheTextsBytesOnTheWire) {
    struct Case {
        std::string message;
        uint32_t portOffset;  // 65536 + p acts as p
        uint32_t bindFlag;
    };
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"x", 0, 0},
        {"hello\r\nworld\n", 0, 0},
        {mixedBytes(1400), 0, 0},
        {"high port bits ignored", 65536, 0},
        {"high port bits ignored", 0xABCD0000u, 0},
    };
    for (const Case& c : cases) {
        const plainudp::Socket receiver = plainudp::open("127.0.0.1", 0);
        ASSERT_NE(receiver, plainudp::kNoSocket);
        // The offsets have their low 16 bits clear, so for a receiver on port 5000 an offset of
        // 65536 gives 70536, which must still reach port 5000.
        const uint32_t port = plainudp::localPort(receiver) + c.portOffset;
        EXPECT_EQ(QVRXSendMessage(c.message.c_str(), "127.0.0.1", port, c.bindFlag),
                  static_cast<int32_t>(c.message.size()));
        std::string arrived;
        // An empty message returns 0, its byte count, and must still arrive as a datagram without
        // bytes. The return value alone could not tell that from nothing having been sent.
        EXPECT_TRUE(plainudp::receive(receiver, &arrived, 5000)) << c.message.size();
        EXPECT_EQ(arrived, c.message);
        plainudp::close(receiver);
    }
}

TEST_F(Udp, SendWithBindFlagLeavesFromTheDestinationItself) {
    // Bound to 127.0.0.1:port and sent there: the datagram goes to its own socket.
    const uint16_t port = plainudp::freePort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(QVRXSendMessage("to myself", "127.0.0.1", port, 1), 9);
    // The same port is bound a second time, which would fail if the first call had left its socket
    // open. Adding 65536 keeps the low 16 bits, and 7 sets the flag as well as 1 does.
    EXPECT_EQ(QVRXSendMessage("to myself", "127.0.0.1", port + 65536u, 7), 9);
}

TEST_F(Udp, SendWithBindFlagOnAPortHeldByAnotherSocketSendsNothing) {
    const plainudp::Socket holder = plainudp::open("127.0.0.1", 0);
    ASSERT_NE(holder, plainudp::kNoSocket);
    const uint16_t port = plainudp::localPort(holder);
    // Any value but 0 is the flag.
    for (const uint32_t bindFlag : {1u, 7u, 0x80000000u})
        EXPECT_EQ(QVRXSendMessage("must not arrive", "127.0.0.1", port, bindFlag), -1) << bindFlag;
    std::string arrived;
    // Silence is checked before the send without the flag, so a datagram found here could only
    // come from the calls that had to fail.
    EXPECT_FALSE(plainudp::receive(holder, &arrived, 300)) << arrived;
    // Without the flag the same send arrives: the holder was listening.
    EXPECT_EQ(QVRXSendMessage("arrives", "127.0.0.1", port, 0), 7);
    EXPECT_TRUE(plainudp::receive(holder, &arrived, 5000));
    EXPECT_EQ(arrived, "arrives");
    plainudp::close(holder);
}

TEST_F(Udp, ReceiveReturnsTheDatagramAndWritesNothingAfterIt) {
    struct Case {
        std::string message;
        const char* sentTo;  // any of the machine's addresses reaches the port
        uint32_t portOffset;
        int32_t capacity;
    };
    const std::vector<Case> cases = {
        {"datagram", "127.0.0.1", 0, 64},
        {"", "127.0.0.1", 0, 64},
        {"", "127.0.0.1", 0, 0},
        {"exactly16bytes!!", "127.0.0.1", 0, 16},
        {mixedBytes(1000), "127.0.0.1", 0, 1024},
        {"other loopback address", "127.0.0.2", 0, 64},
        {"high port bits ignored", "127.0.0.1", 65536 * 3, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 24) + " to " + c.sentTo);
        const uint16_t port = plainudp::freePort();
        ASSERT_NE(port, 0);
        std::vector<char> buffer(2048, '#');
        int32_t length = c.capacity;
        int32_t result;
        {
            // The receive call binds the port itself, so the sender has to exist while that call
            // runs. The block destroys it before the results are checked.
            RepeatingSender sender(c.message, port, c.sentTo);
            result =
                QVRXReceiveMessage(0xDEADBEEF, port + c.portOffset, 10, buffer.data(), &length);
        }
        ASSERT_EQ(result, static_cast<int32_t>(c.message.size()));
        EXPECT_EQ(std::string(buffer.data(), c.message.size()), c.message);
        // The 32 bytes after the message must still hold the filler. For the 16-byte message with
        // a capacity of 16 they all lie past the capacity, so an added terminator would show here.
        EXPECT_EQ(std::string(buffer.data() + c.message.size(), 32), std::string(32, '#'));
        EXPECT_EQ(length, c.capacity);  // the count is the result only
    }
}

TEST_F(Udp, DatagramLargerThanTheBufferIsAFailedReceive) {
    const uint16_t port = plainudp::freePort();
    ASSERT_NE(port, 0);
    char buffer[8];
    int32_t length = 4;
    int32_t result;
    {
        RepeatingSender sender("ten bytes!", port);
        // The capacity given is 4 although the array holds 8, so it is the length slot that makes
        // the 10-byte datagram too large.
        result = QVRXReceiveMessage(0, port, 10, buffer, &length);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(length, 0);
}

TEST_F(Udp, ReceiveWithNoSenderEndsByTheEndOfTheDeadlinesSecond) {
    for (const int32_t timeout : {1, 0, -5, INT32_MIN}) {
        SCOPED_TRACE(timeout);
        const uint16_t port = plainudp::freePort();
        ASSERT_NE(port, 0);
        char buffer[16];
        int32_t length = sizeof buffer;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QVRXReceiveMessage(0, port, timeout, buffer, &length), -1);
        const int64_t waited = millisecondsSince(start);
        EXPECT_EQ(length, 0);
        // A negative timeout waits as 0 does. The bound is the timeout plus
        // one second, and a generous allowance for a busy machine.
        const int64_t bound = (timeout > 0 ? timeout : 0) * 1000 + 1000;
        // With a timeout of 1 the limit is 1000 + 1000 + 1500 = 3500 ms, and with 0 or less it is
        // 2500 ms. Only the upper limit is checked, since the call may start anywhere within a
        // clock second.
        EXPECT_LE(waited, bound + 1500);
    }
}

TEST_F(Udp, ReceiveOnAPortHeldByAnotherSocketLeavesTheLengthSlot) {
    const plainudp::Socket holder = plainudp::open("0.0.0.0", 0);
    ASSERT_NE(holder, plainudp::kNoSocket);
    char buffer[16];
    int32_t length = sizeof buffer;
    const auto start = std::chrono::steady_clock::now();
    // The timeout of 30 s is far above the 10 s allowed below, so a call that waited before
    // noticing the failed bind would be caught.
    EXPECT_EQ(QVRXReceiveMessage(0, plainudp::localPort(holder), 30, buffer, &length), -1);
    EXPECT_LT(millisecondsSince(start), 10000);  // no wait at all
    // A failed bind leaves the slot as it was, unlike a failure after the bind, which sets it to
    // 0. A caller can tell the two apart by this.
    EXPECT_EQ(length, 16);
    plainudp::close(holder);
}

TEST_F(Udp, PortProbe) {
    const plainudp::Socket holder = plainudp::open("127.0.0.1", 0);
    ASSERT_NE(holder, plainudp::kNoSocket);
    const uint32_t held = plainudp::localPort(holder);
    const uint32_t free = plainudp::freePort();
    ASSERT_NE(free, 0u);

    // The probe gives 1 for a port it could bind and 0 for one it could not. A third result, -1,
    // stands for a socket that could not be created.
    EXPECT_EQ(QVRXGetLocalPortStatus(free), 1);
    EXPECT_EQ(QVRXGetLocalPortStatus(free), 1);  // released again by the first call
    EXPECT_EQ(QVRXGetLocalPortStatus(free + 65536), 1);
    EXPECT_EQ(QVRXGetLocalPortStatus(held), 0);
    EXPECT_EQ(QVRXGetLocalPortStatus(held + 65536), 0);
    EXPECT_EQ(QVRXGetLocalPortStatus(held + 0x70000), 0);
    EXPECT_EQ(QVRXGetLocalPortStatus(0), 1);
    EXPECT_EQ(QVRXGetLocalPortStatus(65536), 1);  // binds port 0: any free port
    plainudp::close(holder);
    // The port that gave 0 gives 1 once its holder is closed, so the answer has to come from a new
    // bind each time.
    EXPECT_EQ(QVRXGetLocalPortStatus(held), 1);
}

// --- Through the seam ---------------------------------------------------------------

struct Calls {
    // The fakes are plain functions that cannot carry state of their own, so they report through
    // these static members. The values outlive a test, which is why they are reset before each one
    // and between the rounds of some loops.
    static int starts;
    static int creations;
    static int socketsOpened;
    static int socketsClosed;
    static int binds;
    static int sends;
    static int receives;
    static int32_t lastReceiveLength;
    static std::vector<SocketAddressIn> boundRecords;
    static std::vector<SocketAddressIn> sentRecords;
    // Shared by the bind and send fakes, in the order of their calls, so one comparison can cover
    // the record length of both.
    static std::vector<int32_t> recordLengths;
    static std::string sentBytes;
    static void reset() {
        starts = creations = socketsOpened = socketsClosed = binds = sends = receives = 0;
        // An impossible length marks that no receive has happened, since 0 is a capacity that a
        // receive can really be given.
        lastReceiveLength = -12345;
        boundRecords.clear();
        sentRecords.clear();
        recordLengths.clear();
        sentBytes.clear();
    }
    // Closes are counted even when nothing was open, so closing one socket twice gives -1 and
    // fails a check for 0 just as a leak does.
    static int open() { return socketsOpened - socketsClosed; }
};
int Calls::starts, Calls::creations, Calls::socketsOpened, Calls::socketsClosed, Calls::binds,
    Calls::sends, Calls::receives;
int32_t Calls::lastReceiveLength;
std::vector<SocketAddressIn> Calls::boundRecords, Calls::sentRecords;
std::vector<int32_t> Calls::recordLengths;
std::string Calls::sentBytes;

int32_t failingStart(uint16_t) {
    ++Calls::starts;
    return 10091;  // WSASYSNOTREADY
}
int32_t countedStart(uint16_t version) {
    ++Calls::starts;
    // The call goes to the defaults because the entry in platform now points to this very
    // function; calling through platform would recurse without end.
    return platformDefaults().WSAStartup(version);
}
// What socket creation gives without a started sockets library.
Socket unstartedSocket(int32_t, int32_t, int32_t) {
    ++Calls::creations;
    return kInvalidSocket;  // WSANOTINITIALISED
}
Socket countedSocket(int32_t family, int32_t type, int32_t protocol) {
    // These are the standard numbers for IPv4, datagram sockets and UDP. Checking them here covers
    // each test that counts its sockets.
    EXPECT_EQ(family, 2);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(protocol, 17);
    const Socket socket = platformDefaults().socket(family, type, protocol);
    // A failed creation is not counted, because it leaves nothing to close and would look like a
    // leak in open().
    if (socket != kInvalidSocket) ++Calls::socketsOpened;
    return socket;
}
int32_t countedClose(Socket socket) {
    ++Calls::socketsClosed;
    return platformDefaults().closesocket(socket);
}
int32_t failingBind(Socket, const SocketAddressIn* address, int32_t length) {
    ++Calls::binds;
    // The record is copied, since the pointer belongs to the caller and the tests look at it after
    // the call has returned.
    Calls::boundRecords.push_back(*address);
    Calls::recordLengths.push_back(length);
    return -1;  // WSAEADDRNOTAVAIL: not one of this machine's addresses
}
// Stands in for the wire: nothing leaves the machine.
int32_t recordingSendto(Socket, const char* data, int32_t length, int32_t flags,
                        const SocketAddressIn* address, int32_t addressLength) {
    ++Calls::sends;
    EXPECT_EQ(flags, 0);
    Calls::sentRecords.push_back(*address);
    Calls::recordLengths.push_back(addressLength);
    Calls::sentBytes.assign(data, static_cast<size_t>(length));
    // Returning the full length makes the send look complete, so the caller reports the message's
    // byte count.
    return length;
}
int32_t failingSendto(Socket, const char*, int32_t, int32_t, const SocketAddressIn*, int32_t) {
    ++Calls::sends;
    return -1;
}
int32_t recordingRecv(Socket, char*, int32_t length) {
    ++Calls::receives;
    Calls::lastReceiveLength = length;
    // The result is fixed and the buffer is left alone, so a 7 from the library shows that this
    // fake was reached and its result passed on.
    return 7;
}
int32_t failingRecv(Socket, char*, int32_t length) {
    ++Calls::receives;
    Calls::lastReceiveLength = length;
    return -1;
}
int32_t alwaysReadable(Socket, int32_t) { return 1; }
int32_t failingSelect(Socket, int32_t) { return -1; }

// A clock that moves on one second at every reading.
int64_t hurryingNow = 0;
// The old value is returned and then raised, so two readings never agree and a deadline is passed
// after a few of them.
int64_t hurryingClock() { return hurryingNow++; }

class UdpSeam : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // The reset comes after the base setup, so the counts start from 0 whatever that setup
        // did.
        Calls::reset();
    }
};

TEST_F(UdpSeam, SocketsStartIsAttemptedOnceEvenWhenItFails) {
    {
        Replace start(platform.WSAStartup, failingStart);
        Replace socket(platform.socket, unstartedSocket);
        char buffer[8];
        int32_t length = 8;
        // Five calls follow, through all three operations. The first makes the only attempt to
        // start, and the later ones do not repeat it although it failed.
        EXPECT_EQ(QVRXSendMessage("x", "127.0.0.1", 9, 0), -1);
        EXPECT_EQ(Calls::starts, 1);
        EXPECT_EQ(QVRXReceiveMessage(0, 9, 1, buffer, &length), -1);
        EXPECT_EQ(length, 8);  // the socket never existed
        EXPECT_EQ(QVRXGetLocalPortStatus(9), -1);
        EXPECT_EQ(QVRXGetLocalPortStatus(0), -1);
        EXPECT_EQ(QVRXSendMessage("x", "127.0.0.1", 9, 1), -1);
        EXPECT_EQ(Calls::starts, 1);
        // Each of the five calls still tries to create its socket; the failed start is not a
        // reason to return early.
        EXPECT_EQ(Calls::creations, 5);
        EXPECT_EQ(Calls::binds, 0);
    }
    // Each operation can be the first; each attempts the start only then.
    for (int first = 0; first < 3; ++first) {
        // Without the unload the library would remember its earlier attempt, and the counted start
        // would not be called at all.
        udpUnload();  // as at load
        Calls::reset();
        Replace start(platform.WSAStartup, countedStart);
        char buffer[8];
        for (int round = 0; round < 2; ++round) {
            int32_t length = -1;  // fails at once, after the bind
            // Round 0 runs only the chosen operation and round 1 runs all three, so four calls
            // must share one start. Their results are ignored, as only the number of starts
            // matters here.
            if (first == 0 || round == 1) QVRXSendMessage("x", "127.0.0.1", 0, 1);
            if (first == 1 || round == 1) QVRXReceiveMessage(0, 0, 0, buffer, &length);
            if (first == 2 || round == 1) QVRXGetLocalPortStatus(0);
        }
        EXPECT_EQ(Calls::starts, 1) << first;
    }
}

TEST_F(UdpSeam, AddressRecordCarriesTheLow16BitsOfThePort) {
    Replace bind(platform.bind, failingBind);
    Replace sendto(platform.sendto, recordingSendto);
    struct Case {
        uint32_t port;
        uint16_t wirePort;
    };
    for (const Case c :
         {Case{5, 5}, Case{65536 + 5, 5}, Case{0x12345678, 0x5678}, Case{0xFFFFFFFF, 0xFFFF}}) {
        Calls::reset();
        EXPECT_EQ(QVRXSendMessage("abc", "127.1.2.3", c.port, 0), 3);  // no bind without the flag
        char buffer[8];
        int32_t length = 8;
        // The order of the calls fixes the indexes used below: the send records no bind, the
        // receive makes bound record 0 and the probe makes bound record 1.
        EXPECT_EQ(QVRXReceiveMessage(0, c.port, 0, buffer, &length), -1);  // the bind fails
        EXPECT_EQ(QVRXGetLocalPortStatus(c.port), 0);
        ASSERT_EQ(Calls::sentRecords.size(), 1u);
        ASSERT_EQ(Calls::boundRecords.size(), 2u);
        const SocketAddressIn& sent = Calls::sentRecords[0];
        const auto* bytes = reinterpret_cast<const uint8_t*>(&sent);
        EXPECT_EQ(sent.family, 2);
        // The port is put together from single bytes, so the check does not depend on the byte
        // order of the machine. For 0x12345678 the bytes must be 0x56 and 0x78.
        EXPECT_EQ(bytes[2] << 8 | bytes[3], c.wirePort);  // network byte order
        EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{127, 1, 2, 3}));
        // The last 8 of the 16 bytes are padding and must be zero, not whatever was on the stack.
        EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 16), std::vector<uint8_t>(8, 0));
        EXPECT_EQ(Calls::sentBytes, "abc");
        // The receive binds the any-address, the probe 127.0.0.1.
        EXPECT_EQ(Calls::boundRecords[0].address, 0u);
        const auto* probe = reinterpret_cast<const uint8_t*>(&Calls::boundRecords[1]);
        EXPECT_EQ(std::vector<uint8_t>(probe + 4, probe + 8), (std::vector<uint8_t>{127, 0, 0, 1}));
        for (const SocketAddressIn& record : Calls::boundRecords) {
            EXPECT_EQ(record.family, 2);
            EXPECT_EQ(record.port, sent.port);
        }
        // One send and two binds give three lengths, each the full 16 bytes of the record.
        EXPECT_EQ(Calls::recordLengths, std::vector<int32_t>(3, 16));
    }
}

// The all-ones address is off this machine: shown through a bind that fails
// first, with the wire recorded in case it did not.
TEST_F(UdpSeam, TextThatIsNoAddressGoesIntoTheRecordAsAllOnes) {
    Replace bind(platform.bind, failingBind);
    Replace sendto(platform.sendto, recordingSendto);
    for (const char* text : {"localhost", "", "256.1.1.1", "not an address"}) {
        Calls::reset();
        // The flag is set so that the bind comes before the send. The bind fails, which ends the
        // call, yet the record has been captured by then.
        EXPECT_EQ(QVRXSendMessage("m", text, 9, 1), -1) << text;
        ASSERT_EQ(Calls::boundRecords.size(), 1u);
        // All four bytes are the same, so this comparison holds in either byte order.
        EXPECT_EQ(Calls::boundRecords[0].address, 0xFFFFFFFFu) << text;
        EXPECT_EQ(Calls::sends, 0);
    }
}

TEST_F(UdpSeam, BindFlagToAnAddressNotTheMachinesOwnSendsNothing) {
    Replace socket(platform.socket, countedSocket);
    Replace close(platform.closesocket, countedClose);
    Replace bind(platform.bind, failingBind);
    Replace sendto(platform.sendto, recordingSendto);
    // The address is from a block reserved for documentation. The fake bind supplies the failure,
    // so the result does not depend on the addresses this machine has.
    EXPECT_EQ(QVRXSendMessage("never sent", "192.0.2.1", 4000, 1), -1);
    EXPECT_EQ(Calls::binds, 1);
    EXPECT_EQ(Calls::sends, 0);
    EXPECT_EQ(Calls::socketsClosed, 1);
    EXPECT_EQ(Calls::open(), 0);
    ASSERT_EQ(Calls::boundRecords.size(), 1u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&Calls::boundRecords[0]);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{192, 0, 2, 1}));
}

TEST_F(UdpSeam, FailedSendGivesMinusOneAndClosesTheSocket) {
    Replace socket(platform.socket, countedSocket);
    Replace close(platform.closesocket, countedClose);
    Replace sendto(platform.sendto, failingSendto);
    EXPECT_EQ(QVRXSendMessage("x", "127.0.0.1", 9, 0), -1);
    EXPECT_EQ(Calls::sends, 1);
    EXPECT_EQ(Calls::open(), 0);
    // This gives the check for no open sockets its meaning: it would also hold if no socket had
    // ever been created.
    EXPECT_EQ(Calls::socketsOpened, 1);
}

TEST_F(UdpSeam, NegativeCapacityIsNeverHandedToThePlatform) {
    // With the wait always reporting a datagram, only the check of the capacity can keep the call
    // from reaching the receive.
    Replace select(platform.waitReadable, alwaysReadable);
    Replace recv(platform.receiveDatagram, recordingRecv);
    char buffer[8];
    for (const int32_t capacity : {-1, INT32_MIN}) {
        int32_t length = capacity;
        EXPECT_EQ(QVRXReceiveMessage(0, 0, 5, buffer, &length), -1);
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(Calls::receives, 0);
    int32_t length = 0;
    // A capacity of 0 is valid, unlike a negative one: it is passed on, and the fake's 7 comes
    // back.
    EXPECT_EQ(QVRXReceiveMessage(0, 0, 5, buffer, &length), 7);
    EXPECT_EQ(Calls::lastReceiveLength, 0);
    EXPECT_EQ(length, 0);
}

TEST_F(UdpSeam, FailedWaitOrReceiveSetsTheLengthSlotToZero) {
    char buffer[8];
    {
        Replace select(platform.waitReadable, failingSelect);
        int32_t length = 8;
        EXPECT_EQ(QVRXReceiveMessage(0, 0, 5, buffer, &length), -1);
        EXPECT_EQ(length, 0);
    }
    {
        Replace select(platform.waitReadable, alwaysReadable);
        Replace recv(platform.receiveDatagram, failingRecv);
        int32_t length = 8;
        EXPECT_EQ(QVRXReceiveMessage(0, 0, 5, buffer, &length), -1);
        // Shows that the receive was really tried with the full capacity, so the 0 in the slot
        // comes from its failure and not from the wait.
        EXPECT_EQ(Calls::lastReceiveLength, 8);
        EXPECT_EQ(length, 0);
    }
}

// The deadline is 64 bits wide: the longest timeout, a clock past 2038, no wrap.
int64_t nearLimits = 0;
int64_t clockNearLimits() { return nearLimits; }
int selectsUntilReadable = 0;
std::vector<int32_t> waitsAsked;
// Each wait moves the fake clock on by its whole seconds: 60000 ms add 60, while 50 ms add
// nothing. With the counter at 3 the first two calls give 0 and the third gives 1.
int32_t readableAfterSomeWaits(Socket, int32_t ms) {
    waitsAsked.push_back(ms);
    nearLimits += ms / 1000;
    return --selectsUntilReadable <= 0 ? 1 : 0;
}

TEST_F(UdpSeam, LongestTimeoutDoesNotOverflowTheDeadline) {
    Replace time(platform.time, clockNearLimits);
    Replace select(platform.waitReadable, readableAfterSomeWaits);
    Replace recv(platform.receiveDatagram, recordingRecv);
    // The first clock is 10 s short of the signed 32-bit limit, the second is at the unsigned
    // limit and the third is 2 to the power 40. Adding 2147483647 s to any of them gives a sum
    // that a signed 32-bit deadline could not hold.
    for (const int64_t now : {int64_t{0x7FFFFFFF} - 10, int64_t{0xFFFFFFFF}, int64_t{1} << 40}) {
        nearLimits = now;
        selectsUntilReadable = 3;
        waitsAsked.clear();
        char buffer[8];
        int32_t length = 8;
        EXPECT_EQ(QVRXReceiveMessage(0, 0, INT32_MAX, buffer, &length), 7) << now;
        // The remaining time in milliseconds would not fit the 32-bit argument, so the wait is
        // split into pieces of 60000. A wrapped deadline would change these waits or end the call
        // early.
        EXPECT_EQ(waitsAsked, std::vector<int32_t>(3, 60000));  // still waiting, in pieces
        EXPECT_EQ(length, 8);
    }
}

TEST_F(UdpSeam, WaitGoesOnUntilTheClockPassesTheDeadline) {
    // Time frozen inside the deadline's own second: short waits, until it moves.
    Replace time(platform.time, clockNearLimits);
    nearLimits = 1000;
    waitsAsked.clear();
    char buffer[8];
    int32_t length = 8;
    // 2 s timeout: 2000 ms to reach the deadline's second, then 50 ms slices
    // (the clock does not advance in them) until the fake is told to end.
    struct Stop {
        static int32_t after(Socket, int32_t ms) {
            waitsAsked.push_back(ms);
            if (ms >= 1000) nearLimits += ms / 1000;
            // The wait is added to the list first, so this is true in the fifth call. The clock
            // goes from 1000 to 1002 in the first wait, stays there for three slices and becomes
            // 1003 in the fifth, past the deadline of 1002.
            if (waitsAsked.size() == 5) ++nearLimits;  // the second ends
            return 0;
        }
    };
    Replace stop(platform.waitReadable, Stop::after);
    // Reaching the deadline's second is not enough to end the call, since 1002 still belongs to
    // the timeout. Without the step to 1003 the slices would go on.
    EXPECT_EQ(QVRXReceiveMessage(0, 0, 2, buffer, &length), -1);
    EXPECT_EQ(waitsAsked, (std::vector<int32_t>{2000, 50, 50, 50, 50}));
    EXPECT_EQ(length, 0);
}

// A datagram already waiting when the call looks: a negative timeout
// receives it as 0 does, within the clock's current second.
TEST_F(UdpSeam, NegativeTimeoutReceivesADatagramAlreadyWaiting) {
    Replace time(platform.time, clockNearLimits);
    Replace select(platform.waitReadable, alwaysReadable);
    Replace recv(platform.receiveDatagram, recordingRecv);
    // The clock stands still here. If a timeout of -5 were added as it is, the deadline would be
    // 995, already past at the first look, and the waiting datagram would be missed.
    nearLimits = 1000;
    for (const int32_t timeout : {0, -1, -5, INT32_MIN}) {
        char buffer[8];
        int32_t length = 8;
        EXPECT_EQ(QVRXReceiveMessage(0, 0, timeout, buffer, &length), 7) << timeout;
        EXPECT_EQ(length, 8) << timeout;
    }
    EXPECT_EQ(Calls::receives, 4);
}

TEST_F(UdpSeam, NoSocketLeftOpenAfterAThousandCalls) {
    Replace socket(platform.socket, countedSocket);
    Replace close(platform.closesocket, countedClose);
    Replace time(platform.time, hurryingClock);  // waits end at once
    // The holder is opened outside the counted functions; otherwise open() could not be 0 after
    // each call.
    const plainudp::Socket holder = plainudp::open("0.0.0.0", 0);
    ASSERT_NE(holder, plainudp::kNoSocket);
    const uint16_t held = plainudp::localPort(holder);
    const uint16_t free = plainudp::freePort();
    char buffer[8];
    for (int i = 0; i < 1000; ++i) {
        int32_t length = i % 3 == 0 ? -1 : 8;
        switch (i % 6) {
            case 0:
                QVRXSendMessage("x", "127.0.0.1", held, 0);
                break;
            case 1:
                QVRXSendMessage("x", "127.0.0.1", held, 1);
                break;  // bind fails
            case 2:
                QVRXReceiveMessage(0, free, 0, buffer, &length);
                break;
            case 3:
                QVRXReceiveMessage(0, held, 0, buffer, &length);
                break;  // bind fails
            case 4:
                // In this case i is 4, 10, 16, 22 and so on, so i % 4 is 0 and 2 in turn, and the
                // probe switches between port 0 and the free port.
                QVRXGetLocalPortStatus(i % 4 ? free : 0);
                break;
            case 5:
                QVRXGetLocalPortStatus(held);
                break;
        }
        // Checked after every call and not just at the end, so a failure names the call that left
        // a socket open or closed one too often.
        ASSERT_EQ(Calls::open(), 0) << i;
    }
    // One socket for each of the 1000 calls shows that the failing paths really created one, so
    // they had something to close.
    EXPECT_EQ(Calls::socketsOpened, 1000);
    plainudp::close(holder);
}

// The tests' and the tool's own plain sockets: every one that fails at its
// bind is closed again.
TEST_F(Udp, PlainSocketsLeaveNothingOpenWhenTheirBindFails) {
    const plainudp::Socket holder = plainudp::open("0.0.0.0", 0);
    ASSERT_NE(holder, plainudp::kNoSocket);
    const uint16_t held = plainudp::localPort(holder);
    const int before = openHandleCount();
    ASSERT_GT(before, 0);
    char buffer[8];
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(plainudp::open("127.0.0.1", held), plainudp::kNoSocket) << i;
        ASSERT_EQ(plainudp::probePort(held), 0) << i;
        ASSERT_EQ(plainudp::receiveOnce(held, 0, buffer, sizeof buffer), -1) << i;
    }
    EXPECT_EQ(openHandleCount(), before);
    plainudp::close(holder);
}

}  // namespace
}  // namespace uvx::test
