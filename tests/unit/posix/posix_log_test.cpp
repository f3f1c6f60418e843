// What only Linux shows: a log on a full device, and where the stand-in
// keeps the registry record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "log/log.h"
#include "log_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

using PosixLog = LogTest;

TEST_F(PosixLog, WritesThatFailGiveOne) {
    fs::create_symlink("/dev/full", "KelvoranLog.txt");
    EXPECT_EQ(QVRXInitLog(), 1);  // the header cannot be written
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(QVRXWriteLog(2, "same module", "Host", "1"), 1);
}

TEST_F(PosixLog, EntryThatCreatesALogOnAFullDeviceGivesOne) {
    fs::create_symlink("/dev/full", "KelvoranLog.txt");
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
}

class RegistryFile : public LibraryTest {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        savedConfigHome_ = saved ? saved : "";
        hadConfigHome_ = saved != nullptr;
        setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        if (hadConfigHome_)
            setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    ScratchDirectory scratch_;
    std::string savedConfigHome_;
    bool hadConfigHome_ = false;
};

TEST_F(RegistryFile, RecordIsAnOwnerOnlyFileUnderTheConfigDirectory) {
    fs::create_directory("work");
    fs::current_path("work");
    ASSERT_EQ(QVRXInitLog(), 0);
    const fs::path key =
        scratch_.path() / "config/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log";
    const fs::path value = key / "LogFileName";
    std::string expected = (scratch_.path() / "work").string();
    expected.resize(100, '\0');
    EXPECT_EQ(readFile(value), expected);

    struct stat info {};
    ASSERT_EQ(stat(value.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RegistryFile, KeyPathsCannotLeaveTheRegistryDirectory) {
    RegKey key = nullptr;
    EXPECT_NE(platform.createUserKey("SOFTWARE\\..\\..\\escape", kKeyAllAccess, &key), kRegOk);
    EXPECT_NE(platform.createUserKey("SOFTWARE\\a/b", kKeyAllAccess, &key), kRegOk);
    EXPECT_FALSE(fileExists(scratch_.path() / "config/ulmavexa/escape"));
}

TEST_F(RegistryFile, KeyOpenedForReadingCannotSetValues) {
    RegKey key = nullptr;
    ASSERT_EQ(platform.createUserKey("SOFTWARE\\Tovrine\\Log", kKeyAllAccess, &key), kRegOk);
    ASSERT_EQ(platform.RegCloseKey(key), kRegOk);
    ASSERT_EQ(platform.openUserKey("SOFTWARE\\Tovrine\\Log", kKeyQueryValue, &key), kRegOk);
    const uint8_t value[2] = {'x', 0};
    EXPECT_EQ(platform.RegSetValueExA(key, "LogFileName", kRegSz, value, 2), kRegAccessDenied);
    EXPECT_EQ(platform.RegCloseKey(key), kRegOk);
}

}  // namespace
}  // namespace uvx::test
