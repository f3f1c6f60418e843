// The diagnostic log "KelvoranLog.txt": its header, entries, level filter,
// file lifetime and the registry record of its directory. This module owns
// all of the log's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace uvx {

// The five log exports.
int32_t logInit();
int32_t logWrite(int32_t level, const char* message, const char* moduleName,
                 const char* moduleVersion);
int32_t logSeekToEnd();
int32_t logSetLevel(int32_t level);
int32_t logClose();

// What the library does to the log when it is unloaded: text still held
// back is written, the file is closed (the header keeps its End Date
// placeholder), and the state goes back to its load values. `processEnding`
// says the whole process is going away: a thread that held the log's lock
// may have been ended then, so the log is left as it is if the lock is taken.
void logUnload(bool processEnding = false);

// Every call of the log family, the dump's too, holds the state lock
// (StateLock, platform.h) for its whole length, so that entries and dumps
// from several threads reach the file whole. The functions below expect it
// held.

// For writers that go to the log file themselves (the file dump): creates
// or reopens the log as an entry would. Returns 0 with `*file` set, 0 with
// `*file` kNoFile when creation is switched off, or 1.
int32_t logOpenForWriting(FileHandle* file);

// Creates the log when this process has not created it yet, and nothing
// else: a closed log stays closed. 0 when there was nothing to create, when
// creation is switched off, or when the log is open afterwards (even if its
// header or registry record failed); 1 when the log could not be created.
int32_t logCreateIfMissing();

// `text` is owed to the file: it goes out in front of the next piece that
// is written to the log (or when the log is sought, closed or unloaded),
// and stays owed until a write has taken it there. Added behind what is
// owed already; a dump's two markers at most.
void logHoldBack(const char* text, std::size_t length);
// Writes what is owed now: false when some of it is still owed.
bool logWriteHeldBack();

// Once this process has forked, or is a fork's child, another process
// writes the same file: a piece, and a dump from its begin marker to its
// end marker, is then written holding the file's lock between processes
// (platform.lockFile), so that none lands inside another. A process that
// never forked takes no such lock. Nests: only the outermost takes it.
class SharedFileLock {
public:
    explicit SharedFileLock(FileHandle file);
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

private:
    FileHandle locked_ = kNoFile;  // the file this scope locked, if it did
};
// Whether another process may be writing the log's file: after a fork.
bool logShared();

// logWrite without taking the lock.
int32_t logWriteLocked(int32_t level, const char* message, const char* moduleName,
                       const char* moduleVersion);

// Identity of the library's own entries, always written at level 2.
constexpr int32_t kOwnEntryLevel = 2;
extern const char kOwnModuleName[];
extern const char kOwnModuleVersion[];

}  // namespace uvx
