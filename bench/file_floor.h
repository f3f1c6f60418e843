// The floors' file calls: the system's own, one file per target
// (posix/, win32/), never the library's seam.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

using FloorFile = intptr_t;  // a descriptor, or a file handle
constexpr FloorFile kNoFloorFile = -1;

// Opens for appending, created when missing: O_APPEND natively,
// FILE_APPEND_DATA on Windows, so every write lands at the end of the file.
FloorFile openForAppending(const char* name);
FloorFile openForReading(const char* name);
// One write call; true when all of it was written.
bool appendOnce(FloorFile file, const char* bytes, std::size_t length);
// One read call: the bytes read, 0 at the end, -1 on an error.
long readOnce(FloorFile file, char* buffer, std::size_t size);
void closeFloorFile(FloorFile file);

// The raw calls a reopening of the log and its close need: the directory
// read from the log's registry record (natively open, read and close of the
// Linux stand-in's value file; RegOpenKeyExA, RegQueryValueExA and
// RegCloseKey on Windows), then that directory's KelvoranLog.txt opened
// for appending, `bytes` written in one call, and closed. False when a
// call failed.
bool appendToRecordedLog(const char* bytes, std::size_t length);

}  // namespace bench
