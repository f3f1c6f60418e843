// What only Linux shows of the dumps: sources that are no regular file,
// the log reached through links, a link at the temporary file's name, and
// the stand-ins of the command interpreter and the system directory run for
// real.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bounded_call.h"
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

// Anything but a regular file is a file that cannot be opened: the failure
// entry and 1, at once; nothing waits for a FIFO's writer, and a device
// that never ends is not read at all.
TEST_F(PosixDump, SourceThatIsNoRegularFileCannotBeOpened) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("fifo", "link-to-fifo");
    fs::create_directory("directory");
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const char* name :
         {"fifo", "link-to-fifo", "directory", "socket", "/dev/zero", "/dev/null", "/dev/tty"}) {
        logUnload();
        fs::remove("KelvoranLog.txt");
        static const char* source = nullptr;
        source = name;
        EXPECT_EQ(resultWithin(10, [] { return QVRXLogFileContents(source); }), 1) << name;
        EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Ulmavex", "1.2.0", kStart) +
                             "\r\nCoule not open file to dump")
            << name;
    }
    close(listening);
}

// A link at the log's name is not followed: the log cannot be created, and
// the dump writes nothing.
// A /proc file tells a size of 0 and holds text all the same.
TEST_F(PosixDump, ProcFileIsDumpedWithItsText) {
    const std::string text = readFile("/proc/version");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(QVRXLogFileContents("/proc/version"), 0);
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped(textModeCopy(text)));
}

TEST_F(PosixDump, FailedWritesGiveOne) {
    fs::create_symlink("/dev/full", "KelvoranLog.txt");
    writeFile("input.txt", "text\n");
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(fs::symlink_status("KelvoranLog.txt").type(), fs::file_type::symlink);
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
    const ScratchDirectory scratch;
    const FileHandle output = platform.openFile("output.txt", kFileRead | kFileWrite | kFileNew);
    ASSERT_NE(output, kNoFile);
    for (const auto& c : cases)
        EXPECT_EQ(platform.runCommand(c.command, output), c.status) << c.command;
    EXPECT_EQ(platform.closeFile(output), 0);
}

// An interpreter that cannot be started gives -1, never the 127 of a
// missing tool, which a started shell reports.
TEST_F(PosixCommand, InterpreterThatCannotStartGivesMinusOne) {
    const ScratchDirectory scratch;
    const FileHandle output = platform.openFile("output.txt", kFileRead | kFileWrite | kFileNew);
    ASSERT_NE(output, kNoFile);
    EXPECT_EQ(posix::runInterpreter("/nonexistent/sh", "exit 0", output), -1);
    EXPECT_EQ(posix::runInterpreter("/bin/sh", "/nonexistent/tool", output), 127);
    EXPECT_EQ(platform.closeFile(output), 0);
}

TEST_F(PosixCommand, SystemDirectoryIsThisSystemsOwnThatHoldsIp) {
    char directory[300] = {};
    const uint32_t length = platform.GetSystemDirectoryA(directory, sizeof directory);
    EXPECT_EQ(std::string(directory), kSystemDirectory);
    EXPECT_EQ(length, std::strlen(kSystemDirectory));

    // Room for the text and its terminator, and one byte less.
    std::string exact(length + 1, 'x');
    EXPECT_EQ(platform.GetSystemDirectoryA(exact.data(), length + 1), length);
    EXPECT_EQ(exact, std::string(kSystemDirectory) + '\0');
    std::string oneShort(length + 1, 'x');
    EXPECT_EQ(platform.GetSystemDirectoryA(oneShort.data(), length), length + 1);
    EXPECT_EQ(oneShort, std::string(length + 1, 'x'));
}

// The current directory's stand-in answers as the system directory's: a
// directory of 99 characters fits 100 bytes, one of 100 does not.
TEST_F(PosixCommand, CurrentDirectoryFitsWithItsTerminatorOrNotAtAll) {
    const ScratchDirectory scratch;
    const std::string base = scratch.path().string();
    ASSERT_LT(base.size(), 90u) << "scratch directory too deep for this test";
    for (const uint32_t length : {99u, 100u}) {
        const std::string directory = base + "/" + std::string(length - base.size() - 1, 'c');
        fs::create_directory(directory);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        std::string buffer(101, 'x');
        const uint32_t answer = platform.GetCurrentDirectoryA(100, buffer.data());
        if (length < 100) {
            EXPECT_EQ(answer, length);
            EXPECT_EQ(buffer, directory + '\0' + 'x');
        } else {
            EXPECT_EQ(answer, length + 1);
            EXPECT_EQ(buffer, std::string(101, 'x')) << "the buffer was touched";
        }
        ASSERT_EQ(chdir(base.c_str()), 0);
    }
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
    EXPECT_EQ(readFile("qvrxtemp.dat"), "");  // made for the tool's output
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

// A link at the temporary file's name is replaced, never followed: its
// target keeps its bytes, and the tool's output is copied and removed.
TEST_F(PosixAdapterDump, LinkAtTheTemporaryNameIsReplacedNotFollowed) {
    installTool("echo configuration\n");
    const std::string precious = "the host's own file\n";
    writeFile("victim.txt", precious);
    fs::create_symlink("victim.txt", "qvrxtemp.dat");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_EQ(fs::symlink_status("qvrxtemp.dat").type(), fs::file_type::not_found);
    logFlush();
    EXPECT_NE(log().find("configuration\r\n"), std::string::npos);
}

// The tool's standard output is the file the library made, readable by its
// owner only; it inherits no other file of the library's.
TEST_F(PosixAdapterDump, ToolGetsTheTemporaryFileAndNothingElse) {
    installTool(
        "stat -L -c %a /proc/self/fd/1\n"
        "for fd in /proc/self/fd/*; do readlink \"$fd\"; done\nexit 0\n");
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    logFlush();
    const std::string copied = log().substr(322);
    EXPECT_EQ(copied.substr(0, sizeof kDumpBegin - 1 + 5), kDumpBegin + std::string("600\r\n"))
        << copied;
    EXPECT_NE(copied.find("/qvrxtemp.dat\r\n"), std::string::npos) << copied;
    EXPECT_EQ(copied.find("KelvoranLog.txt"), std::string::npos) << copied;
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
