// Shared fixtures: a scripted clock, an in-memory registry, and a way to
// swap one platform entry for a test; files.h has the scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "files.h"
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

// The header of a log created at `startTime`, bytes as written.
std::string logHeader(const std::string& startTime);

}  // namespace uvx::test
