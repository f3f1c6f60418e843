// dumpbench: what one QVRXLogFileContents call costs for a file of a given
// size. Loads the library by file name as a host does, writes a text file of
// SIZE bytes (CR LF lines) into the current directory, dumps it into a fresh
// log and prints the call's wall time. Peak memory is measured from outside
// (scripts/bench-dump runs this under /usr/bin/time).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "ulmavexa.h"

namespace {

constexpr char kInput[] = "dumpbench-input.txt";

// Written through a small buffer, so the program's own memory stays flat.
bool writeInput(uint64_t size) {
    std::FILE* out = std::fopen(kInput, "wb");
    if (!out) return false;
    char line[80];
    uint64_t written = 0;
    for (uint64_t number = 0; written < size; ++number) {
        int length = std::snprintf(line, sizeof line, "line %llu of the benchmark input text\r\n",
                                   static_cast<unsigned long long>(number));
        if (static_cast<uint64_t>(length) > size - written) length = static_cast<int>(size - written);
        if (std::fwrite(line, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length))
            break;
        written += static_cast<uint64_t>(length);
    }
    return std::fclose(out) == 0 && written == size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dumpbench SIZE-IN-BYTES\n");
        return 2;
    }
    const uint64_t size = std::strtoull(argv[1], nullptr, 10);
    if (!writeInput(size)) {
        std::fprintf(stderr, "dumpbench: cannot write %s\n", kInput);
        return 1;
    }
    const uvx::LibraryHandle library = uvx::platform.LoadLibraryA(DUMPBENCH_LIBRARY);
    if (!library) {
        std::fprintf(stderr, "dumpbench: cannot load %s\n", DUMPBENCH_LIBRARY);
        return 1;
    }
    auto initLog = reinterpret_cast<decltype(&QVRXInitLog)>(
        uvx::platform.GetProcAddress(library, "QVRXInitLog"));
    auto dump = reinterpret_cast<decltype(&QVRXLogFileContents)>(
        uvx::platform.GetProcAddress(library, "QVRXLogFileContents"));
    auto closeLog = reinterpret_cast<decltype(&QVRXCloseLog)>(
        uvx::platform.GetProcAddress(library, "QVRXCloseLog"));
    if (!initLog || !dump || !closeLog) return 1;

    initLog();
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = dump(kInput);
    const auto end = std::chrono::steady_clock::now();
    closeLog();
    uvx::platform.FreeLibrary(library);
    std::remove(kInput);

    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("dumped %llu bytes: result %ld, %.6f s, %.1f MiB/s\n",
                static_cast<unsigned long long>(size), static_cast<long>(result), seconds,
                seconds > 0 ? size / seconds / (1 << 20) : 0.0);
    return result == 0 ? 0 : 1;
}
