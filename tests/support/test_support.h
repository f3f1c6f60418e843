// Shared fixtures: a scripted clock, an in-memory registry, the one way to
// swap platform entries for fakes, and the texts the log's tests expect;
// files.h has the files and the scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "log/log.h"
#include "platform/platform.h"

namespace uvx::test {

template <typename T>
struct NotDeduced {
    using type = T;
};

// Replaces one entry of the platform table until the end of the scope. Every
// fake goes in this way: alone, `Replace name(platform.entry, fake);`, or as
// members of a fake that stands in for several entries. The fake may be a
// lambda without captures.
template <typename Entry>
class Replace {
public:
    Replace(Entry& slot, typename NotDeduced<Entry>::type fake) : slot_(slot), saved_(slot) {
        slot_ = fake;
    }
    ~Replace() { slot_ = saved_; }
    Replace(const Replace&) = delete;
    Replace& operator=(const Replace&) = delete;

private:
    Entry& slot_;
    Entry saved_;
};

// The time text of the moment the fake clock starts at.
constexpr char kStart[] = "Wed Jun 11 09:05:07 2008";

// The clock tests set, while one lives: `now` is what the calendar clock
// reads, kStart's moment at first, converted to local time as UTC whatever
// the machine's time zone.
class FakeClock {
public:
    FakeClock();
    static int64_t now;
    // Seconds since 1970 of a UTC date and time.
    static int64_t at(int year, int month, int day, int hour, int minute, int second);

private:
    Replace<decltype(Platform::time)> time_;
    Replace<decltype(Platform::localTime)> localTime_;
};

// A registry in memory that records what the log asks of it, empty and
// answering every call with success when it is made.
class FakeRegistry {
public:
    FakeRegistry();
    static std::map<std::string, std::string> values;  // "key\\value" -> bytes
    static std::string lastCreatedKey;
    static uint32_t lastAccess;
    static int openKeys;
    static int32_t createStatus;  // what createUserKey answers
    static int32_t openStatus;    // openUserKey
    static int32_t setStatus;     // RegSetValueExA
    static int32_t queryStatus;   // RegQueryValueExA

private:
    Replace<decltype(Platform::createUserKey)> create_;
    Replace<decltype(Platform::openUserKey)> open_;
    Replace<decltype(Platform::RegSetValueExA)> set_;
    Replace<decltype(Platform::RegQueryValueExA)> query_;
    Replace<decltype(Platform::RegCloseKey)> close_;
};

// Faults of the file entries while one lives, for the writes and reads that
// follow: each write or read hands the platform at most `largest` bytes (0:
// no limit), and the next calls answer with the codes queued (0: the call
// goes ahead; kReportsMore: it goes ahead and reports one byte more than it
// was asked for) before the defaults take over. Counts every call.
class FileFaults {
public:
    static constexpr int32_t kReportsMore = INT32_MIN;
    struct Queue {
        uint32_t largest = 0;
        std::vector<int32_t> codes;
        int calls = 0;
    };
    FileFaults();
    static Queue writes;  // writeFile and writeFileAt
    static Queue reads;   // readFile

private:
    Replace<decltype(Platform::writeFile)> write_;
    Replace<decltype(Platform::writeFileAt)> writeAt_;
    Replace<decltype(Platform::readFile)> read_;
};

// Writes out what the log still owes its file (a dump's end marker), as the
// next piece would: what a test compares then is the whole dump.
inline void logFlush() {
    const StateLock lock;
    logWriteHeldBack();
}

// The log's directory record as the platform's registry holds it, all its
// bytes; empty when there is none or it is no text value.
std::string readRecord();

// The header of a log created at `startTime`, bytes as written.
std::string logHeader(const std::string& startTime);

// The module header line an entry of a new module starts with, as written.
std::string moduleLine(const std::string& name, const std::string& version,
                       const std::string& timeText);

// What the file dump puts around the copied text.
constexpr char kDumpBegin[] = "--- File dump begins ---";
constexpr char kDumpEnd[] = "---- File dump ends ----";
std::string dumped(const std::string& copiedText);

}  // namespace uvx::test
