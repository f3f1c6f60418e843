// What only Windows shows of the log's files: dump sources that are no disk
// file, the interpreter the configuration dump starts, and the handles the
// library keeps to itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "log/log.h"
#include "log_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

using Win32Dump = LogTest;

// Whatever GetFileType does not call a disk file counts as a file that
// cannot be opened: the failure entry and 1, at once.
TEST_F(Win32Dump, SourceThatIsNoDiskFileCannotBeOpened) {
    const char kPipe[] = "\\\\.\\pipe\\ulmavexa-dump-test";
    // A pipe whose server waits for a client that never writes.
    HANDLE server =
        CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const char* name : {"NUL", "CON", "CONIN$", kPipe}) {
        logUnload();
        DeleteFileA("KelvoranLog.txt");
        EXPECT_EQ(QVRXLogFileContents(name), 1) << name;
        EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Ulmavex", "1.2.0", kStart) +
                             "\r\nCoule not open file to dump")
            << name;
    }
    CloseHandle(server);
}

// An interpreter that cannot be started gives -1.
TEST_F(Win32Dump, InterpreterThatCannotStartGivesMinusOne) {
    char saved[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("COMSPEC", saved, MAX_PATH);
    ASSERT_TRUE(SetEnvironmentVariableA("COMSPEC", "C:\\nonexistent\\cmd.exe"));
    const FileHandle output = platform.openFile("output.txt", kFileRead | kFileWrite | kFileNew);
    ASSERT_NE(output, kNoFile);
    EXPECT_EQ(platform.runCommand("echo text", output), -1);
    SetEnvironmentVariableA("COMSPEC", length > 0 && length < MAX_PATH ? saved : nullptr);
    EXPECT_EQ(platform.runCommand("echo text", output), 0);
    EXPECT_EQ(platform.fileSize(output), 6);  // "text" and CR LF, from the interpreter
    EXPECT_EQ(platform.closeFile(output), 0);
    EXPECT_EQ(readFile("output.txt"), "text\r\n");
}

// The log's handle is not inheritable, and the configuration dump's file is
// inheritable only while the interpreter starts.
TEST_F(Win32Dump, HandlesAreNotInherited) {
    const FileHandle log = platform.openFile("log.txt", kFileAppend | kFileCreate | kFileEmpty);
    const FileHandle output = platform.openFile("output.txt", kFileRead | kFileWrite | kFileNew);
    ASSERT_NE(log, kNoFile);
    ASSERT_NE(output, kNoFile);
    EXPECT_EQ(platform.runCommand("echo text", output), 0);
    for (const FileHandle file : {log, output}) {
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(file), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
        EXPECT_EQ(platform.closeFile(file), 0);
    }
}

bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs a Unix shell command: Wine starts a Unix program that CreateProcess
// is given, without a handle to wait on, so the command leaves a mark
// that is waited for instead (at most 10 s).
bool runUnix(const std::string& command) {
    constexpr char kDone[] = "unix-command.done";
    std::string line = "/bin/sh -c \"" + command + " && touch " + kDone + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    for (int wait = 0; wait < 1000 && !fileExists(kDone); ++wait) Sleep(10);
    return DeleteFileA(kDone) != 0;
}

// A Unix symbolic link `name` -> `target`, made and removed by ln and rm:
// Windows' own calls would act on the target.
bool makeUnixLink(const std::string& target, const std::string& name) {
    return runUnix("ln -s " + target + " " + name);
}
bool removeUnixLink(const std::string& name) { return runUnix("rm -f " + name); }

using WineLog = LogTest;

// Wine follows a Unix symbolic link at the log's name in every call and
// shows no reparse point; the log still leaves it alone, as Windows does a
// link: creation and reopening give 1, the link's target keeps its bytes,
// and a link to nowhere makes no file. A directory reached through a link
// is no link at the log's name.
TEST_F(WineLog, UnixLinkAtTheNameIsLeftAlone) {
    if (!underWine()) GTEST_SKIP() << "Unix links exist under Wine only";
    const std::string precious = "the host's own file\r\n";
    writeFile("victim.txt", precious);
    ASSERT_TRUE(makeUnixLink("victim.txt", "KelvoranLog.txt"));
    ASSERT_EQ(readFile("KelvoranLog.txt"), precious) << "no link was made";
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_TRUE(FakeRegistry::values.empty());
    ASSERT_TRUE(removeUnixLink("KelvoranLog.txt"));

    ASSERT_TRUE(makeUnixLink("made-by-the-link.txt", "KelvoranLog.txt"));
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_FALSE(fileExists("made-by-the-link.txt"));
    ASSERT_TRUE(removeUnixLink("KelvoranLog.txt"));

    std::filesystem::create_directory("real");
    ASSERT_TRUE(makeUnixLink("real", "through"));
    ASSERT_TRUE(SetCurrentDirectoryA("through"));
    EXPECT_EQ(QVRXWriteLog(2, "kept", "Host", "1"), 0);
    EXPECT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(QVRXWriteLog(2, "reopened", "Host", "1"), 0);
    EXPECT_EQ(QVRXCloseLog(), 0);
    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    const std::string closed = readFile("real/KelvoranLog.txt");
    EXPECT_NE(closed.find("\r\nkept\r\nreopenedEnd Date : "), std::string::npos) << closed;

    // A link put in the closed log's place is not reopened either.
    ASSERT_TRUE(SetCurrentDirectoryA("real"));
    ASSERT_TRUE(MoveFileA("KelvoranLog.txt", "closed.txt"));
    ASSERT_TRUE(makeUnixLink("../victim.txt", "KelvoranLog.txt"));
    EXPECT_EQ(QVRXWriteLog(2, "lost", "Host", "1"), 1);
    EXPECT_EQ(QVRXInitLog(), 1);
    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_TRUE(removeUnixLink("real/KelvoranLog.txt") && removeUnixLink("through"));
}

}  // namespace
}  // namespace uvx::test
