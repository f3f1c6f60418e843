// loadbench: loads and unloads of the library per second by the system's
// loader, beside those of a library with nothing in it (built here as the
// library is). On Windows also beside a library that only imports the
// system DLLs the library imports, and once more with those DLLs already
// held by the host, as a host that uses them holds them.
//   loadbench [--library PATH] [--count N] [--only library|floor]
#include <cstdio>
#include <initializer_list>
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

// A copy of the loader's file for `fileName` in the working directory,
// written in one piece, as an installer writes a library; empty when it
// cannot be made. The linker writes its output piece by piece, and the page
// cache then holds the file in single pages, each of which a load maps and
// an unload unmaps by itself, where a file written in one piece is held in
// large folios. The timed rows load such copies of both sides; the row "as
// linked" loads the build's own files.
std::string installedCopy(const char* fileName) {
    const std::string from = bench::loadedFile(fileName);
    std::FILE* in = from.empty() ? nullptr : std::fopen(from.c_str(), "rb");
    if (!in) return "";
    std::vector<char> bytes;
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    const bool read = !std::ferror(in);
    std::fclose(in);
    const std::string to =
        bench::inWorkingDirectory("installed-" + from.substr(from.find_last_of("/\\") + 1));
    std::FILE* out = read ? std::fopen(to.c_str(), "wb") : nullptr;
    if (!out) return "";
    std::setvbuf(out, nullptr, _IONBF, 0);  // the whole file in one write
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? to : "";
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "loadbench", 2000);
    const char* const imports = BENCH_IMPORTS_LIBRARY;  // empty where there is none
    const std::string library = installedCopy(arguments.library.c_str());
    const std::string empty = installedCopy(BENCH_EMPTY_LIBRARY);
    const std::string importing = imports[0] != '\0' ? installedCopy(imports) : "";
    // The first load of each (the files read from disk) is outside the timing.
    if (library.empty() || empty.empty() || !bench::loadAndUnload(library.c_str()) ||
        !bench::loadAndUnload(empty.c_str())) {
        std::fprintf(stderr, "loadbench: cannot copy or load %s or %s\n", arguments.library.c_str(),
                     BENCH_EMPTY_LIBRARY);
        return 2;
    }
    int status = 0;
    if (!arguments.only.empty()) {
        const std::string& loaded = arguments.only == "library" ? library : empty;
        int failed = 0;
        for (int i = 0; i < arguments.count; ++i) failed += !bench::loadAndUnload(loaded.c_str());
        std::printf("loadbench: %d loads and unloads of %s, %d failed\n", arguments.count,
                    loaded.c_str(), failed);
        status = failed == 0 ? 0 : 1;
    } else {
        std::printf("loadbench: %d loads a loop, %d rounds, library %s, floor %s (copies)\n",
                    arguments.count, bench::rounds(), arguments.library.c_str(),
                    BENCH_EMPTY_LIBRARY);
        compare("load + unload", library, empty, arguments.count);
        compare("load + unload, as linked", arguments.library, BENCH_EMPTY_LIBRARY,
                arguments.count);
        if (!importing.empty() && bench::loadAndUnload(importing.c_str()))
            compare("load + unload vs imports", library, importing, arguments.count);
        if (bench::holdSystemLibraries())
            compare("load + unload, DLLs held", library, empty, arguments.count);
    }
    for (const std::string* copy : {&library, &empty, &importing})
        if (!copy->empty()) std::remove(copy->c_str());
    return status;
}
