// What qvrxdiag needs of the system beside the library: Ctrl-C, the current
// directory, a file replaced at once. One file per target (posix/target.cpp,
// win32/target.cpp).
#pragma once

#include <optional>
#include <string>

namespace qvrxdiag::target {

// Ctrl-C (and Ctrl-Break on Windows). The first one marks the run as
// interrupted and prints at once what the run still waits for (the call in
// progress cannot be cut short: the library is called from one thread at a
// time); the second ends qvrxdiag at once with status 130.
void watchInterrupts();
bool interrupted();
void markInterrupted();  // Ctrl-C reached a command the library ran instead
// What the first Ctrl-C says the run waits for: "echo 127.0.0.1, up to 5 s".
void setWaitNote(const std::string& note);

bool changeDirectory(const std::string& directory, std::string* reason);
std::string currentDirectory();
// Why no file may be created in the current directory, in the system's
// words; empty when one may. Tries it: permissions alone do not tell
// (read-only file systems, root, access lists).
std::string createProblem();

// `path` made absolute against the current directory, so that it names
// the same file after a change of directory.
std::string absolutePath(const std::string& path);
// Makes `path` hold `bytes`, exactly (no line-end translation), at once: a
// new file of a unique name in its directory, written and renamed over
// `path`, so that a reader sees the old file or the new one, never a part.
// It is not flushed to disk: the next run writes it anew, and flushing
// would cost a short run a twentieth of its time. On failure nothing is
// left behind, `path` is as it was and `reason` holds the system's words.
bool replaceFile(const std::string& path, const std::string& bytes, std::string* reason);

// The directory the library's log creation recorded for the current user
// (the registry value HKCU\SOFTWARE\Tovrine\Log\LogFileName on Windows,
// its stand-in file on Linux), up to its first zero byte; nothing, with
// `problem` saying why, when there is no record to read.
std::optional<std::string> recordedLogDirectory(std::string* problem);

// What an echo request of qvrxdiag's own to `address` (dotted IPv4) hears
// back when it is refused: "host unreachable", "port unreachable", ...; empty
// when no error comes back within a second or the system tells none.
std::string echoErrorStatus(const std::string& address);

}  // namespace qvrxdiag::target
