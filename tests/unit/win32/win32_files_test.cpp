// What only Windows shows of the log's files: dump sources that are no disk
// file, the interpreter the configuration dump starts, and the handles the
// library keeps to itself.
#include <gtest/gtest.h>

#include <windows.h>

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

}  // namespace
}  // namespace uvx::test
