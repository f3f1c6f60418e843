// The diagnostic log "KelvoranLog.txt": its header, entries, level filter,
// stream lifetime and the registry record of its directory. This module owns
// all of the log's state.
#pragma once

#include <cstdint>
#include <cstdio>

namespace uvx {

// The five log exports.
int32_t logInit();
int32_t logWrite(int32_t level, const char* message, const char* moduleName,
                 const char* moduleVersion);
int32_t logSeekToEnd();
int32_t logSetLevel(int32_t level);
int32_t logClose();

// What the library does to the log when it is unloaded: a stream still open
// is flushed and closed (the header keeps its End Date placeholder), and the
// state goes back to its load values. `processEnding` says the whole process
// is going away, when the C runtime may already have closed its streams.
void logUnload(bool processEnding = false);

// For writers that go through the log stream themselves (the file dump):
// creates or reopens the log as an entry would. Returns 0 with `*stream` set,
// 0 with `*stream` null when creation is switched off, or 1.
int32_t logOpenForWriting(std::FILE** stream);

// Creates the log when this process has not created it yet, and nothing
// else: a closed log stays closed. 0 when there was nothing to create, when
// creation is switched off, or when a log stream is open afterwards (even if
// its header or registry record failed); 1 when the log could not be created.
int32_t logCreateIfMissing();

// Writes out what the open log stream still holds; nothing without a stream.
void logFlush();

// Identity of the library's own entries, always written at level 2.
constexpr int32_t kOwnEntryLevel = 2;
extern const char kOwnModuleName[];
extern const char kOwnModuleVersion[];

}  // namespace uvx
