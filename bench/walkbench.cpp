// walkbench: full walks of the adapters per second: a restart call
// (QVRXGetAdapterInfo with step 0), which fetches the system's list anew,
// then steps of one to the end of the list. The floor is the least such a
// fetch costs with the system's own calls (adapter_list.h says which).
//   walkbench [--library PATH] [--count N] [--only library|floor]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_list.h"
#include "bench_support.h"
#include "ulmavexa.h"

namespace {

using Walk = decltype(loader::Exports::QVRXGetAdapterInfo);

// One full walk; the adapters it delivered.
int walkOnce(Walk walk) {
    char address[256], gateway[256], label[256], reserved[256];
    int32_t dhcp = 0;
    if (walk(0, address, gateway, reserved, label, &dhcp) != QVRX_ADAPTER_OK) return 0;
    int delivered = 1;
    while (walk(1, address, gateway, reserved, label, &dhcp) == QVRX_ADAPTER_OK) ++delivered;
    return delivered;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "walkbench", 1000);
    const int count = arguments.count;
    bench::LoadedLibrary library(arguments.library);
    const auto walk = library.api.QVRXGetAdapterInfo;

    if (!arguments.only.empty()) {
        const bool ofLibrary = arguments.only == "library";
        int delivered = 0;
        for (int i = 0; i < count; ++i)
            delivered += ofLibrary ? walkOnce(walk) : bench::fetchAdapterList();
        std::printf("walkbench: %d %s walks, %d adapters (or fetches) delivered\n", count,
                    arguments.only.c_str(), delivered);
        return 0;
    }
    // The system's first answer (Wine's IP Helper loading, for one) is
    // outside the timing.
    const int adapters = walkOnce(walk);
    bench::fetchAdapterList();

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates;
    int libraryAdapters = 0, floorOk = 0;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) libraryAdapters += walkOnce(walk);
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) floorOk += bench::fetchAdapterList();
        floorRates.push_back(count / bench::secondsSince(start));
    }
    library.unload();

    const int total = count * roundCount;
    std::printf(
        "walkbench: %d walks of %d adapters, %d rounds, delivered %d/%d, floor fetched "
        "%d/%d; floor: %s\n",
        count, adapters, roundCount, libraryAdapters, total * adapters, floorOk, total,
        bench::adapterListCalls());
    bench::report("full adapter walk", libraryRates, floorRates, "walks/s");
    return 0;
}
