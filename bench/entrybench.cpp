// entrybench: log entries written per second through QVRXWriteLog, against
// the least any log must do per entry: one write of the entry's bytes at
// the end of a file opened for appending (O_APPEND natively,
// FILE_APPEND_DATA on Windows), so that an outside append is never
// overwritten. The floor writes the very bytes an entry puts in the log
// (checked after the run). Beside it, for reference, the same through the
// C library's streams: one fseek to the end, one fwrite and one fflush per
// entry. Runs in the current directory.
//   entrybench [--library PATH] [--count N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "file_floor.h"
#include "ulmavexa.h"

namespace {

constexpr char kLogFile[] = "KelvoranLog.txt";
constexpr char kFloorFile[] = "entrybench-floor.txt";
constexpr char kStreamFile[] = "entrybench-stdio.txt";
// A typical host line, and the bytes it becomes in the log: the entry's
// opening line end, then the message with LF turned into CR LF.
constexpr char kMessage[] = "Adapter 1: 10.0.2.15, gateway 10.0.2.2, DHCP enabled\n";
constexpr char kEntryBytes[] = "\r\nAdapter 1: 10.0.2.15, gateway 10.0.2.2, DHCP enabled\r\n";
constexpr char kModule[] = "EntryBench";
constexpr char kVersion[] = "1.0";

std::string readFile(const char* name) {
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return bytes;
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

// True when `bytes` ends with `copies` entries (and, with `exact`, holds
// nothing else).
bool holdsEntries(const std::string& bytes, long copies, bool exact) {
    const std::size_t entry = sizeof kEntryBytes - 1;
    const std::size_t total = entry * static_cast<std::size_t>(copies);
    if (bytes.size() < total || (exact && bytes.size() != total)) return false;
    for (std::size_t at = bytes.size() - total; at < bytes.size(); at += entry)
        if (bytes.compare(at, entry, kEntryBytes) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "entrybench", 20000);
    const std::string libraryName = arguments.library;
    const int count = arguments.count;
    bench::LoadedLibrary library(libraryName);
    const auto initLog = library.api.QVRXInitLog;
    const auto writeLog = library.api.QVRXWriteLog;
    const auto closeLog = library.api.QVRXCloseLog;

    std::remove(kLogFile);
    if (initLog() != QVRX_LOG_OK) {
        std::fprintf(stderr, "entrybench: QVRXInitLog failed\n");
        return 1;
    }
    // The first entry of a module also writes the module's header line;
    // every later one is the plain entry that is timed.
    writeLog(2, kMessage, kModule, kVersion);
    std::remove(kFloorFile);
    std::remove(kStreamFile);
    const bench::FloorFile floorFile = bench::openForAppending(kFloorFile);
    std::FILE* stream = std::fopen(kStreamFile, "w+b");
    if (floorFile == bench::kNoFloorFile || !stream) return 1;
    const std::size_t entryLength = sizeof kEntryBytes - 1;

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates, streamRates;
    int failures = 0;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) failures += writeLog(2, kMessage, kModule, kVersion) != 0;
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i)
            failures += !bench::appendOnce(floorFile, kEntryBytes, entryLength);
        floorRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            std::fseek(stream, 0, SEEK_END);
            failures += std::fwrite(kEntryBytes, 1, entryLength, stream) != entryLength;
            failures += std::fflush(stream) != 0;
        }
        streamRates.push_back(count / bench::secondsSince(start));
    }
    bench::closeFloorFile(floorFile);
    std::fclose(stream);
    closeLog();
    library.unload();

    // The comparison is fair only when both loops wrote the same bytes.
    const long written = static_cast<long>(count) * roundCount;
    const bool same = holdsEntries(readFile(kLogFile), written + 1, false) &&
                      holdsEntries(readFile(kFloorFile), written, true) &&
                      holdsEntries(readFile(kStreamFile), written, true);
    std::remove(kFloorFile);
    std::remove(kStreamFile);
    std::printf("entrybench: %d entries of %zu bytes, %d rounds, same bytes: %s\n", count,
                entryLength, roundCount, same ? "yes" : "NO");
    bench::report("log entries", libraryRates, floorRates, "entries/s");
    bench::report("log entries vs stdio", libraryRates, streamRates, "entries/s");
    return failures == 0 && same ? 0 : 1;
}
