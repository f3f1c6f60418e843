// What the benchmark programs share: loading the library by file name as a
// host does, timing, and the one report line each figure is printed as.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The benchmarks' shared arguments: [--library PATH] [--count N]
// [--only library|floor]. With --only, a program does N of that side's
// operations once, untimed, for counting what they cost (strace -c, the
// page faults /usr/bin/time reports). Exits with the usage on anything else.
struct Arguments {
    std::string library;
    int count;
    std::string only;  // empty: the timed comparison
};

inline Arguments parseArguments(int argc, char** argv, const char* program, int defaultCount) {
    Arguments arguments{BENCH_LIBRARY, defaultCount, ""};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            arguments.library = argv[++i];
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            arguments.count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "library") == 0 ||
                    std::strcmp(argv[i + 1], "floor") == 0)) {
            arguments.only = argv[++i];
        } else {
            arguments.count = 0;
            break;
        }
    }
    if (arguments.count <= 0) {
        std::fprintf(stderr, "usage: %s [--library PATH] [--count N] [--only library|floor]\n",
                     program);
        std::exit(2);
    }
    return arguments;
}

// The library loaded by file name, as a host does, with every export found.
// A library that does not load or lacks an export ends the program, saying why.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& fileName) : library_(fileName) {
        if (!library_.loaded()) {
            std::fprintf(stderr, "bench: cannot load %s: %s\n", fileName.c_str(),
                         library_.error().c_str());
            std::exit(2);
        }
        std::vector<std::string> missing;
        api = library_.resolve(&missing);
        for (const std::string& name : missing)
            std::fprintf(stderr, "bench: the library has no export %s\n", name.c_str());
        if (!missing.empty()) std::exit(2);
    }
    void unload() { library_.unload(); }

    loader::Exports api;

private:
    loader::Library library_;
};

// The machine is shared and noisy: every figure takes several rounds, the
// library and its floor taking turns within each round. The rates printed
// are the best of the rounds; the ratio is the median of the rounds' own
// ratios, as the two halves of a round saw the same load.
inline int rounds() {
    const char* text = std::getenv("BENCH_ROUNDS");
    const int value = text ? std::atoi(text) : 7;
    return value > 0 ? value : 7;
}

inline double best(const std::vector<double>& rates) {
    return rates.empty() ? 0.0 : *std::max_element(rates.begin(), rates.end());
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line per figure: both rates, the library's share of its floor (the
// median of the rounds' ratios) and the spread of those ratios, lowest to
// highest. scripts/bench reads these lines.
inline void report(const char* what, const std::vector<double>& libraryRates,
                   const std::vector<double>& floorRates, const char* unit) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < libraryRates.size() && i < floorRates.size(); ++i)
        ratios.push_back(floorRates[i] > 0 ? libraryRates[i] / floorRates[i] : 0.0);
    const auto spread = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-26s library %12.1f %s  floor %12.1f %s  ratio %.2f  spread %.2f-%.2f\n", what,
                best(libraryRates), unit, best(floorRates), unit, median(ratios),
                ratios.empty() ? 0.0 : *spread.first, ratios.empty() ? 0.0 : *spread.second);
    std::fflush(stdout);
}

}  // namespace bench
