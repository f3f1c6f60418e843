// entrybench: log entries written per second through QVRXWriteLog, against
// the least any log must do per entry: one write of the entry's bytes at
// the end of a file opened for appending (O_APPEND natively,
// FILE_APPEND_DATA on Windows), so that an outside append is never
// overwritten. The floor writes the very bytes an entry puts in the log
// (checked after each figure). Figures: a typical host line; messages of
// 16 bytes, 256 bytes and 64 KiB; and the typical line with nine calls in
// ten dropped by the level filter, whose floor writes only the tenth. Beside
// the typical line, for reference, the same through the C library's
// streams: one fseek to the end, one fwrite and one fflush per entry. Runs
// in the current directory.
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
// A typical host line.
constexpr char kTypical[] = "Adapter 1: 10.0.2.15, gateway 10.0.2.2, DHCP enabled\n";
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

// The bytes a message becomes in the log: the entry's opening line end,
// then the message with LF turned into CR LF.
std::string entryBytes(const std::string& message) {
    std::string bytes = "\r\n";
    for (const char c : message) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// A message of `size` bytes: letters, ended by a line feed.
std::string messageOf(std::size_t size) {
    std::string message;
    for (std::size_t i = 0; i + 1 < size; ++i) message += static_cast<char>('a' + i % 26);
    return message + '\n';
}

// True when `bytes` is exactly `copies` times `entry`.
bool holdsEntries(const std::string& bytes, const std::string& entry, long copies) {
    if (bytes.size() != entry.size() * static_cast<std::size_t>(copies)) return false;
    for (std::size_t at = 0; at < bytes.size(); at += entry.size())
        if (bytes.compare(at, entry.size(), entry) != 0) return false;
    return true;
}

struct Library {
    decltype(&QVRXWriteLog) writeLog;
    decltype(&QVRXCloseLog) closeLog;
};

// One figure: `count` calls a round, of which only every `keptEvery`-th
// passes the level filter. Each figure starts with an empty log and floor
// file, so that both can be checked whole afterwards.
bool figure(const Library& library, const char* what, const std::string& message, int count,
            int keptEvery, bool withStreams) {
    const std::string entry = entryBytes(message);
    library.closeLog();
    std::remove(kLogFile);
    // The first entry reopens the log (an empty file now); the module is
    // the same as before, so no module header line is written.
    int failures = library.writeLog(2, message.c_str(), kModule, kVersion) != 0;
    std::remove(kFloorFile);
    std::remove(kStreamFile);
    const bench::FloorFile floorFile = bench::openForAppending(kFloorFile);
    std::FILE* stream = withStreams ? std::fopen(kStreamFile, "w+b") : nullptr;
    if (floorFile == bench::kNoFloorFile || (withStreams && !stream)) return false;

    const int roundCount = bench::rounds();
    std::vector<double> libraryRates, floorRates, streamRates;
    for (int round = 0; round < roundCount; ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            const int32_t level = i % keptEvery == keptEvery - 1 ? 2 : 1;  // 1 is dropped
            failures += library.writeLog(level, message.c_str(), kModule, kVersion) != 0;
        }
        libraryRates.push_back(count / bench::secondsSince(start));

        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            if (i % keptEvery == keptEvery - 1)
                failures += !bench::appendOnce(floorFile, entry.data(), entry.size());
        }
        floorRates.push_back(count / bench::secondsSince(start));

        if (!stream) continue;
        start = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            std::fseek(stream, 0, SEEK_END);
            failures += std::fwrite(entry.data(), 1, entry.size(), stream) != entry.size();
            failures += std::fflush(stream) != 0;
        }
        streamRates.push_back(count / bench::secondsSince(start));
    }
    bench::closeFloorFile(floorFile);
    if (stream) std::fclose(stream);

    // The comparison is fair only when both loops wrote the same bytes.
    const long written = static_cast<long>(count / keptEvery) * roundCount;
    const bool same = holdsEntries(readFile(kLogFile), entry, written + 1) &&
                      holdsEntries(readFile(kFloorFile), entry, written) &&
                      (!withStreams || holdsEntries(readFile(kStreamFile), entry,
                                                    static_cast<long>(count) * roundCount));
    std::remove(kFloorFile);
    std::remove(kStreamFile);
    std::printf("entrybench: %s: %d calls of %zu bytes, %d kept, %d rounds, same bytes: %s\n", what,
                count, entry.size(), count / keptEvery, roundCount, same ? "yes" : "NO");
    bench::report(what, libraryRates, floorRates, "entries/s");
    if (withStreams) bench::report("log entries vs stdio", libraryRates, streamRates, "entries/s");
    return failures == 0 && same;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "entrybench", 20000);
    const int count = arguments.count;
    bench::LoadedLibrary loaded(arguments.library);
    const Library library{loaded.api.QVRXWriteLog, loaded.api.QVRXCloseLog};

    std::remove(kLogFile);
    if (loaded.api.QVRXInitLog() != QVRX_LOG_OK) {
        std::fprintf(stderr, "entrybench: QVRXInitLog failed\n");
        return 1;
    }
    // The first entry of a module also writes the module's header line;
    // every later one is the plain entry that is timed.
    library.writeLog(2, kTypical, kModule, kVersion);

    bool fine = figure(library, "log entries", kTypical, count, 1, true);
    fine = figure(library, "log entries of 16 bytes", messageOf(16), count, 1, false) && fine;
    fine = figure(library, "log entries of 256 bytes", messageOf(256), count, 1, false) && fine;
    fine = figure(library, "log entries of 64 KiB", messageOf(65536), count / 100 + 1, 1, false) &&
           fine;
    fine = figure(library, "entries, 90 % dropped", kTypical, count * 10, 10, false) && fine;
    library.closeLog();
    loaded.unload();
    std::remove(kLogFile);
    return fine ? 0 : 1;
}
