// The logs in tests/qvrxdiag/logs, which the log reader's tests read, are
// the bytes this code writes: each is made again here and compared.
#include <gtest/gtest.h>

#include <string>

#include "log_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) {
    const std::string bytes = readFile(fs::path(ULMAVEXA_LOG_FIXTURES) / name);
    EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
    return bytes;
}

using LogFixtures = LogTest;

// The log a host's usual run leaves, closed at the end.
TEST_F(LogFixtures, WorkedExample) {
    writeWorkedExample();
    EXPECT_EQ(log(), fixture("worked-example.txt"));
}

// A run that ends right after its adapter configuration dump, as an
// interrupted qvrxdiag does: the end marker is written but not yet flushed,
// so the file holds the dump's text and no end marker, and the header its
// placeholder.
TEST_F(LogFixtures, CutOffDump) {
    ASSERT_EQ(QVRXInitLog(), 0);
    at(9, 5, 8);
    ASSERT_EQ(QVRXWriteLog(2, "diagnostic run started", "qvrxdiag", "1.2.0"), 0);
    ASSERT_EQ(QVRXWriteLog(2, "library: ulmavexa.dll", "qvrxdiag", "1.2.0"), 0);
    writeFile("qvrxtemp.dat",
              "\r\nWindows IP Configuration\r\n\r\n"
              "   Host Name . . . . . . . . . . . . : testhost\r\n"
              "   Primary Dns Suffix  . . . . . . . : \r\n");
    ASSERT_EQ(QVRXLogFileContents("qvrxtemp.dat"), 0);
    EXPECT_EQ(log(), fixture("cut-off-dump.txt"));
}

// Closed, reopened by the next entry and closed again: the header keeps the
// first close's time, the second close's End Date line lands at the end.
TEST_F(LogFixtures, CloseAndReopen) {
    ASSERT_EQ(QVRXInitLog(), 0);
    at(9, 5, 8);
    ASSERT_EQ(QVRXWriteLog(2, "run one", "Tester", "2.4"), 0);
    at(9, 10, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    at(9, 20, 0);
    ASSERT_EQ(QVRXWriteLog(2, "written after the reopening", "Tester", "2.4"), 0);
    at(9, 20, 1);
    ASSERT_EQ(QVRXWriteLog(2, "Call to GetAdaptersInfo failed.\n", "Ulmavex", "1.2.0"), 0);
    at(9, 20, 2);
    ASSERT_EQ(QVRXWriteLog(2, "Echo 12 ms", "Tester", "2.4"), 0);
    at(9, 30, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(log(), fixture("close-reopen.txt"));
}

// The second file of a run whose host changed its current directory between
// a close and the next entry: the reopening creates a log without a header.
TEST_F(LogFixtures, ReopenedElsewhere) {
    ASSERT_EQ(QVRXWriteLog(2, "in the first directory", "Tester", "2.4"), 0);
    at(9, 10, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    fs::create_directory("elsewhere");
    fs::current_path("elsewhere");
    at(9, 20, 0);
    ASSERT_EQ(QVRXWriteLog(2, "in the second directory", "Tester", "2.4"), 0);
    at(9, 20, 1);
    ASSERT_EQ(QVRXWriteLog(2, "Coule not open file to dump", "Ulmavex", "1.2.0"), 0);
    at(9, 30, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(log(), fixture("reopened-elsewhere.txt"));
}

}  // namespace
}  // namespace uvx::test
