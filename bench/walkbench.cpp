// walkbench: restart calls of the adapter walk (QVRXGetAdapterInfo with
// step 0) per second. Each restart fetches the system's adapter list anew.
// The floor is the least such a fetch costs: one direct call of the
// system's own (GetAdaptersInfo into a block already big enough on
// Windows, getifaddrs on Linux) per restart.
//   walkbench [--library PATH] [--count N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_list.h"
#include "bench_support.h"
#include "ulmavexa.h"

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "walkbench", 2000);
    const std::string libraryName = arguments.library;
    const int count = arguments.count;
    bench::LoadedLibrary library(libraryName);
    const auto walk = library.api.QVRXGetAdapterInfo;

    char address[256], gateway[256], label[256], reserved[256];
    int32_t dhcp = 0;
    // The system's first answer (Wine's IP Helper loading, for one) is
    // outside the timing.
    walk(0, address, gateway, reserved, label, &dhcp);
    bench::fetchAdapterList();

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates;
    int libraryOk = 0, floorOk = 0;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i)
            libraryOk += walk(0, address, gateway, reserved, label, &dhcp) == QVRX_ADAPTER_OK;
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) floorOk += bench::fetchAdapterList();
        floorRates.push_back(count / bench::secondsSince(start));
    }
    library.unload();

    const int total = count * roundCount;
    std::printf("walkbench: %d restarts, %d rounds, delivered %d/%d, floor fetched %d/%d\n", count,
                roundCount, libraryOk, total, floorOk, total);
    bench::report("adapter walk restarts", libraryRates, floorRates, "calls/s");
    return 0;
}
