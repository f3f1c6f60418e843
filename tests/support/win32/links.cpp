// Links and FIFOs for the tests: under Wine a Unix symbolic link or FIFO,
// made by the Unix program ln or mkfifo, which Wine starts as it starts a
// Windows program (Wine's CreateSymbolicLinkA makes nothing). Windows has
// no /bin/ln: there the tests that need one are skipped.
#include <windows.h>

#include "files.h"

namespace uvx::test {
namespace {

// Starts a program; its handle cannot be waited on when Wine runs a Unix
// program, so the caller waits for what the program makes.
bool startProgram(std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A directory entry of that name, whatever it is (a dangling link too).
bool entryExists(const std::string& name) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

}  // namespace

bool canMakeLinks() { return startProgram("/bin/true"); }

namespace {

// Runs a Unix program that makes `name`, and waits for it to be there.
bool makeWith(const std::string& line, const std::string& name) {
    if (entryExists(name) || !startProgram(line)) return false;
    for (int waited = 0; waited < 10000; waited += 10) {  // bounded: it takes milliseconds
        if (entryExists(name)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

bool makeLink(const std::string& target, const std::string& link) {
    std::string unixTarget = target;
    for (char& c : unixTarget)
        if (c == '\\') c = '/';
    return makeWith("/bin/ln -s " + unixTarget + " " + link, link);
}

bool makeFifo(const std::string& name) { return makeWith("/usr/bin/mkfifo " + name, name); }

bool removeMade(const std::string& name) {
    if (!entryExists(name) || !startProgram("/bin/rm -f " + name)) return false;
    for (int waited = 0; waited < 10000; waited += 10) {
        if (!entryExists(name)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace uvx::test
