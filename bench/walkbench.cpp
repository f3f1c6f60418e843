// walkbench: restart calls of the adapter walk (QVRXGetAdapterInfo with
// step 0) per second. Each restart asks the platform for the adapter list
// twice: once into a one-record block, once more into a block of the size
// it was told. The floor is that pair of GetAdaptersInfo calls, with the
// same blocks, made directly through the platform in this program.
//   walkbench [--library PATH] [--count N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ulmavexa.h"

namespace {

// The pair the library makes per restart, without the library.
bool fetchPair() {
    uint32_t size = uvx::kAdapterRecordSize;
    auto* block = static_cast<uvx::AdapterRecord*>(uvx::platform.malloc(size));
    uint32_t status = uvx::platform.GetAdaptersInfo(block, &size);
    if (status == uvx::kAdaptersBufferOverflow) {
        if (block) uvx::platform.free(block);
        block = static_cast<uvx::AdapterRecord*>(uvx::platform.malloc(size));
    }
    status = uvx::platform.GetAdaptersInfo(block, &size);
    if (block) uvx::platform.free(block);
    return status == uvx::kAdaptersOk;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "walkbench", 2000);
    const std::string libraryName = arguments.library;
    const int count = arguments.count;
    const uvx::LibraryHandle library = bench::loadLibrary(libraryName.c_str());
    const auto walk = bench::resolve<decltype(&QVRXGetAdapterInfo)>(library, "QVRXGetAdapterInfo");

    char address[256], gateway[256], label[256], reserved[256];
    int32_t dhcp = 0;
    // The platform's first answer (Wine's IP Helper loading, for one) is
    // outside the timing.
    walk(0, address, gateway, reserved, label, &dhcp);
    fetchPair();

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates;
    int libraryOk = 0, floorOk = 0;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i)
            libraryOk += walk(0, address, gateway, reserved, label, &dhcp) == QVRX_ADAPTER_OK;
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) floorOk += fetchPair();
        floorRates.push_back(count / bench::secondsSince(start));
    }
    uvx::platform.FreeLibrary(library);

    const int total = count * roundCount;
    std::printf("walkbench: %d restarts, %d rounds, delivered %d/%d, floor fetched %d/%d\n", count,
                roundCount, libraryOk, total, floorOk, total);
    bench::report("adapter walk restarts", libraryRates, floorRates, "calls/s");
    return 0;
}
