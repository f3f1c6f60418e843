// Ctrl-C and Ctrl-Break through the console's control handler, and the
// current directory through Win32 calls.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "system_message.h"
#include "target.h"

namespace qvrxdiag::target {

const bool kSlashHelp = true;

namespace {

// Counts presses instead of holding a flag, because the handler treats the first and second
// differently. Atomic, since the handler's thread and the main thread both touch it.
std::atomic<int> interrupts{0};
// Set before each step, read by the handler's thread.
std::mutex noteLock;
std::string note;

// Goes straight to the error handle, so the handler's thread never waits on a stdio lock the main
// thread may hold.
void writeError(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Runs on a thread of its own, while the main thread may be inside a call.
BOOL WINAPI onControl(DWORD event) {
    // FALSE passes other events, such as closing the console window, on to the next handler and in
    // the end to the system's default.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // fetch_add returns the count before this press: the first sees 0 and goes on, the second sees
    // 1 and ends the process at once with 130, the shell convention of 128 plus SIGINT's 2.
    if (interrupts.fetch_add(1) > 0) ExitProcess(130);
    std::string waiting;
    {
        // The lock covers the copy alone, so a slow console write cannot hold up setWaitNote on
        // the main thread.
        const std::lock_guard<std::mutex> hold(noteLock);
        waiting = note;
    }
    writeError(
        "\nqvrxdiag: interrupted; " +
        (waiting.empty() ? "" : "waiting for the call in progress (" + waiting + "), then ") +
        "closing the log (Ctrl-C again to stop at once)\n");
    // TRUE keeps the default handler from ending the process; stopping is then left to code that
    // polls interrupted().
    return TRUE;
}

}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(onControl, TRUE); }

bool interrupted() { return interrupts.load() != 0; }

// Leaves the count as one press would, so the next real Ctrl-C exits at once.
void markInterrupted() { interrupts.store(1); }

// An empty text makes the handler leave out the part about a call in progress.
void setWaitNote(const std::string& text) {
    const std::lock_guard<std::mutex> hold(noteLock);
    note = text;
}

// The current directory belongs to the whole process, so this also moves where createProblem and
// relative paths resolve.
bool changeDirectory(const std::string& directory, std::string* reason) {
    if (SetCurrentDirectoryA(directory.c_str())) return true;
    *reason = systemMessage(GetLastError());
    return false;
}

std::string currentDirectory() {
    char directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // When the buffer is too small the call returns the size it needs, not 0, so both ends of the
    // range are checked.
    return length > 0 && length < sizeof directory ? std::string(directory, length) : ".";
}

// Tests by really creating a file in the current directory; an empty result means it worked.
// CREATE_NEW never opens an existing file, and closing the handle deletes the new one.
std::string createProblem() {
    const std::string name = ".qvrxdiag-write-check-" + std::to_string(GetCurrentProcessId());
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
    CloseHandle(file);
    return "";
}

}  // namespace qvrxdiag::target
