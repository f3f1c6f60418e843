// loadbench: loads and unloads of the library per second by the system's
// loader, beside those of a library with nothing in it (built here as the
// library is). On Windows also beside a library that only imports the
// system DLLs the library imports, and once more with those DLLs already
// held by the host, as a host that uses them holds them.
//   loadbench [--library PATH] [--count N] [--only library|floor]
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "load_floor.h"

namespace {

// Loads and unloads of `library` and `floor` in turns, reported as one line.
void compare(const char* what, const std::string& library, const std::string& floor, int count) {
    std::vector<double> libraryRates, floorRates;
    int libraryOk = 0, floorOk = 0;
    for (int round = 0; round < bench::rounds(); ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) libraryOk += bench::loadAndUnload(library.c_str());
        libraryRates.push_back(count / bench::secondsSince(start));
        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) floorOk += bench::loadAndUnload(floor.c_str());
        floorRates.push_back(count / bench::secondsSince(start));
    }
    const int total = count * bench::rounds();
    if (libraryOk != total || floorOk != total)
        std::printf("%s: only library %d/%d, floor %d/%d loaded\n", what, libraryOk, total, floorOk,
                    total);
    bench::report(what, libraryRates, floorRates, "calls/s");
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "loadbench", 2000);
    const std::string library = arguments.library;
    const std::string empty = BENCH_EMPTY_LIBRARY;
    const char* const imports = BENCH_IMPORTS_LIBRARY;  // empty where there is none
    // The first load of each (the files read from disk) is outside the timing.
    if (!bench::loadAndUnload(library.c_str()) || !bench::loadAndUnload(empty.c_str())) {
        std::fprintf(stderr, "loadbench: cannot load %s or %s\n", library.c_str(), empty.c_str());
        return 2;
    }
    if (!arguments.only.empty()) {
        const std::string& loaded = arguments.only == "library" ? library : empty;
        int failed = 0;
        for (int i = 0; i < arguments.count; ++i) failed += !bench::loadAndUnload(loaded.c_str());
        std::printf("loadbench: %d loads and unloads of %s, %d failed\n", arguments.count,
                    loaded.c_str(), failed);
        return failed == 0 ? 0 : 1;
    }
    std::printf("loadbench: %d loads a loop, %d rounds, library %s, floor %s\n", arguments.count,
                bench::rounds(), library.c_str(), empty.c_str());
    compare("load + unload", library, empty, arguments.count);
    if (imports[0] != '\0' && bench::loadAndUnload(imports))
        compare("load + unload vs imports", library, imports, arguments.count);
    if (bench::holdSystemLibraries())
        compare("load + unload, DLLs held", library, empty, arguments.count);
    return 0;
}
