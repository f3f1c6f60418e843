// The adapter configuration dump through the seam: the command line it
// runs, what each status leads to, and the temporary file's fate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
// file it is given as its standard output, and ends with `status`; the
// deletions of the file are counted.
class FakeShell {
public:
    FakeShell()
        : runCommand_(platform.runCommand, run), deleteFile_(platform.deleteOpenFile, deleteFile) {
        command.clear();
        runs = deletes = 0;
        status = 0;
        output = "Windows IP Configuration\r\n\r\n   Host Name . . : vm\n";
        writesOutput = true;
    }
    static std::string command;
    static int runs;
    static int deletes;
    static int32_t status;
    static std::string output;
    static bool writesOutput;

    static int32_t run(const char* line, FileHandle file) {
        command = line;
        ++runs;
        uint32_t written = 0;
        if (writesOutput) {
            EXPECT_EQ(platformDefaults().writeFile(file, output.data(),
                                                   static_cast<uint32_t>(output.size()), &written),
                      0);
        }
        return status;
    }
    static int32_t deleteFile(FileHandle file, const char* name) {
        ++deletes;
        return platformDefaults().deleteOpenFile(file, name);
    }

private:
    Replace<decltype(Platform::runCommand)> runCommand_;
    Replace<decltype(Platform::deleteOpenFile)> deleteFile_;
};
std::string FakeShell::command;
int FakeShell::runs = 0;
int FakeShell::deletes = 0;
int32_t FakeShell::status = 0;
std::string FakeShell::output;
bool FakeShell::writesOutput = true;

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
    for (const int32_t status : {1, 2, 127, 137, 255, 9009, -2147483647 - 1}) {
        fs::remove(kTemporary);
        FakeShell::status = status;
        EXPECT_EQ(QVRXDumpAdapterInfo(), status);
        EXPECT_EQ(readFile(kTemporary), FakeShell::output) << status;
    }
    EXPECT_EQ(FakeShell::deletes, 0);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

// -1: no interpreter started, or its status could not be had. The file the
// library made for the command goes again; nothing is copied.
TEST_F(AdapterDump, WithoutAnInterpretersStatusTheFileIsDeleted) {
    FakeShell::status = -1;
    FakeShell::writesOutput = false;
    EXPECT_EQ(QVRXDumpAdapterInfo(), -1);
    EXPECT_FALSE(fileExists(kTemporary));
    EXPECT_EQ(FakeShell::deletes, 1);

    FakeShell::writesOutput = true;  // the tool ran, but its status is lost
    EXPECT_EQ(QVRXDumpAdapterInfo(), -1);
    EXPECT_FALSE(fileExists(kTemporary));
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

// The library makes the output file itself, empty and in place of any
// older one, before the command runs; one it cannot make runs nothing.
TEST_F(AdapterDump, OutputFileIsMadeBeforeTheCommandRuns) {
    writeFile(kTemporary, "stale output of an earlier run\r\n");
    static bool madeEmpty = false;
    Replace checking(
        platform.runCommand, +[](const char* line, FileHandle file) {
            madeEmpty = readFile(kTemporary).empty() && platform.fileSize(file) == 0;
            return FakeShell::run(line, file);
        });
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_TRUE(madeEmpty);

    Replace unopenable(
        platform.openFile, +[](const char*, uint32_t) { return kNoFile; });
    EXPECT_EQ(QVRXDumpAdapterInfo(), 1);
    EXPECT_EQ(FakeShell::runs, 1);
    EXPECT_EQ(FakeShell::deletes, 1);
}

TEST_F(AdapterDump, FailingCopyStillDeletesTheFileAndGivesZero) {
    // The log cannot be created: the copy gives 1.
    fs::create_directory("KelvoranLog.txt");
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_FALSE(fileExists(kTemporary));
    fs::remove("KelvoranLog.txt");

    // A tool that prints nothing: the markers stand side by side.
    FakeShell::writesOutput = false;
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_EQ(FakeShell::deletes, 2);
    EXPECT_FALSE(fileExists(kTemporary));
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped(""));

    // A deletion that fails goes unnoticed.
    FakeShell::writesOutput = true;
    Replace undeletable(
        platform.deleteOpenFile, +[](FileHandle, const char*) { return 0; });
    EXPECT_EQ(QVRXDumpAdapterInfo(), 0);
    EXPECT_TRUE(fileExists(kTemporary));
}

// A link at the temporary file's name is replaced, its target never opened
// nor removed: the tool's output, the copy and the file left behind are
// those of a plain name. (Under Wine a Unix link is followed by the
// system's calls on that name.) Nothing else of the library's stays behind.
TEST_F(AdapterDump, LinkAtTheNameIsReplacedAndItsTargetKept) {
    if (!canMakeLinks()) GTEST_SKIP() << "no way to make a link here";
    fs::create_directory("elsewhere");
    const std::string victim = "elsewhere/victim.txt";
    const std::string kept = "the victim's own text\r\n";
    for (const int32_t status : {0, 9009}) {
        writeFile(victim, kept);
        fs::remove(kTemporary);
        ASSERT_TRUE(makeLink(victim, kTemporary));
        FakeShell::status = status;
        EXPECT_EQ(QVRXDumpAdapterInfo(), status);
        EXPECT_EQ(readFile(victim), kept) << status;
        EXPECT_FALSE(fs::is_symlink(kTemporary));
        if (status == 0)
            EXPECT_FALSE(fileExists(kTemporary));
        else
            EXPECT_EQ(readFile(kTemporary), FakeShell::output);
    }
    logFlush();
    const std::string copied = dumped("Windows IP Configuration\r\n\r\n   Host Name . . : vm\r\n");
    EXPECT_EQ(log(), logHeader(kStart) + copied);
    fs::remove(kTemporary);  // the failing tool's output, left for a look
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KelvoranLog.txt", "elsewhere"}));
}

// A FIFO at the temporary file's name, or a link to one, is no file the
// library may replace: nothing runs and it stays as it was, with result 1,
// natively as under Wine (Windows itself keeps no FIFO on a disk).
TEST_F(AdapterDump, FifoAtTheNameIsLeftAsItIs) {
    if (!canMakeLinks()) GTEST_SKIP() << "no way to make a FIFO here";
    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "a link to a FIFO" : "a FIFO");
        const std::vector<std::string> made = throughALink
                                                  ? std::vector<std::string>{"fifo", kTemporary}
                                                  : std::vector<std::string>{kTemporary};
        ASSERT_TRUE(throughALink ? makeFifo("fifo") && makeLink("fifo", kTemporary)
                                 : makeFifo(kTemporary));
        EXPECT_EQ(QVRXDumpAdapterInfo(), 1);
        EXPECT_EQ(FakeShell::runs, 0);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator("."))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, made);
        // The link before its FIFO: Wine sees no link to nowhere.
        for (auto name = made.rbegin(); name != made.rend(); ++name)
            EXPECT_TRUE(removeMade(*name)) << *name;
    }
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
}

}  // namespace
}  // namespace uvx::test
