// Ctrl-C and Ctrl-Break through the console's control handler, and the
// current directory, files, the log's record and the echo's status through
// Win32 calls.
#include <winsock2.h>

#include <windows.h>

// IP Helper's declarations, which the ICMP ones need first.
#include <iphlpapi.h>

#include <icmpapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "system_message.h"
#include "target.h"

namespace qvrxdiag::target {

namespace {

// A count and not a flag, because the handler must tell the first press from the second. Atomic,
// as the handler's thread writes it while the main thread reads it.
std::atomic<int> interrupts{0};
// Set before each step, read by the handler's thread.
std::mutex noteLock;
// Read and written only with noteLock held.
std::string note;

// Writes to the handle directly and so needs no lock of a C runtime stream, which the interrupted
// main thread could be holding. A failed write is ignored, as there is nowhere left to report it.
void writeError(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Runs on a thread of its own, while the main thread may be inside a call.
BOOL WINAPI onControl(DWORD event) {
    // FALSE hands closing, logoff and shutdown events on to the next handler, by default the one
    // that ends the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // fetch_add returns the count before the press: the first sees 0 and goes on, the second sees
    // 1 and ends the process without closing the log. 130 is also what exitStatus returns for an
    // interrupted run.
    if (interrupts.fetch_add(1) > 0) ExitProcess(130);
    std::string waiting;
    {
        // Held for the copy alone, so a slow console never keeps setWaitNote, and with it the main
        // thread, waiting.
        const std::lock_guard<std::mutex> hold(noteLock);
        waiting = note;
    }
    writeError(
        "\nqvrxdiag: interrupted; " +
        (waiting.empty() ? "" : "waiting for the call in progress (" + waiting + "), then ") +
        "closing the log (Ctrl-C again to stop at once)\n");
    // TRUE keeps the process alive. Nothing is stopped here: the main thread has to ask
    // interrupted() between its calls.
    return TRUE;
}

}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(onControl, TRUE); }

bool interrupted() { return interrupts.load() != 0; }

// Leaves the count as one press would, so the next Ctrl-C ends the process at once.
void markInterrupted() { interrupts.store(1); }

// An empty text takes the "waiting for the call in progress" clause out of the handler's message.
void setWaitNote(const std::string& text) {
    const std::lock_guard<std::mutex> hold(noteLock);
    note = text;
}

// Holds for the whole process: relative names used afterwards, createProblem's among them, resolve
// against the new directory. The reason is set only on failure.
bool changeDirectory(const std::string& directory, std::string* reason) {
    if (SetCurrentDirectoryA(directory.c_str())) return true;
    *reason = systemMessage(GetLastError());
    return false;
}

std::string currentDirectory() {
    char directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // A buffer that is too small yields the size needed, not 0, so both ends are checked.
    // "C:\logs" gives 7; a path that does not fit falls back to ".".
    return length > 0 && length < sizeof directory ? std::string(directory, length) : ".";
}

// Tries a real creation in the current directory, since that answers for permissions and a
// read-only medium alike. Empty means a file can be made; otherwise the text is the system's
// reason.
std::string createProblem() {
    const std::string name = ".qvrxdiag-write-check-" + std::to_string(GetCurrentProcessId());
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
    // Closing the only handle also deletes the file, through FILE_FLAG_DELETE_ON_CLOSE.
    CloseHandle(file);
    return "";
}

// Works on the text and the current directory, so the file need not exist. On failure or an
// overlong result the path comes back as given.
std::string absolutePath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

// Writes a new file beside the target and renames it over the target at the end, so a failed write
// leaves the old contents in place. For "out\run.prom" and process 4242 the first name tried is
// "out\.run.prom.4242-0.part".
bool replaceFile(const std::string& path, const std::string& bytes, std::string* reason) {
    const size_t separator = path.find_last_of("\\/");
    // Keeps the separator, and stays empty for a bare name. The partial file then shares the
    // target's directory and volume, and the move is a plain rename.
    const std::string directory =
        separator == std::string::npos ? "" : path.substr(0, separator + 1);
    const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
    // A name that does not end like FILE, so that a collector reading
    // "*.prom" never takes it. WriteFile writes the bytes as they are: LF
    // line ends stay LF, as the format asks.
    std::string partial;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    // CREATE_NEW never opens a file that is already there. Only a taken name leads to another try,
    // up to 100; any other error would meet the next name too.
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        partial = directory;
        partial.append(".").append(base).append(".").append(std::to_string(GetCurrentProcessId()));
        partial.append("-").append(std::to_string(attempt)).append(".part");
        file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS) break;
    }
    // No file was made, so there is none to delete.
    if (file == INVALID_HANDLE_VALUE) {
        *reason = systemMessage(error);
        return false;
    }
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes sets no error code, so one is supplied for it.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        error = GetLastError();
    else if (written != bytes.size())
        error = ERROR_WRITE_FAULT;
    // Must come before the move, as the handle was opened without sharing. Its error counts only
    // if the write had none, so the first cause is the one reported.
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        // The code is already saved in error, so this call may overwrite GetLastError's value.
        DeleteFileA(partial.c_str());
        *reason = systemMessage(error);
        return false;
    }
    return true;
}

