// What only Linux shows of the dumps: read and write errors, the log
// reached through links, and the stand-ins of the command interpreter and
// the system directory run for real.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "log/log.h"
#include "log_fixture.h"
#include "platform/platform.h"
#include "platform/posix/stand_ins.h"
#include "target_texts.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

using PosixDump = LogTest;

TEST_F(PosixDump, ReadErrorStillEndsTheCopyButGivesOne) {
    fs::create_directory("a-directory");  // opens, but every read fails
    EXPECT_EQ(QVRXLogFileContents("a-directory"), 1);
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped(""));
}

TEST_F(PosixDump, FailedWritesGiveOne) {
    fs::create_symlink("/dev/full", "KelvoranLog.txt");
    writeFile("input.txt", "text\n");
    // The log stream is open although its header could not be written, so
    // the copy is tried, and its blocks cannot be flushed.
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
}

TEST_F(PosixDump, LogReachedThroughLinksIsCopiedOnce) {
    ASSERT_EQ(QVRXWriteLog(2, std::string(5000, 'e').c_str(), "Host", "1"), 0);
    fs::create_symlink("KelvoranLog.txt", "symbolic.txt");
    fs::create_hard_link("KelvoranLog.txt", "hard.txt");
    for (const char* name : {"symbolic.txt", "hard.txt"}) {
        const std::string before = log();
        EXPECT_EQ(QVRXLogFileContents(name), 0) << name;
        logFlush();
        EXPECT_EQ(log(), before + dumped(before)) << name;
    }
}

using PosixCommand = LibraryTest;

TEST_F(PosixCommand, StatusIsTheShellsExitStatusNeverTheWaitStatus) {
    struct {
        const char* command;
        int32_t status;
    } const cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"/nonexistent/tool", 127},
        {"kill -KILL $$", 128 + 9},
        {"kill -TERM $$", 128 + 15},
    };
    for (const auto& c : cases) EXPECT_EQ(platform.system(c.command), c.status) << c.command;
}

TEST_F(PosixCommand, SystemDirectoryIsThisSystemsOwnThatHoldsIp) {
    char directory[300] = {};
    const uint32_t length = platform.GetSystemDirectoryA(directory, sizeof directory);
    EXPECT_EQ(std::string(directory), kSystemDirectory);
    EXPECT_EQ(length, std::strlen(kSystemDirectory));

    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(platform.GetSystemDirectoryA(small, sizeof small), length + 1);
    EXPECT_EQ(std::string(small, 4), "xxxx");
}

// The search, on directories of the test's own: only an executable regular
// file counts, and with none the first directory is given.
TEST_F(PosixCommand, SystemDirectoryIsTheFirstThatHoldsAnExecutableTool) {
    ScratchDirectory scratch;
    for (const char* directory : {"empty", "plain", "nested", "first", "second"})
        fs::create_directory(directory);
    writeFile("plain/ip", "#!/bin/sh\n");  // not executable
    fs::create_directory("nested/ip");
    ASSERT_EQ(chmod("nested/ip", 0755), 0);
    for (const char* tool : {"first/ip", "second/ip"}) {
        writeFile(tool, "#!/bin/sh\n");
        ASSERT_EQ(chmod(tool, 0755), 0);
    }
    EXPECT_STREQ(
        posix::firstDirectoryHolding("ip", {"empty", "plain", "nested", "first", "second"}),
        "first");
    EXPECT_STREQ(posix::firstDirectoryHolding("ip", {"second", "first"}), "second");
    EXPECT_STREQ(posix::firstDirectoryHolding("ip", {"empty", "plain", "nested"}), "empty");
}

// A tool of the test's own in place of the system's, run through the real
// shell: its output replaces a stale temporary file and reaches the log.
class PosixAdapterDump : public LogTest {
protected:
    static std::string toolDirectory;
    static uint32_t fakeSystemDirectory(char* buffer, uint32_t size) {
        if (toolDirectory.size() + 1 > size) return static_cast<uint32_t>(toolDirectory.size() + 1);
        std::memcpy(buffer, toolDirectory.c_str(), toolDirectory.size() + 1);
        return static_cast<uint32_t>(toolDirectory.size());
    }
    void installTool(const std::string& script) {
        toolDirectory = (scratch_.path() / "tool dir").string();  // a space: quoting matters
        fs::create_directory(toolDirectory);
        const std::string tool = toolDirectory + "/ip";
        writeFile(tool, "#!/bin/sh\n" + script);
        ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
    }
    Replace<decltype(Platform::GetSystemDirectoryA)> systemDirectory_{platform.GetSystemDirectoryA,
                                                                      fakeSystemDirectory};
};
std::string PosixAdapterDump::toolDirectory;

TEST_F(PosixAdapterDump, ToolOutputReplacesAStaleFileAndIsRemoved) {
    installTool(
        "[ \"$*\" = \"address show\" ] || exit 9\nprintf '1: lo: up\\n    inet 127.0.0.1\\n'\n");
    writeFile("qvrxtemp.dat", "stale\n");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists("qvrxtemp.dat"));
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped("1: lo: up\r\n    inet 127.0.0.1\r\n"));
}

TEST_F(PosixAdapterDump, ToolFailureLeavesTheFileAndTheLog) {
    installTool("echo partial\nexit 2\n");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 2);
    EXPECT_EQ(readFile("qvrxtemp.dat"), "partial\n");
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));

    installTool("kill -KILL $$\n");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 128 + 9);
}

TEST_F(PosixAdapterDump, MissingToolGives127) {
    toolDirectory = (scratch_.path() / "empty").string();
    fs::create_directory(toolDirectory);
    EXPECT_EQ(QVRXDumpAdapterInfo(), 127);
    EXPECT_EQ(readFile("qvrxtemp.dat"), "");  // the redirection made it
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

TEST_F(PosixAdapterDump, DoesNotRunAToolOfThatNameInTheCurrentDirectory) {
    writeFile("ip", "#!/bin/sh\ntouch ran-from-current-directory\n");
    ASSERT_EQ(chmod("ip", 0700), 0);
    installTool("echo system tool\n");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists("ran-from-current-directory"));
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped("system tool\r\n"));
}

}  // namespace
}  // namespace uvx::test
