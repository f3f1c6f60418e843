// udpbench: port probes and loopback datagram exchanges per second through
// the library, each beside the same loop written with plain sockets in the
// same run; prints both rates and their ratio over several rounds.
//   udpbench [--library PATH] [--count N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "plain_udp.h"
#include "ulmavexa.h"

namespace {

// Runs the library's loop and the plain one (count calls each; they return
// how many succeeded) in turns and reports them.
template <typename LibraryLoop, typename PlainLoop>
void compare(const char* what, int count, LibraryLoop libraryLoop, PlainLoop plainLoop) {
    std::vector<double> libraryRates, plainRates;
    int libraryOk = 0, plainOk = 0;
    const int roundCount = bench::rounds();
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        libraryOk += libraryLoop();
        libraryRates.push_back(count / bench::secondsSince(start));
        start = bench::Clock::now();
        plainOk += plainLoop();
        plainRates.push_back(count / bench::secondsSince(start));
    }
    const int total = count * roundCount;
    if (libraryOk != total || plainOk != total)
        std::printf("%s: only library %d/%d, plain %d/%d succeeded\n", what, libraryOk, total,
                    plainOk, total);
    bench::report(what, libraryRates, plainRates, "calls/s");
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "udpbench", 1000);
    const std::string library = arguments.library;
    const int count = arguments.count;
    if (!plainudp::start()) return 2;
    bench::LoadedLibrary loaded(library);
    const auto probe = loaded.api.QVRXGetLocalPortStatus;
    const auto send = loaded.api.QVRXSendMessage;
    const auto receive = loaded.api.QVRXReceiveMessage;
    std::printf("udpbench: %d calls a loop, %d rounds, library %s\n", count, bench::rounds(),
                library.c_str());

    {  // port probes of a free port
        const uint16_t port = plainudp::freePort();
        probe(port);  // the sockets library's one start, outside the timing
        compare(
            "port probe", count,
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i) ok += probe(port) == QVRX_PORT_BINDABLE;
                return ok;
            },
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i) ok += plainudp::probePort(port) == 1;
                return ok;
            });
    }
    {  // a send, and the peer receiving it
        const plainudp::Socket peer = plainudp::open("127.0.0.1", 0);
        const uint16_t port = plainudp::localPort(peer);
        const std::string message = "udpbench datagram";
        std::string arrived;
        compare(
            "send + peer receive", count,
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i)
                    ok += send(message.c_str(), "127.0.0.1", port, 0) == 17 &&
                          plainudp::receive(peer, &arrived, 2000);
                return ok;
            },
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i)
                    ok += plainudp::sendOnce(message, "127.0.0.1", port) == 17 &&
                          plainudp::receive(peer, &arrived, 2000);
                return ok;
            });
        plainudp::close(peer);
    }
    {  // a receive (socket, bind, wait, recv, close) with the peer sending
        const uint16_t port = plainudp::freePort();
        char buffer[64];
        const plainudp::RepeatingSender peer("udpbench", port, "127.0.0.1",
                                             std::chrono::milliseconds(0));
        compare(
            "peer send + receive", count,
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i) {
                    int32_t length = sizeof buffer;
                    ok += receive(0, port, 5, buffer, &length) == 8;
                }
                return ok;
            },
            [&] {
                int ok = 0;
                for (int i = 0; i < count; ++i)
                    ok += plainudp::receiveOnce(port, 5000, buffer, sizeof buffer) == 8;
                return ok;
            });
    }
    loaded.unload();
    return 0;
}
