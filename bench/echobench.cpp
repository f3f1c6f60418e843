// echobench: QVRXPing to 127.0.0.1 per second, beside the same echo done by
// hand with the system's own calls (echo_floor.h says which), in turns.
//   echobench [--library PATH] [--count N]
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "echo_floor.h"
#include "ulmavexa.h"

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "echobench", 1000);
    const int count = arguments.count;
    bench::LoadedLibrary library(arguments.library);
    const auto ping = library.api.QVRXPing;
    const char host[] = "127.0.0.1";

    // The first echo of each (Wine's services starting, for one) is outside
    // the timing; without an echo here there is nothing to time.
    uint32_t roundTrip = 0;
    const int32_t first = ping(host, &roundTrip);
    if (first != QVRX_PING_OK || !bench::echoOnce(host)) {
        std::printf("echobench: no echo to %s here (QVRXPing gives %d)\n", host, first);
        return 0;
    }

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates;
    int libraryOk = 0, floorOk = 0;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) libraryOk += ping(host, &roundTrip) == QVRX_PING_OK;
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) floorOk += bench::echoOnce(host);
        floorRates.push_back(count / bench::secondsSince(start));
    }
    library.unload();

    const int total = count * roundCount;
    std::printf("echobench: %d echoes a loop, %d rounds, replies %d/%d, floor %d/%d; floor: %s\n",
                count, roundCount, libraryOk, total, floorOk, total, bench::echoFloorCalls());
    bench::report("echo to 127.0.0.1", libraryRates, floorRates, "calls/s");
    return 0;
}