// Returns the directory, or nothing with *problem filled in; problem must not be null.
std::optional<std::string> recordedLogDirectory(std::string* problem) {
    const char kKey[] = "SOFTWARE\\Tovrine\\Log";
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS) {
        *problem = "no record: the key HKEY_CURRENT_USER\\" + std::string(kKey) + ": " +
                   systemMessage(static_cast<DWORD>(opened));
        return std::nullopt;
    }
    char record[101] = {};
    // One less than the buffer, so the last byte stays zero whatever is stored. A longer value
    // makes the query fail and is reported as a problem.
    DWORD size = 100;
    const LONG read = RegQueryValueExA(key, "LogFileName", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(record), &size);
    // Closed before the result is looked at, so both ways out release the key.
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) {
        *problem = "no record: the value LogFileName of HKEY_CURRENT_USER\\" + std::string(kKey) +
                   ": " + systemMessage(static_cast<DWORD>(read));
        return std::nullopt;
    }
    // The registry may hold a string with or without its closing zero. "C:\logs" stored with one
    // has size 8, and strnlen cuts it to 7.
    return std::string(record, strnlen(record, size));
}

// Sends an echo of its own and names the ICMP error it meets. Empty covers the rest: no dotted
// address, no handle, a timeout, a normal reply or a status without a case.
std::string echoErrorStatus(const std::string& address) {
    const unsigned long destination = inet_addr(address.c_str());
    if (destination == INADDR_NONE) return "";
    const HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) return "";
    char request[8] = {};
    // Room for the reply, the 8 request bytes echoed back and 8 bytes of an ICMP error, with 64 to
    // spare.
    char reply[sizeof(ICMP_ECHO_REPLY) + sizeof request + 8 + 64];
    std::string status;
    // The reply's status tells the error; no reply at all tells nothing.
    if (IcmpSendEcho(icmp, destination, request, sizeof request, nullptr, reply, sizeof reply,
                     1000) != 0 ||
        GetLastError() != IP_REQ_TIMED_OUT) {
        // Copied out because a char array need not be aligned for the structure.
        ICMP_ECHO_REPLY first;
        std::memcpy(&first, reply, sizeof first);
        switch (first.Status) {
            case IP_DEST_NET_UNREACHABLE:
                status = "network unreachable";
                break;
            case IP_DEST_HOST_UNREACHABLE:
                status = "host unreachable";
                break;
            case IP_DEST_PROT_UNREACHABLE:
                status = "protocol unreachable";
                break;
            case IP_DEST_PORT_UNREACHABLE:
                status = "port unreachable";
                break;
            case IP_TTL_EXPIRED_TRANSIT:
                status = "time exceeded";
                break;
        }
    }
    IcmpCloseHandle(icmp);
    return status;
}

}  // namespace qvrxdiag::target
