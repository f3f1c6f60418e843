// dumpbench: what one QVRXLogFileContents call costs for a file of a given
// size. Loads the library by file name as a host does.
//   dumpbench make FILE SIZE   writes a text file of SIZE bytes (CR LF lines)
//   dumpbench dump FILE        dumps FILE into a fresh log in the current
//                              directory and prints the call's wall time
//   dumpbench copy FILE TARGET copies FILE onto the end of TARGET, opened for
//                              appending, in 4096-byte reads each followed
//                              by one write, with the system's own calls
//                              (read and write; ReadFile and WriteFile), and
//                              prints its wall time: the dump's floor
//   dumpbench rate FILE COUNT  dumps per second of FILE into an open log,
//                              COUNT a round, against the same floor (the
//                              file opened, read and closed each time, its
//                              blocks appended to a file kept open), the
//                              two taking turns in each round
// Peak memory is measured from outside (scripts/bench runs the dump under
// /usr/bin/time), so the input is made by a separate run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "file_floor.h"
#include "ulmavexa.h"

namespace {

// Written through a small buffer, so the program's own memory stays flat.
bool writeInput(const char* name, uint64_t size) {
    std::FILE* out = std::fopen(name, "wb");
    if (!out) return false;
    char line[80];
    uint64_t written = 0;
    for (uint64_t number = 0; written < size; ++number) {
        int length = std::snprintf(line, sizeof line, "line %llu of the benchmark input text\r\n",
                                   static_cast<unsigned long long>(number));
        if (static_cast<uint64_t>(length) > size - written)
            length = static_cast<int>(size - written);
        if (std::fwrite(line, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length))
            break;
        written += static_cast<uint64_t>(length);
    }
    return std::fclose(out) == 0 && written == size;
}

int64_t fileSize(const char* name) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    return error ? -1 : static_cast<int64_t>(size);
}

void printTime(const char* what, int64_t size, int32_t result, double seconds) {
    std::printf("%s %lld bytes: result %ld, %.6f s, %.1f MiB/s\n", what,
                static_cast<long long>(size), static_cast<long>(result), seconds,
                seconds > 0 ? size / seconds / (1 << 20) : 0.0);
}

int dump(const char* name) {
    const int64_t size = fileSize(name);
    if (size < 0) {
        std::fprintf(stderr, "dumpbench: cannot open %s\n", name);
        return 1;
    }
    bench::LoadedLibrary library(BENCH_LIBRARY);
    const auto initLog = library.api.QVRXInitLog;
    const auto dumpFile = library.api.QVRXLogFileContents;
    const auto closeLog = library.api.QVRXCloseLog;

    std::remove("KelvoranLog.txt");
    initLog();
    const bench::Clock::time_point start = bench::Clock::now();
    const int32_t result = dumpFile(name);
    const double seconds = bench::secondsSince(start);
    closeLog();
    library.unload();

    printTime("dumped", size, result, seconds);
    return result == QVRX_DUMP_OK ? 0 : 1;
}

int copy(const char* name, const char* targetName) {
    const bench::FloorFile source = bench::openForReading(name);
    const bench::FloorFile target = bench::openForAppending(targetName);
    if (source == bench::kNoFloorFile || target == bench::kNoFloorFile) {
        std::fprintf(stderr, "dumpbench: cannot open %s or %s\n", name, targetName);
        return 1;
    }
    char block[4096];
    int64_t size = 0;
    bool failed = false;
    const bench::Clock::time_point start = bench::Clock::now();
    long got;
    while (!failed && (got = bench::readOnce(source, block, sizeof block)) > 0) {
        failed = !bench::appendOnce(target, block, static_cast<std::size_t>(got));
        size += got;
    }
    const double seconds = bench::secondsSince(start);
    failed = got < 0 || failed;
    bench::closeFloorFile(source);
    bench::closeFloorFile(target);
    printTime("copied", size, failed ? 1 : 0, seconds);
    return failed ? 1 : 0;
}

// The floor's one copy: the source opened, read in 4096-byte blocks each
// appended to `target`, closed.
bool copyOnce(const char* name, bench::FloorFile target) {
    const bench::FloorFile source = bench::openForReading(name);
    if (source == bench::kNoFloorFile) return false;
    char block[4096];
    bool fine = true;
    long got;
    while (fine && (got = bench::readOnce(source, block, sizeof block)) > 0)
        fine = bench::appendOnce(target, block, static_cast<std::size_t>(got));
    bench::closeFloorFile(source);
    return fine && got == 0;
}

int rate(const char* name, int count) {
    const int64_t size = fileSize(name);
    if (size < 0 || count <= 0) {
        std::fprintf(stderr, "dumpbench: cannot open %s\n", name);
        return 1;
    }
    constexpr char kFloorFile[] = "dumpbench-floor.txt";
    bench::LoadedLibrary library(BENCH_LIBRARY);
    const auto dumpFile = library.api.QVRXLogFileContents;
    std::remove("KelvoranLog.txt");
    std::remove(kFloorFile);
    library.api.QVRXInitLog();
    bench::FloorFile target = bench::openForAppending(kFloorFile);
    if (target == bench::kNoFloorFile) return 1;
    int failures = 0;
    std::vector<double> libraryRates, floorRates;
    for (int round = 0; round < bench::rounds(); ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) failures += dumpFile(name) != QVRX_DUMP_OK;
        libraryRates.push_back(count / bench::secondsSince(start));
        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) failures += !copyOnce(name, target);
        floorRates.push_back(count / bench::secondsSince(start));
        // Both files are emptied between rounds, so that they stay small.
        library.api.QVRXCloseLog();
        std::remove("KelvoranLog.txt");
        bench::closeFloorFile(target);
        std::remove(kFloorFile);
        target = bench::openForAppending(kFloorFile);
        if (target == bench::kNoFloorFile) return 1;
    }
    library.api.QVRXCloseLog();
    library.unload();
    bench::closeFloorFile(target);
    std::remove("KelvoranLog.txt");
    std::remove(kFloorFile);
    char what[64];
    std::snprintf(what, sizeof what, "file dump of %lld bytes", static_cast<long long>(size));
    bench::report(what, libraryRates, floorRates, "dumps/s");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        if (writeInput(argv[2], std::strtoull(argv[3], nullptr, 10))) return 0;
        std::fprintf(stderr, "dumpbench: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "rate") == 0) return rate(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: dumpbench make FILE SIZE | dumpbench dump FILE | dumpbench copy FILE "
                 "TARGET | dumpbench rate FILE COUNT\n");
    return 2;
}
