// Loads the built library by file name, as a host does, and drives the log
// through its exports against the real platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"
#include "handles.h"
#include "host_system.h"
#include "library.h"

namespace uvx::test {
namespace {

// The library of this build with every export found, as a host takes it.
struct Host {
    Host() : library(ULMAVEXA_LIBRARY_FILE), api(library.resolve(&missing)) {}
    std::vector<std::string> missing;  // before `api`, which fills it
    loader::Library library;
    loader::Exports api;
};

TEST(Host, ExportsAllThirteenNamesAtTheirOrdinals) {
    Host host;
    ASSERT_TRUE(host.library.loaded()) << ULMAVEXA_LIBRARY_FILE << ": " << host.library.error();
    EXPECT_EQ(host.missing, std::vector<std::string>{});
    ASSERT_EQ(std::size(loader::kExports), 13u);
    for (const loader::ExportName& entry : loader::kExports) {
        const loader::Proc byName = host.library.byName(entry.name);
        EXPECT_NE(byName, nullptr) << entry.name;
        if (loader::kHasOrdinals) {
            EXPECT_EQ(host.library.byOrdinal(entry.ordinal), byName) << entry.name;
        }
    }
    if (loader::kHasOrdinals) {
        EXPECT_EQ(host.library.byOrdinal(14), nullptr);
    }
}

std::string readRecord() { return readRegistryValue("SOFTWARE\\Tovrine\\Log", "LogFileName"); }

TEST(Host, UnloadWithoutCloseKeepsEntriesAndPlaceholderAndReloadStartsAfresh) {
    ScratchDirectory scratch;
    {
        Host host;
        ASSERT_TRUE(host.library.loaded()) << host.library.error();
        ASSERT_TRUE(host.missing.empty());
        auto setLevel = host.api.QVRXSetLogLevel;
        auto init = host.api.QVRXInitLog;
        auto write = host.api.QVRXWriteLog;
        auto seek = host.api.QVRXSeekLogFileToEnd;

        EXPECT_EQ(setLevel(2), 0);
        ASSERT_EQ(init(), 0);
        EXPECT_EQ(write(2, "first entry", "Host", "1.0"), 0);
        EXPECT_EQ(write(3, "second entry\n", "Host", "1.0"), 0);
        EXPECT_EQ(write(1, "dropped", "Host", "1.0"), 0);
        EXPECT_EQ(seek(), 0);

        std::string expectedRecord = std::filesystem::current_path().string();
        expectedRecord.resize(100, '\0');
        EXPECT_EQ(readRecord(), expectedRecord);
        host.library.unload();  // no QVRXCloseLog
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
    Host again;
    ASSERT_TRUE(again.library.loaded() && again.missing.empty());
    ASSERT_EQ(again.api.QVRXInitLog(), 0);
    EXPECT_EQ(again.api.QVRXCloseLog(), 0);
    EXPECT_EQ(readFile("KelvoranLog.txt").size(), 322u);
}

// Each unload frees the adapter list the walk holds: loaded, walked and
// unloaded again and again, the library leaves nothing behind, which the
// leak checker of the sanitized build sees at the end of the run.
TEST(Host, UnloadFreesTheAdapterList) {
    ScratchDirectory scratch;  // a machine without adapters gets a log entry
    for (int round = 0; round < 20; ++round) {
        Host host;
        ASSERT_TRUE(host.library.loaded() && host.missing.empty()) << host.library.error();
        char address[16] = {}, gateway[16] = {}, label[260] = {};
        int32_t dhcp = 0;
        int reserved = 0;
        const int32_t result =
            host.api.QVRXGetAdapterInfo(0, address, gateway, &reserved, label, &dhcp);
        EXPECT_TRUE(result == 0 || result == -1) << result;
        host.library.unload();
    }
}

// The real configuration tool through the real interpreter: ipconfig.exe
// under Wine, ip natively. Its output is compared with a run of the same
// tool made here, so the dump must copy it whole and unchanged.
TEST(Host, AdapterDumpCopiesTheConfigurationToolsOutputAndRemovesTheFile) {
    ScratchDirectory scratch;
    const std::string tool = configurationToolCommand();
    ASSERT_FALSE(tool.empty());
    ASSERT_EQ(std::system((tool + " > separate.txt").c_str()), 0) << tool;
    const std::string separate = readFile("separate.txt");
    ASSERT_FALSE(separate.empty());
    writeFile("qvrxtemp.dat", "stale text of an earlier run\r\n");

    Host host;
    ASSERT_TRUE(host.library.loaded() && host.missing.empty());
    EXPECT_EQ(host.api.QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists("qvrxtemp.dat"));
    host.library.unload();  // flushes the end marker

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

// A link at the temporary file's name, to a file elsewhere: the dump
// replaces the link, never its target (Wine follows a Unix link in the
// system's calls on the name).
TEST(Host, AdapterDumpKeepsTheTargetOfALinkAtTheTemporaryName) {
    if (!canMakeLinks()) GTEST_SKIP() << "no way to make a link here";
    ScratchDirectory scratch;
    std::filesystem::create_directory("elsewhere");
    writeFile("elsewhere/victim.txt", "kept\r\n");
    ASSERT_TRUE(makeLink("elsewhere/victim.txt", "qvrxtemp.dat"));

    Host host;
    ASSERT_TRUE(host.library.loaded() && host.missing.empty());
    EXPECT_EQ(host.api.QVRXDumpAdapterInfo(), 0);
    EXPECT_EQ(readFile("elsewhere/victim.txt"), "kept\r\n");
    EXPECT_FALSE(std::filesystem::is_symlink("qvrxtemp.dat"));
    EXPECT_FALSE(fileExists("qvrxtemp.dat"));
    host.library.unload();
    EXPECT_NE(readFile("KelvoranLog.txt").find("--- File dump begins ---"), std::string::npos);
}

// Every export that opens something, on its paths that work and its paths
// that fail, a thousand times (the configuration dump, which starts two
// programs each time, ten times; the receive, which waits up to a second,
// is the UDP tests' own): the process holds no more open afterwards
// than before, and each file the calls opened can be removed, which on
// Windows a handle still open would forbid. One round first, since the
// system opens some things once, on first use.
TEST(Host, NothingLeftOpenAfterAThousandCallsOfEachExport) {
    ScratchDirectory scratch;
    writeFile("source.txt", "a line of the file to dump\r\n");
    std::filesystem::create_directory("folder");
    Host host;
    ASSERT_TRUE(host.library.loaded() && host.missing.empty()) << host.library.error();
    const loader::Exports& api = host.api;
    const auto round = [&api](int i) {
        EXPECT_EQ(api.QVRXInitLog(), 0) << i;
        api.QVRXWriteLog(3, "an entry", "Host", "1.0");
        api.QVRXSeekLogFileToEnd();
        // Opened and refused: a directory, a device (each name a missing
        // file on the other system).
        const char* const sources[] = {"source.txt", "missing.txt", "folder", "NUL", "/dev/null"};
        api.QVRXLogFileContents(sources[i % 5]);
        if (i % 100 == 0) {
            api.QVRXDumpAdapterInfo();
            EXPECT_FALSE(fileExists("qvrxtemp.dat")) << i;
        }
        if (i % 2 == 0) {
            EXPECT_EQ(api.QVRXCloseLog(), 0) << i;
        }
        char address[16] = {}, gateway[16] = {}, label[260] = {};
        int32_t dhcp = 0;
        int reserved = 0;
        api.QVRXGetAdapterInfo(i % 3, address, gateway, &reserved, label, &dhcp);
        api.QVRXIsFirewallEnabled();
        api.QVRXGetLocalPortStatus(0);
        api.QVRXSendMessage("x", "127.0.0.1", 9, static_cast<uint32_t>(i % 2));
        uint32_t roundTrip = 0;
        api.QVRXPing(i % 2 ? "127.0.0.1" : "localhost", &roundTrip);
    };
    testing::internal::CaptureStdout();  // the firewall query's lines
    round(0);
    const int before = openHandleCount();
    for (int i = 1; i <= 1000; ++i) round(i);  // the last one closes the log
    const int after = openHandleCount();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(before, 0);
    EXPECT_EQ(after, before);
    host.library.unload();
    std::error_code error;
    for (const char* file : {"source.txt", "KelvoranLog.txt"})
        EXPECT_TRUE(std::filesystem::remove(file, error)) << file << ": " << error.message();
}

}  // namespace
}  // namespace uvx::test
