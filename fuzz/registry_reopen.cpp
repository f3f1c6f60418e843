// The registry value read back by the second creation call, with arbitrary
// contents: QVRXInitLog after a close, the value's query answered with the
// fuzz bytes (of any length, also beyond the buffer it is given) and any
// status. The library must stay inside its buffers, give 0 or 1, and open no
// path but "<the directory the value names>/KelvoranLog.txt".
//
// The seam's openFile is replaced while the reopening runs: it records the
// path and opens a file of the scratch directory in its place, so no file is
// made anywhere the value points to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "models.h"
#include "platform/platform.h"
#include "setting.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace {

using uvx::fuzz::expectSame;
using uvx::fuzz::expectTrue;

constexpr char kStandIn[] = "reopened.txt";

struct Intercepted {
    bool active = false;
    bool fail = false;  // the open fails
    std::vector<std::string> paths;
    uint32_t how = 0;
} opens;

// What the fake query answers.
struct RecordedValue {
    int32_t status = uvx::kRegOk;
    std::string bytes;
    uint32_t capacity = 0;  // the buffer size the library passed
    int queries = 0;
} value;

int32_t fuzzedQuery(uvx::RegKey, const char* valueName, uint32_t* type, uint8_t* data,
                    uint32_t* size) {
    ++value.queries;
    expectTrue("the value asked for is LogFileName", std::strcmp(valueName, "LogFileName") == 0);
    if (type) *type = uvx::kRegSz;
    value.capacity = *size;
    const uint32_t length = static_cast<uint32_t>(value.bytes.size());
    if (length > value.capacity) {
        // Too small a buffer: its contents are undefined afterwards, so every
        // byte of it gets something.
        for (uint32_t i = 0; i < value.capacity; ++i)
            data[i] = static_cast<uint8_t>(value.bytes[i]);
        *size = length;
        return uvx::kRegMoreData;
    }
    std::memcpy(data, value.bytes.data(), length);
    *size = length;
    return value.status;
}

// The path a value should lead to, or "" when it names no directory.
std::string expectedPath(const RecordedValue& answered) {
    if (answered.status != uvx::kRegOk || answered.bytes.size() > answered.capacity) return "";
    std::string directory = answered.bytes;
    directory = std::string(directory.c_str());  // the text ends at its terminator
    if (directory.empty()) return "";
    if (directory.back() != uvx::kPathSeparator) directory += uvx::kPathSeparator;
    return directory + "KelvoranLog.txt";
}

uvx::FileHandle recordingOpen(const char* path, uint32_t how) {
    if (!opens.active) return uvx::platformDefaults().openFile(path, how);
    opens.paths.push_back(path);
    opens.how = how;
    return opens.fail ? uvx::kNoFile : uvx::platformDefaults().openFile(kStandIn, how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uvx::fuzz::Setting setting(false);
    uvx::logUnload();
    const uvx::test::FakeRegistry registry;  // empty for each input
    std::remove("KelvoranLog.txt");
    std::remove(kStandIn);

    // The first creation writes the true record; the close leaves it closed.
    expectTrue("the first QVRXInitLog gives 0", QVRXInitLog() == 0);
    expectTrue("QVRXCloseLog gives 0", QVRXCloseLog() == 0);

    FuzzedDataProvider input(data, size);
    const int32_t statuses[] = {uvx::kRegOk,       uvx::kRegOk,           uvx::kRegOk,
                                uvx::kRegNotFound, uvx::kRegAccessDenied, uvx::kRegMoreData};
    value = RecordedValue{};
    value.status = input.PickValueInArray(statuses);
    opens = Intercepted{};
    opens.fail = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    value.bytes = input.ConsumeRemainingBytesAsString();

    int32_t result = 0;
    {
        const uvx::test::Replace query(uvx::platform.RegQueryValueExA, fuzzedQuery);
        const uvx::test::Replace open(uvx::platform.openFile, recordingOpen);
        opens.active = true;
        result = QVRXInitLog();
        opens.active = false;
    }

    expectTrue("the value is read once", value.queries == 1);
    expectTrue("every key opened is closed", uvx::test::FakeRegistry::openKeys == 0);
    const std::string expected = expectedPath(value);
    if (expected.empty()) {
        expectTrue("no directory: result 1", result == 1);
        expectTrue("no directory: nothing opened", opens.paths.empty());
        return 0;
    }
    expectTrue("one open", opens.paths.size() == 1);
    expectSame("the path opened", opens.paths[0], expected);
    expectTrue("opened for appending, created when missing, no link followed",
               opens.how == (uvx::kFileAppend | uvx::kFileCreate));
    expectTrue("the result says whether the log is open", result == (opens.fail ? 1 : 0));

    // The file opened is the log's: the next entry lands in it.
    if (!opens.fail) {
        expectTrue("an entry after the reopening", QVRXWriteLog(2, "after", "Host", "1") == 0);
        uvx::test::logFlush();
        expectSame("the reopened log", uvx::test::readFile(kStandIn),
                   std::string("\r\nHost 1 ") + uvx::test::kStart + "\r\n\r\n\r\nafter");
    }
    return 0;
}
