// initclosebench: QVRXInitLog and QVRXCloseLog on a log that was created and
// closed before, so that each pair reopens the recorded log for appending
// and adds its End Date line at the end, against the floor of that work:
// the raw calls that read the log's directory from its registry record,
// open the log for appending, write the 40-byte line and close it
// (bench/<target>/file_floor.cpp, appendToRecordedLog). The log must grow
// by exactly the lines both wrote. Runs in the current directory.
//   initclosebench [--library PATH] [--count N] [--only library|floor]
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "file_floor.h"
#include "ulmavexa.h"

namespace {

constexpr char kLogFile[] = "KelvoranLog.txt";
// The shape of the End Date line a close adds: 40 bytes.
constexpr char kEndDateLine[] = "End Date : Wed Jun 11 09:05:07 2008\r\n \r\n";

long long sizeOf(const char* name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    return error ? -1 : static_cast<long long>(size);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "initclosebench", 2000);
    const int count = arguments.count;
    bench::LoadedLibrary library(arguments.library);
    const auto initLog = library.api.QVRXInitLog;
    const auto closeLog = library.api.QVRXCloseLog;

    std::remove(kLogFile);
    if (initLog() != QVRX_LOG_OK || closeLog() != QVRX_CLOSE_OK) {
        std::fprintf(stderr, "initclosebench: the log cannot be created\n");
        return 1;
    }
    const long long created = sizeOf(kLogFile);
    const std::size_t lineLength = sizeof kEndDateLine - 1;
    if (!arguments.only.empty()) {
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            if (arguments.only == "library")
                failed += initLog() != QVRX_LOG_OK || closeLog() != QVRX_CLOSE_OK;
            else
                failed += !bench::appendToRecordedLog(kEndDateLine, lineLength);
        }
        library.unload();
        std::remove(kLogFile);
        std::printf("initclosebench: %d %s reopenings, %d failed\n", count, arguments.only.c_str(),
                    failed);
        return failed == 0 ? 0 : 1;
    }
    int failures = 0;
    std::vector<double> libraryRates, floorRates;
    for (int round = 0; round < bench::rounds(); ++round) {
        bench::Clock::time_point start = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            failures += initLog() != QVRX_LOG_OK;
            failures += closeLog() != QVRX_CLOSE_OK;
        }
        libraryRates.push_back(count / bench::secondsSince(start));
        start = bench::Clock::now();
        for (int i = 0; i < count; ++i)
            failures += !bench::appendToRecordedLog(kEndDateLine, lineLength);
        floorRates.push_back(count / bench::secondsSince(start));
    }
    library.unload();
    const long long grown = sizeOf(kLogFile) - created;
    const bool same = grown == 2LL * count * bench::rounds() * static_cast<long long>(lineLength);
    std::remove(kLogFile);
    std::printf("initclosebench: %d reopenings a round, %d rounds, same bytes: %s\n", count,
                bench::rounds(), same ? "yes" : "NO");
    bench::report("init + close, reopening", libraryRates, floorRates, "pairs/s");
    return failures == 0 && same ? 0 : 1;
}
