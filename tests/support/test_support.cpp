/*
 * Fakes for the clock, the registry and the file calls, and the exact texts log tests compare
 * against. Each fixture's constructor swaps its functions into the platform table through Replace
 * members, whose destructors put the old entries back. The fakes are plain functions that get no
 * fixture object, so the state tests script and inspect is static; the constructors reset it, and
 * scripting has to come after construction. Clock and registry stay in memory, while file calls
 * that no queued error stops go on to the platform defaults.
 */
#include "test_support.h"

namespace uvx::test {

// --- Clock -----------------------------------------------------------------------

int64_t FakeClock::now = 0;

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int month, int day) {
    // January and February count as the end of the previous year, so a leap day comes last and
    // shifts no month's offset.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // The first term is the days before the month, counted from March: for 11 June 2008 the month
    // is 3, (153 * 3 + 2) / 5 is 92 (31 + 30 + 31), and dayOfYear is 102.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01; 11 June 2008 gives 730485 + 3024 - 719468 = 14041.
    return era * 146097 + dayOfEra - 719468;
}

bool utcLocalTime(int64_t seconds, CalendarTime* out) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest: -1 becomes day
    // -1 with 86399 seconds, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Inverse of daysFromCivil.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days passed so far, so that a leap year's last day stays in it: dayOfEra
    // 1460 gives 1459 / 365 = 3, not 4.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    out->year = static_cast<int>(year);
    out->month = month - 1;
    out->day = day;
    // days % 7 lies between -6 and 6, so adding 11 keeps it positive; day 14041 gives (6 + 11) % 7
    // = 3, Wednesday with Sunday as 0.
    out->weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>(rest / 60 % 60);
    out->second = static_cast<int>(rest % 60);
    return true;
}

int64_t fakeTime() { return FakeClock::now; }

}  // namespace

FakeClock::FakeClock()
    : time_(platform.time, fakeTime), localTime_(platform.localTime, utcLocalTime) {
    now = at(2008, 6, 11, 9, 5, 7);  // kStart
}

