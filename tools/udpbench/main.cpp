// udpbench: a thousand port probes and a thousand loopback datagram
// exchanges through the library, each beside the same loop written with
// plain sockets in the same run; prints the times and their ratios.
//   udpbench [--library PATH] [--count N]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plain_udp.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, int count, double library, double plain, int libraryOk, int plainOk) {
    std::printf("%-34s library %8.1f us/op  plain %8.1f us/op  ratio %5.2f  (ok %d/%d, %d/%d)\n",
                what, library * 1e6 / count, plain * 1e6 / count, library / plain, libraryOk, count,
                plainOk, count);
}

// Keeps sending one datagram to a loopback port, so that a receive which
// binds during its call gets one as soon as it is bound.
class Sprayer {
public:
    explicit Sprayer(uint16_t port)
        : thread_([this, port] {
              const plainudp::Socket socket = plainudp::open("127.0.0.1", 0);
              while (!stop_) {
                  plainudp::sendTo(socket, "udpbench", "127.0.0.1", port);
                  std::this_thread::yield();
              }
              plainudp::close(socket);
          }) {}
    ~Sprayer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string library = UDPBENCH_LIBRARY;
    int count = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) library = argv[++i];
        else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) count = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: udpbench [--library PATH] [--count N]\n");
            return 2;
        }
    }
    if (count <= 0 || !plainudp::start()) return 2;
    const uvx::LibraryHandle handle = uvx::platform.LoadLibraryA(library.c_str());
    if (!handle) {
        std::fprintf(stderr, "udpbench: cannot load %s\n", library.c_str());
        return 2;
    }
    const auto probe = reinterpret_cast<decltype(&QVRXGetLocalPortStatus)>(
        uvx::platform.GetProcAddress(handle, "QVRXGetLocalPortStatus"));
    const auto send = reinterpret_cast<decltype(&QVRXSendMessage)>(
        uvx::platform.GetProcAddress(handle, "QVRXSendMessage"));
    const auto receive = reinterpret_cast<decltype(&QVRXReceiveMessage)>(
        uvx::platform.GetProcAddress(handle, "QVRXReceiveMessage"));
    if (!probe || !send || !receive) return 2;
    std::printf("udpbench: %d of each, library %s\n", count, library.c_str());

    {  // port probes of a free port
        const uint16_t port = plainudp::freePort();
        probe(port);  // the sockets library's one start, outside the timing
        int libraryOk = 0, plainOk = 0;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i) libraryOk += probe(port) == 1;
        const double libraryTime = secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < count; ++i) plainOk += plainudp::probePort(port) == 1;
        report("port probe", count, libraryTime, secondsSince(start), libraryOk, plainOk);
    }
    {  // a send, and the peer receiving it
        const plainudp::Socket peer = plainudp::open("127.0.0.1", 0);
        const uint16_t port = plainudp::localPort(peer);
        const std::string message = "udpbench datagram";
        std::string arrived;
        int libraryOk = 0, plainOk = 0;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            libraryOk += send(message.c_str(), "127.0.0.1", port, 0) == 17 &&
                         plainudp::receive(peer, &arrived, 2000);
        const double libraryTime = secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < count; ++i)
            plainOk += plainudp::sendOnce(message, "127.0.0.1", port) == 17 &&
                       plainudp::receive(peer, &arrived, 2000);
        report("send + peer receive", count, libraryTime, secondsSince(start), libraryOk, plainOk);
        plainudp::close(peer);
    }
    {  // a receive (socket, bind, wait, recv, close) with the peer sending
        const uint16_t port = plainudp::freePort();
        char buffer[64];
        int libraryOk = 0, plainOk = 0;
        Sprayer sprayer(port);
        Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i) {
            int32_t length = sizeof buffer;
            libraryOk += receive(0, port, 5, buffer, &length) == 8;
        }
        const double libraryTime = secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < count; ++i)
            plainOk += plainudp::receiveOnce(port, 5000, buffer, sizeof buffer) == 8;
        report("peer send + receive", count, libraryTime, secondsSince(start), libraryOk, plainOk);
    }
    uvx::platform.FreeLibrary(handle);
    return 0;
}
