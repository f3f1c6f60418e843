// Loads the built library by file name, as a host does, and drives the log
// through its exports against the real platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "test_support.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

const char* const kExportNames[13] = {
    "QVRXGetAdapterInfo",   "QVRXIsFirewallEnabled",  "QVRXPing",     "QVRXSendMessage",
    "QVRXReceiveMessage",   "QVRXGetLocalPortStatus", "QVRXInitLog",  "QVRXWriteLog",
    "QVRXSeekLogFileToEnd", "QVRXSetLogLevel",        "QVRXCloseLog", "QVRXLogFileContents",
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

// The real configuration tool through the real interpreter: ipconfig.exe
// under Wine, ip natively. Its output is compared with a run of the same
// tool made here, so the dump must copy it whole and unchanged.
TEST(Host, AdapterDumpCopiesTheConfigurationToolsOutputAndRemovesTheFile) {
    ScratchDirectory scratch;
    char directory[300] = {};
    ASSERT_GT(platform.GetSystemDirectoryA(directory, sizeof directory), 0u);
    const std::string tool = std::string("\"") + directory + kPathSeparator + kConfigurationTool +
                             "\" " + kConfigurationToolSwitches;
    ASSERT_EQ(std::system((tool + " > separate.txt").c_str()), 0) << tool;
    const std::string separate = readFile("separate.txt");
    ASSERT_FALSE(separate.empty());
    writeFile("qvrxtemp.dat", "stale text of an earlier run\r\n");

    Library library;
    ASSERT_TRUE(library.loaded());
    auto dump = library.get<decltype(&QVRXDumpAdapterInfo)>("QVRXDumpAdapterInfo");
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump(), 0);
    EXPECT_FALSE(fileExists("qvrxtemp.dat"));
    library.unload();  // flushes the end marker

    const std::string log = readFile("KelvoranLog.txt");
    ASSERT_GE(log.size(), 322u);
    const std::string body = log.substr(322);  // the dump created the log
    const std::string expected =
        "--- File dump begins ---" + textModeCopy(separate) + "---- File dump ends ----";
    // ip's address lifetimes count down between two runs: only the lines
    // without them are compared (ipconfig.exe prints none).
    auto stable = [](const std::string& text) {
        std::string kept;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find("_lft") == std::string::npos) kept += line + "\n";
            start = end + 1;
        }
        return kept;
    };
    EXPECT_EQ(stable(body), stable(expected));
}

}  // namespace
}  // namespace uvx::test
