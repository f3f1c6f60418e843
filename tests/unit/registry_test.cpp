// The registry record through the target's real registry (Wine's registry
// under Wine; the per-user file of the stand-in on Linux).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "library_fixture.h"
#include "log/log.h"
#include "platform/platform.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

// Exercises the record that the log keeps in the user's registry, and the registry calls beneath
// it. The first test creates the log, reads the record back, then changes the current directory so
// that only the record can lead to the log. The other tests call the platform's functions
// directly, for a missing key, a missing value and a buffer that is too small.
class RealRegistry : public LibraryTest {
protected:
    ScratchDirectory scratch_;
};

TEST_F(RealRegistry, CreationRecordsHundredBytesAndSecondInitReopens) {
    ASSERT_EQ(QVRXInitLog(), 0);
    const std::string directory = std::filesystem::current_path().string();
    // Resizing pads a short path with NULs and cuts a long one, so 100 bytes are expected either
    // way.
    std::string expected = directory;
    expected.resize(100, '\0');
    EXPECT_EQ(readRecord(), expected);

    // The second creation call finds the log through the record.
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::filesystem::path other = scratch_.path() / "other";
    std::filesystem::create_directory(other);
    std::filesystem::current_path(other);
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXWriteLog(2, "through the record", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string log = readFile(scratch_.path() / "KelvoranLog.txt");
    // The text is 2 + 18 = 20 bytes and must start 60 bytes before the end, leaving exactly 40
    // after it.
    EXPECT_EQ(log.substr(log.size() - 20 - 40, 20), "\r\nthrough the record");
    EXPECT_FALSE(fileExists(other / "KelvoranLog.txt"));
}

using Registry = LibraryTest;

TEST_F(Registry, MissingKeyAndValueAreReportedAsMissing) {
    RegKey key = nullptr;
    EXPECT_EQ(platform.openUserKey("SOFTWARE\\Tovrine\\NoSuchKey", kKeyQueryValue, &key),
              kRegNotFound);
    // The key must exist here, so that the next not-found result can only concern the value.
    ASSERT_EQ(platform.createUserKey("SOFTWARE\\Tovrine\\Log", kKeyAllAccess, &key), kRegOk);
    uint8_t data[4];
    uint32_t size = sizeof data;
    EXPECT_EQ(platform.RegQueryValueExA(key, "NoSuchValue", nullptr, data, &size), kRegNotFound);
    EXPECT_EQ(platform.RegCloseKey(key), kRegOk);
}

TEST_F(Registry, ValueLargerThanTheBufferIsMoreData) {
    RegKey key = nullptr;
    ASSERT_EQ(platform.createUserKey("SOFTWARE\\Tovrine\\Test", kKeyAllAccess, &key), kRegOk);
    const uint8_t value[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    ASSERT_EQ(platform.RegSetValueExA(key, "Eight", kRegSz, value, sizeof value), kRegOk);
    uint8_t data[4];
    uint32_t size = sizeof data;
    EXPECT_EQ(platform.RegQueryValueExA(key, "Eight", nullptr, data, &size), kRegMoreData);
    // The size goes in as 4 and comes back as the 8 bytes needed.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(platform.RegCloseKey(key), kRegOk);
}

}  // namespace
}  // namespace uvx::test
