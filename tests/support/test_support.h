// Shared fixtures: a scratch directory per test, a scripted clock, an
// in-memory registry, and a way to swap one platform entry for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace uvx::test {

// Replaces one entry of the platform table until the end of the scope.
template <typename Entry>
class Replace {
public:
    Replace(Entry& slot, Entry fake) : slot_(slot), saved_(slot) { slot_ = fake; }
    ~Replace() { slot_ = saved_; }
    Replace(const Replace&) = delete;
    Replace& operator=(const Replace&) = delete;

private:
    Entry& slot_;
    Entry saved_;
};

// The clock tests set: `now` is what the calendar clock reads, converted to
// local time as UTC whatever the machine's time zone.
struct FakeClock {
    static int64_t now;
    static void install();
    // Seconds since 1970 of a UTC date and time.
    static int64_t at(int year, int month, int day, int hour, int minute, int second);
};

// A registry in memory that records what the log asks of it.
struct FakeRegistry {
    static std::map<std::string, std::string> values;  // "key\\value" -> bytes
    static std::string lastCreatedKey;
    static uint32_t lastAccess;
    static int openKeys;
    static int32_t createStatus;  // what RegCreateKeyExA answers
    static int32_t openStatus;    // RegOpenKeyExA
    static int32_t setStatus;     // RegSetValueExA
    static int32_t queryStatus;   // RegQueryValueExA
    static void install();
};

// Faults of the file entries, for the writes and reads that follow: each
// write or read hands the platform at most `largest` bytes (0: no limit),
// and the next calls answer with the codes queued (0: the call goes ahead)
// before the defaults take over. Counts every call.
struct FileFaults {
    struct Queue {
        uint32_t largest = 0;
        std::vector<int32_t> codes;
        int calls = 0;
    };
    static Queue writes;
    static Queue reads;
    static void install();
};

// Reads a whole file as bytes; empty when it is missing.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
bool fileExists(const std::filesystem::path& path);

// A fresh directory made the current one for the test, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// What a text-mode read followed by a text-mode write makes of a file: the
// read turns CR LF into LF and stops at 0x1A, the write turns LF into CR LF.
std::string textModeCopy(const std::string& bytes);

// The header of a log created at `startTime`, bytes as written.
std::string logHeader(const std::string& startTime);

}  // namespace uvx::test