int64_t FakeClock::at(int year, int month, int day, int hour, int minute, int second) {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// --- Registry ----------------------------------------------------------------------

std::map<std::string, std::string> FakeRegistry::values;
std::string FakeRegistry::lastCreatedKey;
uint32_t FakeRegistry::lastAccess = 0;
int FakeRegistry::openKeys = 0;
int32_t FakeRegistry::createStatus = kRegOk;
int32_t FakeRegistry::openStatus = kRegOk;
int32_t FakeRegistry::setStatus = kRegOk;
int32_t FakeRegistry::queryStatus = kRegOk;

namespace {

struct FakeKey {
    std::string name;
};

int32_t fakeCreateKey(const char* subKey, uint32_t access, RegKey* key) {
    // Recorded ahead of the status check, so a refused create still shows what was asked for.
    FakeRegistry::lastCreatedKey = subKey;
    FakeRegistry::lastAccess = access;
    if (FakeRegistry::createStatus != kRegOk) return FakeRegistry::createStatus;
    *key = new FakeKey{subKey};
    ++FakeRegistry::openKeys;
    return kRegOk;
}

int32_t fakeOpenKey(const char* subKey, uint32_t, RegKey* key) {
    // Opens any name, created or not; a key without values shows only when the query answers
    // kRegNotFound.
    if (FakeRegistry::openStatus != kRegOk) return FakeRegistry::openStatus;
    *key = new FakeKey{subKey};
    ++FakeRegistry::openKeys;
    return kRegOk;
}

int32_t fakeSetValue(RegKey key, const char* valueName, uint32_t type, const uint8_t* data,
                     uint32_t size) {
    if (FakeRegistry::setStatus != kRegOk) return FakeRegistry::setStatus;
    EXPECT_EQ(type, kRegSz);
    FakeRegistry::values[static_cast<FakeKey*>(key)->name + "\\" + valueName] =
        std::string(reinterpret_cast<const char*>(data), size);
    return kRegOk;
}

int32_t fakeQueryValue(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                       uint32_t* size) {
    if (FakeRegistry::queryStatus != kRegOk) return FakeRegistry::queryStatus;
    auto found = FakeRegistry::values.find(static_cast<FakeKey*>(key)->name + "\\" + valueName);
    if (found == FakeRegistry::values.end()) return kRegNotFound;
    if (type) *type = kRegSz;
    // Read before *size is overwritten with the full length: 12 stored bytes and room for 10 give
    // kRegMoreData, *size 12 and data untouched.
    const uint32_t capacity = *size;
    *size = static_cast<uint32_t>(found->second.size());
    if (found->second.size() > capacity) return kRegMoreData;
    found->second.copy(reinterpret_cast<char*>(data), found->second.size());
    return kRegOk;
}

int32_t fakeCloseKey(RegKey key) {
    delete static_cast<FakeKey*>(key);
    --FakeRegistry::openKeys;
    return kRegOk;
}

}  // namespace

FakeRegistry::FakeRegistry()
    : create_(platform.createUserKey, fakeCreateKey),
      open_(platform.openUserKey, fakeOpenKey),
      set_(platform.RegSetValueExA, fakeSetValue),
      query_(platform.RegQueryValueExA, fakeQueryValue),
      close_(platform.RegCloseKey, fakeCloseKey) {
    values.clear();
    lastCreatedKey.clear();
    lastAccess = 0;
    openKeys = 0;
    createStatus = openStatus = setStatus = queryStatus = kRegOk;
}

// --- File faults -------------------------------------------------------------------

FileFaults::Queue FileFaults::writes;
FileFaults::Queue FileFaults::reads;

namespace {

// The next queued code, or 0; the size to hand on.
int32_t nextFault(FileFaults::Queue* queue, uint32_t* size) {
    ++queue->calls;
    if (queue->largest != 0 && *size > queue->largest) *size = queue->largest;
    if (queue->codes.empty()) return 0;
    const int32_t code = queue->codes.front();
    queue->codes.erase(queue->codes.begin());
    return code;
}

// The call made, or the queued code instead of it.
template <typename Call>
int32_t faultyCall(FileFaults::Queue* queue, uint32_t size, uint32_t* count, Call call) {
    const int32_t code = nextFault(queue, &size);
    // A queued error returns without touching the file or *count.
    if (code != 0 && code != FileFaults::kReportsMore) return code;
    const int32_t error = call(size);
    // size is already cut to the limit here: 100 bytes with largest 8 go out as 8 and are reported
    // as 9.
    if (error == 0 && code == FileFaults::kReportsMore) *count = size + 1;
    return error;
}

int32_t faultyWrite(FileHandle file, const char* data, uint32_t size, uint32_t* written) {
    return faultyCall(&FileFaults::writes, size, written, [&](uint32_t allowed) {
        // Goes to the defaults because platform.writeFile is this very function while the fixture
        // lives; calling that would recurse.
        return platformDefaults().writeFile(file, data, allowed, written);
    });
}

int32_t faultyWriteAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                      uint32_t* written) {
    return faultyCall(&FileFaults::writes, size, written, [&](uint32_t allowed) {
        return platformDefaults().writeFileAt(file, offset, data, allowed, written);
    });
}

int32_t faultyRead(FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
    return faultyCall(&FileFaults::reads, size, got, [&](uint32_t allowed) {
        return platformDefaults().readFile(file, buffer, allowed, got);
    });
}

}  // namespace

FileFaults::FileFaults()
    : write_(platform.writeFile, faultyWrite),
      writeAt_(platform.writeFileAt, faultyWriteAt),
      read_(platform.readFile, faultyRead) {
    writes = Queue{};
    reads = Queue{};
}

std::string readRecord() {
    RegKey key = nullptr;
    if (platform.openUserKey("SOFTWARE\\Tovrine\\Log", kKeyQueryValue, &key) != kRegOk) return "";
    uint8_t data[200] = {};
    uint32_t size = sizeof data;
    uint32_t type = 0;
    const int32_t status = platform.RegQueryValueExA(key, "LogFileName", &type, data, &size);
    // Closed before the status is judged, so a failed query leaves no key open.
    platform.RegCloseKey(key);
    if (status != kRegOk || type != kRegSz) return "";
    return std::string(reinterpret_cast<char*>(data), size);
}

std::string moduleLine(const std::string& name, const std::string& version,
                       const std::string& timeText) {
    return "\r\n" + name + " " + version + " " + timeText + "\r\n\r\n";
}

std::string dumped(const std::string& copiedText) { return kDumpBegin + copiedText + kDumpEnd; }

std::string logHeader(const std::string& startTime) {
    // Parentheses matter: braces would make a two-character string of code 70 and '*'.
    const std::string rule(70, '*');
    return rule + "\r\n" + "        Ulmavex Network Diagnostic Library - Diagnostic Log\r\n" +
           rule + "\r\n" + "Log File Version : 1.2\r\n" + "Start Date : " + startTime +
           "\r\n \r\n" + "End Date : " + startTime + "\r\n            \r\n";
}

}  // namespace uvx::test
