// `qvrxdiag peer` beside its floor, a plain UDP echo loop (udp_echo_floor),
// each a process of its own on 127.0.0.1:
//   - requests answered a second: requests with a new nonce each, 32 in
//     flight on one socket, each one's next sent when its reply (the echo)
//     comes back; the answers, held by the responder, go to a port of their
//     own that nobody reads, as a host's that has stopped listening would;
//   - the resident memory (VmRSS) after 10^5 requests from 200 sources
//     (127.0.0.2 to 127.0.0.201, 500 each), against the echo loop's after
//     the same.
// The responder runs with --rate 1000000, so that its limits never refuse.
// The memory's bound, 16 MiB, is said beside the figure, not enforced.
// usage: peerbench [--count N] [--qvrxdiag PATH] [--library PATH]
//   --count     requests answered a round (20000)
//   --qvrxdiag  the program (default: qvrxdiag beside peerbench)
//   --library   accepted as every benchmark does, and unused: the
//               responder loads no library
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "udp_echo_floor.h"

extern char** environ;

namespace {

constexpr int kInFlight = 32;
constexpr int kSources = 200;
constexpr int kMemoryRequests = 100000;
constexpr long kMemoryBoundKiB = 16L * 1024;

int boundSocket(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::fprintf(stderr, "peerbench: cannot bind a UDP socket on %s: %s\n", address,
                     std::strerror(errno));
        std::exit(2);
    }
    return fd;
}

sockaddr_in addressOf(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return at;
}

// A request as `qvrxdiag --peer` sends it; the responder refuses a nonce it
// has seen, so each has its own.
std::string request(uint16_t answerPort) {
    static uint64_t serial = static_cast<uint64_t>(getpid()) << 32;
    char text[80];
    std::snprintf(text, sizeof text, "qvrxdiag-peer 1 request %016" PRIx64 " 1 %05u", ++serial,
                  static_cast<unsigned>(answerPort));
    return text;
}

void send(int fd, const sockaddr_in& to, uint16_t answerPort) {
    const std::string text = request(answerPort);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The datagrams that `fd` receives within `timeoutMs`, at most `most`.
int receive(int fd, int timeoutMs, int most) {
    int received = 0;
    pollfd wanted{fd, POLLIN, 0};
    char datagram[256];
    while (received < most && poll(&wanted, 1, received ? 0 : timeoutMs) > 0) {
        if (recv(fd, datagram, sizeof datagram, MSG_DONTWAIT) < 0) break;
        ++received;
    }
    return received;
}

struct Server {
    pid_t pid;
    sockaddr_in at;
};

uint16_t freePort() {
    const int fd = boundSocket("127.0.0.1");
    const uint16_t port = ntohs(addressOf(fd).sin_port);
    close(fd);
    return port;
}

Server startResponder(const std::string& qvrxdiag) {
    Server server{};
    server.at.sin_family = AF_INET;
    server.at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.at.sin_port = htons(freePort());
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(server.at.sin_port));
    std::vector<std::string> args{qvrxdiag, "peer", "--listen", listen, "--rate", "1000000"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A line per request answered: summed up, but still written.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&server.pid, qvrxdiag.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "peerbench: cannot start %s\n", qvrxdiag.c_str());
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    return server;
}

Server startFloor() {
    const int fd = boundSocket("127.0.0.1");
    Server server{0, addressOf(fd)};
    server.pid = fork();
    if (server.pid == 0) bench::udpEchoLoop(fd);
    close(fd);
    return server;
}

void stop(const Server& server) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
}

// Requests until one gets a reply, for at most 10 s: the server listens.
void awaitListening(const Server& server, int fd, uint16_t sink) {
    for (int tries = 0; tries < 100; ++tries) {
        send(fd, server.at, sink);
        if (receive(fd, 100, 1) == 1) {
            while (receive(fd, 250, kInFlight) > 0) {
            }
            return;
        }
    }
    std::fprintf(stderr, "peerbench: nothing answers on 127.0.0.1:%u\n", ntohs(server.at.sin_port));
    std::exit(2);
}

// `count` requests answered with kInFlight in flight; a datagram lost on
// the way is made up for when nothing comes back within 200 ms.
double answeredPerSecond(const Server& server, int fd, uint16_t sink, int count) {
    const bench::Clock::time_point start = bench::Clock::now();
    int answered = 0;
    int sent = 0;
    while (answered < count) {
        for (; sent - answered < kInFlight && sent < count + kInFlight; ++sent)
            send(fd, server.at, sink);
        const int received = receive(fd, 200, kInFlight);
        if (received == 0) sent = answered;
        answered += received;
    }
    const double seconds = bench::secondsSince(start);
    while (receive(fd, 50, kInFlight) > 0) {
    }
    return count / seconds;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// 10^5 requests from 200 sources, one from each in turn, then the
// server's resident memory once its held answers have gone.
double residentAfterManySources(const Server& server, const std::vector<int>& sources,
                                uint16_t sink) {
    for (int sent = 0; sent < kMemoryRequests; sent += kSources) {
        for (int fd : sources) send(fd, server.at, sink);
        for (int fd : sources) receive(fd, 200, 1);
    }
    usleep(500 * 1000);
    return static_cast<double>(residentKiB(server.pid));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 20000;
    std::string qvrxdiag;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--qvrxdiag") == 0 && i + 1 < argc) {
            qvrxdiag = argv[++i];
        } else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            ++i;
        } else {
            count = 0;
            break;
        }
    }
    if (count <= 0) {
        std::fprintf(stderr, "usage: peerbench [--count N] [--qvrxdiag PATH] [--library PATH]\n");
        return 2;
    }
    if (qvrxdiag.empty()) {
        char self[4096];
        const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string directory = size > 0 ? std::string(self, static_cast<size_t>(size)) : ".";
        qvrxdiag = directory.substr(0, directory.rfind('/')) + "/qvrxdiag";
    }
    signal(SIGPIPE, SIG_IGN);

    const int client = boundSocket("127.0.0.1");
    const int sinkSocket = boundSocket("127.0.0.1");  // where the answers go, never read
    const uint16_t sink = ntohs(addressOf(sinkSocket).sin_port);
    const Server responder = startResponder(qvrxdiag);
    const Server floor = startFloor();
    awaitListening(responder, client, sink);
    awaitListening(floor, client, sink);

    std::vector<double> responderRates, floorRates;
    for (int round = 0; round < bench::rounds(); ++round) {
        responderRates.push_back(answeredPerSecond(responder, client, sink, count));
        floorRates.push_back(answeredPerSecond(floor, client, sink, count));
    }
    bench::report("responder answered", responderRates, floorRates, "requests/s");
    std::printf("  (floor: %s; %d requests a round, %d in flight)\n", bench::udpEchoFloorCalls(),
                count, kInFlight);

    std::vector<int> sources;
    sources.reserve(kSources);
    for (int i = 0; i < kSources; ++i)
        sources.push_back(boundSocket(("127.0.0." + std::to_string(2 + i)).c_str()));
    const double responderKiB = residentAfterManySources(responder, sources, sink);
    const double floorKiB = residentAfterManySources(floor, sources, sink);
    bench::report("responder memory", {responderKiB}, {floorKiB}, "KiB");
    std::printf("  (VmRSS after %d requests from %d sources; the bound is %ld KiB: %s)\n",
                kMemoryRequests, kSources, kMemoryBoundKiB,
                responderKiB <= kMemoryBoundKiB ? "within" : "OVER");

    stop(responder);
    stop(floor);
    return 0;
}
