// The adapter configuration dump through the seam: the command line it
// runs, what each status leads to, and the temporary file's fate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log/log.h"
#include "log_fixture.h"
#include "platform/platform.h"
#include "target_texts.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

const char kTemporary[] = "qvrxtemp.dat";

// A command interpreter that records the line, writes `output` into the
// temporary file as the redirection would, and ends with `status`; the
// deletions of the file are counted.
class FakeShell {
public:
    FakeShell() : system_(platform.system, run), deleteFile_(platform.DeleteFileA, deleteFile) {
        command.clear();
        runs = deletes = 0;
        status = 0;
        output = "Windows IP Configuration\r\n\r\n   Host Name . . : vm\n";
        createsFile = true;
    }
    static std::string command;
    static int runs;
    static int deletes;
    static int32_t status;
    static std::string output;
    static bool createsFile;

    static int32_t run(const char* line) {
        command = line;
        ++runs;
        if (createsFile) writeFile(kTemporary, output);
        return status;
    }
    static int32_t deleteFile(const char* name) {
        ++deletes;
        return platformDefaults().DeleteFileA(name);
    }

private:
    Replace<decltype(Platform::system)> system_;
    Replace<decltype(Platform::DeleteFileA)> deleteFile_;
};
std::string FakeShell::command;
int FakeShell::runs = 0;
int FakeShell::deletes = 0;
int32_t FakeShell::status = 0;
std::string FakeShell::output;
bool FakeShell::createsFile = true;

class AdapterDump : public LogTest {
protected:
    FakeShell shell_;
};

uint32_t systemDirectory(const char* directory, char* buffer, uint32_t size) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(directory));
    if (length + 1 > size) return length + 1;
    std::memcpy(buffer, directory, length + 1);
    return length;
}

TEST_F(AdapterDump, RunsTheToolByItsFullPathInTheSystemDirectory) {
    const char* const directories[] = {kSystemDirectory, kSystemDirectoryWithSeparator};
    const char* const expected = kExpectedDumpCommand;
    static const char* directory = nullptr;
    for (const char* d : directories) {
        directory = d;
        Replace fixed(
            platform.GetSystemDirectoryA,
            +[](char* buffer, uint32_t size) { return systemDirectory(directory, buffer, size); });
        EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
        EXPECT_EQ(FakeShell::command, expected) << d;
    }

    // The target's own directory, which is the sample's.
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_EQ(FakeShell::command, expected) << "the system's own directory";
}

TEST_F(AdapterDump, WithoutTheSystemDirectoryNothingRuns) {
    static uint32_t answer = 0;
    for (const uint32_t a : {0u, 300u, 5000u}) {  // failed; longer than the buffer
        answer = a;
        Replace failing(
            platform.GetSystemDirectoryA, +[](char*, uint32_t) { return answer; });
        EXPECT_EQ(QVRXDumpAdapterInfo(), -1);
    }
    EXPECT_EQ(FakeShell::runs, 0);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

TEST_F(AdapterDump, StatusZeroCopiesTheOutputAndDeletesTheFile) {
    writeFile(kTemporary, "stale output of an earlier run\r\n");
    ASSERT_EQ(QVRXWriteLog(2, "before", "Host", "1"), 0);
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists(kTemporary));
    EXPECT_EQ(FakeShell::deletes, 1);
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nbefore" +
                         dumped("Windows IP Configuration\r\n\r\n   Host Name . . : vm\r\n"));
}

TEST_F(AdapterDump, NonZeroStatusIsReturnedUnchangedAndNothingElseHappens) {
    for (const int32_t status : {1, -1, 2, 127, 137, 255, 9009, -2147483647 - 1}) {
        fs::remove(kTemporary);
        FakeShell::status = status;
        FakeShell::createsFile = status != -1;  // no interpreter, no redirection
        EXPECT_EQ(QVRXDumpAdapterInfo(), status);
        EXPECT_EQ(fileExists(kTemporary), FakeShell::createsFile) << status;
        if (FakeShell::createsFile) {
            EXPECT_EQ(readFile(kTemporary), FakeShell::output) << status;
        }
    }
    EXPECT_EQ(FakeShell::deletes, 0);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

TEST_F(AdapterDump, FailingCopyStillDeletesTheFileAndGivesZero) {
    // The log cannot be created: the copy gives 1.
    fs::create_directory("KelvoranLog.txt");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists(kTemporary));
    fs::remove("KelvoranLog.txt");

    // The file the tool should have written is missing: the copy reports it.
    FakeShell::createsFile = false;
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_EQ(FakeShell::deletes, 2);
    EXPECT_EQ(log(), logHeader(kStart) + "\r\nUlmavex 1.2.0 " + kStart + "\r\n\r\n\r\n" +
                         "Coule not open file to dump");

    // A deletion that fails goes unnoticed.
    FakeShell::createsFile = true;
    Replace undeletable(
        platform.DeleteFileA, +[](const char*) { return 0; });
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_TRUE(fileExists(kTemporary));
}

}  // namespace
}  // namespace uvx::test
