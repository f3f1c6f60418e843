// Loads the built library by file name, as a host does, and drives the log
// through its exports against the real platform.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

const char* const kExportNames[13] = {
    "QVRXGetAdapterInfo", "QVRXIsFirewallEnabled", "QVRXPing",         "QVRXSendMessage",
    "QVRXReceiveMessage", "QVRXGetLocalPortStatus", "QVRXInitLog",     "QVRXWriteLog",
    "QVRXSeekLogFileToEnd", "QVRXSetLogLevel",     "QVRXCloseLog",    "QVRXLogFileContents",
    "QVRXDumpAdapterInfo",
};

class Library {
public:
    Library() : handle_(platform.LoadLibraryA(ULMAVEXA_LIBRARY_FILE)) {}
    ~Library() { unload(); }
    void unload() {
        if (handle_) platform.FreeLibrary(handle_);
        handle_ = nullptr;
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename Function>
    Function get(const char* name) const {
        return reinterpret_cast<Function>(platform.GetProcAddress(handle_, name));
    }
    LibraryProc byOrdinal(uint16_t ordinal) const {
        return platform.GetProcAddressByOrdinal(handle_, ordinal);
    }

private:
    LibraryHandle handle_;
};

TEST(Host, ExportsAllThirteenNamesAtTheirOrdinals) {
    Library library;
    ASSERT_TRUE(library.loaded()) << ULMAVEXA_LIBRARY_FILE;
    for (uint16_t ordinal = 1; ordinal <= 13; ++ordinal) {
        const char* name = kExportNames[ordinal - 1];
        LibraryProc byName = library.get<LibraryProc>(name);
        EXPECT_NE(byName, nullptr) << name;
        if (ULMAVEXA_HAS_ORDINALS) {
            EXPECT_EQ(library.byOrdinal(ordinal), byName) << name;
        }
    }
    if (ULMAVEXA_HAS_ORDINALS) {
        EXPECT_EQ(library.byOrdinal(14), nullptr);
    }
}

std::string readRecord() {
    RegKey key = nullptr;
    if (platform.RegOpenKeyExA("SOFTWARE\\Tovrine\\Log", kKeyQueryValue, &key) != kRegOk) return "";
    uint8_t data[100] = {};
    uint32_t size = sizeof data;
    const int32_t status = platform.RegQueryValueExA(key, "LogFileName", nullptr, data, &size);
    platform.RegCloseKey(key);
    return status == kRegOk ? std::string(reinterpret_cast<char*>(data), size) : "";
}

TEST(Host, UnloadWithoutCloseKeepsEntriesAndPlaceholderAndReloadStartsAfresh) {
    ScratchDirectory scratch;
    {
        Library library;
        ASSERT_TRUE(library.loaded());
        auto setLevel = library.get<decltype(&QVRXSetLogLevel)>("QVRXSetLogLevel");
        auto init = library.get<decltype(&QVRXInitLog)>("QVRXInitLog");
        auto write = library.get<decltype(&QVRXWriteLog)>("QVRXWriteLog");
        auto seek = library.get<decltype(&QVRXSeekLogFileToEnd)>("QVRXSeekLogFileToEnd");
        ASSERT_TRUE(setLevel && init && write && seek);

        EXPECT_EQ(setLevel(2), 0);
        ASSERT_EQ(init(), 0);
        EXPECT_EQ(write(2, "first entry", "Host", "1.0"), 0);
        EXPECT_EQ(write(3, "second entry\n", "Host", "1.0"), 0);
        EXPECT_EQ(write(1, "dropped", "Host", "1.0"), 0);
        EXPECT_EQ(seek(), 0);

        std::string expectedRecord = std::filesystem::current_path().string();
        expectedRecord.resize(100, '\0');
        EXPECT_EQ(readRecord(), expectedRecord);
        library.unload();  // no QVRXCloseLog
    }
    const std::string log = readFile("KelvoranLog.txt");
    ASSERT_GE(log.size(), 322u);
    const std::string startTime = log.substr(242, 24);
    EXPECT_EQ(log.substr(271, 51), "End Date : " + startTime + "\r\n            \r\n");
    const std::string body = log.substr(322);
    EXPECT_EQ(body.substr(0, 11), "\r\nHost 1.0 ");
    const std::string entries = "\r\n\r\n\r\nfirst entry\r\nsecond entry\r\n";
    ASSERT_GE(body.size(), entries.size());
    EXPECT_EQ(body.substr(body.size() - entries.size()), entries);

    // Loaded again, the library starts from its load values: creation empties the file.
    Library again;
    ASSERT_TRUE(again.loaded());
    ASSERT_EQ(again.get<decltype(&QVRXInitLog)>("QVRXInitLog")(), 0);
    EXPECT_EQ(again.get<decltype(&QVRXCloseLog)>("QVRXCloseLog")(), 0);
    EXPECT_EQ(readFile("KelvoranLog.txt").size(), 322u);
}

}  // namespace
}  // namespace uvx::test
