// The diagnostic log: header, entries, level filter, stream lifetime,
// registry record. Whole files are compared byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log_fixture.h"
#include "target_texts.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

using LogFile = LogTest;

TEST_F(LogFile, WorkedExampleByteForByte) {
    writeWorkedExample();

    const std::string expected =
        "**********************************************************************\r\n"
        "        Ulmavex Network Diagnostic Library - Diagnostic Log\r\n"
        "**********************************************************************\r\n"
        "Log File Version : 1.2\r\n"
        "Start Date : Wed Jun 11 09:05:07 2008\r\n"
        " \r\n"
        "End Date : Wed Jun 11 09:17:42 2008\r\n"
        " \r\n"
        "         \r\n"
        "\r\n"
        "Ulmavex 1.2.0 Wed Jun 11 09:05:09 2008\r\n"
        "\r\n"
        "\r\n"
        "Coule not open file to dump\r\n"
        "Call to GetAdaptersInfo failed.\r\n"
        "\r\n"
        "Tester 2.4 Wed Jun 11 09:06:30 2008\r\n"
        "\r\n"
        "\r\n"
        "Port check passed\r\n"
        "Echo 12 ms";
    EXPECT_EQ(log(), expected);
}

TEST_F(LogFile, HeaderLayout) {
    ASSERT_EQ(QVRXInitLog(), 0);
    const std::string header = log();
    EXPECT_EQ(header, logHeader(kStart));
    ASSERT_EQ(header.size(), 322u);
    EXPECT_EQ(header.substr(271, 11), "End Date : ");

    at(23, 59, 59);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    ASSERT_EQ(closed.size(), 322u);
    EXPECT_EQ(closed.substr(0, 271), header.substr(0, 271));
    EXPECT_EQ(closed.substr(271, 40), "End Date : Wed Jun 11 23:59:59 2008\r\n \r\n");
    EXPECT_EQ(closed.substr(311), std::string(9, ' ') + "\r\n");
}

TEST_F(LogFile, CreationEmptiesAnOldLog) {
    writeFile("KelvoranLog.txt", std::string(5000, 'x'));
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(log(), logHeader(kStart));
}

TEST_F(LogFile, FirstEntryCreatesTheLog) {
    at(10, 0, 0);
    ASSERT_EQ(QVRXWriteLog(2, "first", "Host", "9.9"), 0);
    EXPECT_EQ(log(), logHeader("Wed Jun 11 10:00:00 2008") +
                         "\r\nHost 9.9 Wed Jun 11 10:00:00 2008\r\n\r\n\r\nfirst");
}

// The level filter: signed, and 0xFFFF alone switches creation off.
struct LevelCase {
    int32_t logLevel;
    int32_t entryLevel;
    bool written;
};

class LevelFilter : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelFilter, WritesOnlyAtOrAboveTheThreshold) {
    const LevelCase c = GetParam();
    EXPECT_EQ(QVRXSetLogLevel(c.logLevel), 0);
    EXPECT_EQ(QVRXWriteLog(c.entryLevel, "entry", "Host", "1"), 0);
    EXPECT_EQ(fileExists("KelvoranLog.txt"), c.written);
    if (c.written) {
        EXPECT_EQ(log().substr(log().size() - 7), "\r\nentry");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelFilter,
    ::testing::Values(LevelCase{2, 2, true}, LevelCase{2, 1, false}, LevelCase{-5, -5, true},
                      LevelCase{-5, -6, false}, LevelCase{0, -1, false}, LevelCase{-1, 0, true},
                      // creation switched off: nothing, even at the level
                      LevelCase{0xFFFF, 0xFFFF, false}, LevelCase{0xFFFF, 0x7FFFFFFF, false},
                      LevelCase{0x10000, 0xFFFF, false}, LevelCase{0x10000, 0x10000, true}));

TEST_F(LogFile, LevelOffKeepsTheLogFromBeingCreatedOnly) {
    QVRXSetLogLevel(0xFFFF);
    EXPECT_EQ(QVRXInitLog(), 0);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);

    // 0x10000 is not the off value: the log is created.
    QVRXSetLogLevel(0x10000);
    EXPECT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(log(), logHeader(kStart));

    // With a log open, 0xFFFF only filters.
    QVRXSetLogLevel(0xFFFF);
    EXPECT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(QVRXWriteLog(0xFFFF, "kept", "Host", "1"), 0);
    EXPECT_EQ(log().substr(log().size() - 6), "\r\nkept");
}

// Module header lines follow the second character of the module name.
struct ModuleCase {
    const char* description;
    std::vector<const char*> names;
    std::string body;
};

class ModuleHeaders : public LogTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleHeaders, AppearWhenTheSecondCharacterChanges) {
    const ModuleCase c = GetParam();
    int second = 0;
    for (const char* name : c.names) {
        FakeClock::now = FakeClock::at(2008, 6, 11, 12, 0, second++);
        ASSERT_EQ(QVRXWriteLog(2, "m", name, "v"), 0);
    }
    EXPECT_EQ(log().substr(322), c.body) << c.description;
}

std::string noon(int second) { return "Wed Jun 11 12:00:0" + std::to_string(second) + " 2008"; }

INSTANTIATE_TEST_SUITE_P(
    Names, ModuleHeaders,
    ::testing::Values(
        ModuleCase{
            "same module twice", {"Host", "Host"}, moduleLine("Host", "v", noon(0)) + "\r\nm\r\nm"},
        ModuleCase{"same second character",
                   {"Host", "Post"},
                   moduleLine("Host", "v", noon(0)) + "\r\nm\r\nm"},
        ModuleCase{"a switch and back",
                   {"Host", "Tester", "Host"},
                   moduleLine("Host", "v", noon(0)) + "\r\nm" + moduleLine("Tester", "v", noon(1)) +
                       "\r\nm" + moduleLine("Host", "v", noon(2)) + "\r\nm"},
        ModuleCase{"second character a space, as at load", {"A b", "A c"}, "\r\nm\r\nm"},
        ModuleCase{"one-character names compare their terminator",
                   {"A", "B", "Host"},
                   moduleLine("A", "v", noon(0)) + "\r\nm\r\nm" + moduleLine("Host", "v", noon(2)) +
                       "\r\nm"}));

TEST_F(LogFile, TextsAreWrittenVerbatimWithLineFeedsAsLineEnds) {
    struct {
        const char* message;
        const char* written;
    } const cases[] = {
        {"100% %s %d %n %%", "100% %s %d %n %%"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb"},  // as a text-mode stream writes it
        {"lone\rcr", "lone\rcr"},
        {"", ""},
        {"\n", "\r\n"},
    };
    ASSERT_EQ(QVRXWriteLog(2, "start", "Host", "1"), 0);
    for (const auto& c : cases) {
        const size_t before = log().size();
        ASSERT_EQ(QVRXWriteLog(2, c.message, "Host", "1"), 0);
        EXPECT_EQ(log().substr(before), std::string("\r\n") + c.written) << c.message;
    }
    // Module texts too.
    const size_t before = log().size();
    ASSERT_EQ(QVRXWriteLog(2, "x", "M%s\nod", "1%d\n"), 0);
    EXPECT_EQ(log().substr(before), "\r\nM%s\r\nod 1%d\r\n Wed Jun 11 09:05:07 2008\r\n\r\n\r\nx");
}

TEST_F(LogFile, MegabyteMessageIsWrittenWhole) {
    std::string message;
    std::string written;
    for (int i = 0; message.size() < (1u << 20); ++i) {
        const std::string line = "line " + std::to_string(i) + " of a long message";
        message += line + "\n";
        written += line + "\r\n";
    }
    ASSERT_EQ(QVRXWriteLog(2, message.c_str(), "Host", "1"), 0);
    const std::string file = log();
    ASSERT_EQ(file.size(), 322 + moduleLine("Host", "1", kStart).size() + 2 + written.size());
    EXPECT_TRUE(file.compare(file.size() - written.size(), written.size(), written) == 0);
}

TEST_F(LogFile, CloseTwiceAndBeforeAnyLog) {
    EXPECT_EQ(QVRXCloseLog(), 0);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));

    ASSERT_EQ(QVRXInitLog(), 0);
    at(9, 10, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    at(9, 11, 0);
    EXPECT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(log(), closed);
}

TEST_F(LogFile, SeekOnlyWhileAStreamIsOpen) {
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    ASSERT_EQ(QVRXWriteLog(2, "again", "Host", "1"), 0);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);
}

TEST_F(LogFile, EntryAfterCloseAppendsAndSecondCloseAddsItsLine) {
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    at(9, 10, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string stamped = log();

    at(9, 20, 0);
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);  // same module: no header line
    at(9, 30, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(log(), stamped + "\r\ntwo" + "End Date : Wed Jun 11 09:30:00 2008\r\n \r\n");
}

TEST_F(LogFile, OpenStreamFollowsItsFileWhenTheDirectoryChanges) {
    const fs::path first = scratch_.path();
    const fs::path second = first / "elsewhere";
    fs::create_directory(second);

    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    fs::current_path(second);
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);
    EXPECT_FALSE(fileExists(second / "KelvoranLog.txt"));
    EXPECT_EQ(readFile(first / "KelvoranLog.txt").substr(322),
              moduleLine("Host", "1", kStart) + "\r\none\r\ntwo");

    // Only a reopening after a close looks in the new directory.
    ASSERT_EQ(QVRXCloseLog(), 0);
    ASSERT_EQ(QVRXWriteLog(2, "three", "Host", "1"), 0);
    EXPECT_EQ(readFile(second / "KelvoranLog.txt"), "\r\nthree");
}

TEST_F(LogFile, UnloadKeepsEntriesAndThePlaceholder) {
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXWriteLog(2, "kept", "Host", "1"), 0);
    unloadLibrary(false);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nkept");

    // Loaded again: load values, so the next creation empties the file.
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(log(), logHeader(kStart));
}

// When the whole process is ending, the unload still writes out what the
// log holds back. A thread that held the log's lock may have been ended
// with the process: then the unload leaves the log as it is, not waiting.
TEST_F(LogFile, ProcessEndingWritesWhatIsHeldBackUnlessTheLogIsLocked) {
    writeFile("input.txt", "x");
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    unloadLibrary(true);
    EXPECT_EQ(log(), logHeader(kStart) + dumped("x"));

    fs::remove("KelvoranLog.txt");
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&holding, &release] {
        const StateLock lock;
        holding = true;
        while (!release) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    unloadLibrary(true);
    EXPECT_EQ(log(), logHeader(kStart) + kDumpBegin + "x");
    release = true;
    holder.join();
}

// --- Registry record -------------------------------------------------------------

std::string recorded() { return FakeRegistry::values["SOFTWARE\\Tovrine\\Log\\LogFileName"]; }

TEST_F(LogFile, CreationRecordsTheDirectory) {
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(FakeRegistry::lastCreatedKey, "SOFTWARE\\Tovrine\\Log");
    EXPECT_EQ(FakeRegistry::lastAccess, 0xF003Fu);
    const std::string directory = fs::current_path().string();
    ASSERT_LT(directory.size(), 100u) << "scratch directory too deep for this test";
    std::string expected = directory;
    expected.resize(100, '\0');
    EXPECT_EQ(recorded(), expected);
}

// The record's 100 bytes hold a directory of 99 characters and its
// terminator; one of 100 does not fit and leaves them all zero.
TEST_F(LogFile, DirectoryOfHundredCharactersIsRecordedEmpty) {
    const std::string base = scratch_.path().string();
    ASSERT_LT(base.size(), 90u) << "scratch directory too deep for this test";
    for (const size_t length : {99u, 100u, 130u}) {
        const fs::path directory = scratch_.path() / std::string(length - base.size() - 1, 'd');
        fs::create_directory(directory);
        fs::current_path(directory);
        ASSERT_EQ(fs::current_path().string().size(), length);
        logUnload();
        ASSERT_EQ(QVRXInitLog(), 0) << length;
        std::string expected(100, '\0');
        if (length < 100) expected.replace(0, length, fs::current_path().string());
        EXPECT_EQ(recorded(), expected) << length;
    }
}

struct RegistryFault {
    const char* description;
    int32_t createStatus;
    bool directoryFails;
    int32_t setStatus;
    int32_t initResult;
    bool valueWritten;
};

class RegistryFaults : public LogTest, public ::testing::WithParamInterface<RegistryFault> {};

TEST_P(RegistryFaults, LeaveTheLogOpen) {
    const RegistryFault c = GetParam();
    FakeRegistry::createStatus = c.createStatus;
    FakeRegistry::setStatus = c.setStatus;
    Replace noDirectory(platform.GetCurrentDirectoryA,
                        c.directoryFails ? +[](uint32_t, char*) -> uint32_t { return 0; }
                                         : platform.GetCurrentDirectoryA);
    EXPECT_EQ(QVRXInitLog(), c.initResult) << c.description;
    EXPECT_EQ(FakeRegistry::values.count("SOFTWARE\\Tovrine\\Log\\LogFileName") > 0,
              c.valueWritten);
    EXPECT_EQ(FakeRegistry::openKeys, 0);
    EXPECT_EQ(log(), logHeader(kStart));
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);  // open all the same
}

INSTANTIATE_TEST_SUITE_P(Faults, RegistryFaults,
                         ::testing::Values(RegistryFault{"key cannot be created", kRegAccessDenied,
                                                         false, kRegOk, 0, false},
                                           RegistryFault{"directory cannot be read", kRegOk, true,
                                                         kRegOk, 0, false},
                                           RegistryFault{"value cannot be written", kRegOk, false,
                                                         kRegAccessDenied, 1, false}));

TEST_F(LogFile, EntryThatCreatesTheLogLandsWhenOnlyTheRecordFails) {
    FakeRegistry::setStatus = kRegAccessDenied;
    EXPECT_EQ(QVRXWriteLog(2, "kept", "Host", "1"), 0);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nkept");
}

// --- A second creation call ------------------------------------------------------

// Every name the library opens, each open then made in the current
// directory under the name's last part: a name outside it is never opened.
std::vector<std::string> namesOpened;
FileHandle openHere(const char* name, uint32_t how) {
    namesOpened.emplace_back(name);
    return platformDefaults().openFile(fs::path(name).filename().string().c_str(), how);
}

TEST_F(LogFile, SecondInitKeepsTheOpenStream) {
    namesOpened.clear();
    const Replace opens(platform.openFile, openHere);
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    const std::string before = log();
    EXPECT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(namesOpened, std::vector<std::string>{"KelvoranLog.txt"}) << "a second file opened";
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);
    EXPECT_EQ(log(), before + "\r\ntwo");
}

// The recorded directory and the separator: one is put between them only
// when the directory does not end with one, as a root directory does.
TEST_F(LogFile, SecondInitAfterCloseOpensTheRecordedDirectorysLog) {
    const std::string separator(1, kPathSeparator);
    const struct {
        std::string directory;
        std::string opened;
    } cases[] = {
        {separator, separator + "KelvoranLog.txt"},
        {"top" + separator, "top" + separator + "KelvoranLog.txt"},
        {"top" + separator + "sub", "top" + separator + "sub" + separator + "KelvoranLog.txt"},
        {"x", "x" + separator + "KelvoranLog.txt"},
    };
    const Replace opens(platform.openFile, openHere);
    for (const auto& c : cases) {
        logUnload();
        ASSERT_EQ(QVRXInitLog(), 0);
        ASSERT_EQ(QVRXCloseLog(), 0);
        std::string record = c.directory;
        record.resize(100, '\0');
        FakeRegistry::values["SOFTWARE\\Tovrine\\Log\\LogFileName"] = record;
        namesOpened.clear();
        EXPECT_EQ(QVRXInitLog(), 0) << c.directory;
        EXPECT_EQ(namesOpened, std::vector<std::string>{c.opened});
    }
}

TEST_F(LogFile, SecondInitAfterCloseReopensTheRecordedLog) {
    const fs::path first = scratch_.path();
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string stamped = log();

    const fs::path other = first / "other";
    fs::create_directory(other);
    fs::current_path(other);
    ASSERT_EQ(QVRXInitLog(), 0);
    EXPECT_EQ(FakeRegistry::openKeys, 0);
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);
    EXPECT_FALSE(fileExists(other / "KelvoranLog.txt"));
    EXPECT_EQ(readFile(first / "KelvoranLog.txt"), stamped + "\r\ntwo");
}

struct ReopenFault {
    const char* description;
    int32_t openStatus;
    int32_t queryStatus;
    std::string value;  // what "LogFileName" holds; empty string: no value
};

class SecondInitFaults : public LogTest, public ::testing::WithParamInterface<ReopenFault> {};

TEST_P(SecondInitFaults, GiveOneAndOpenNothing) {
    const ReopenFault c = GetParam();
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    FakeRegistry::values.clear();
    if (!c.value.empty()) FakeRegistry::values["SOFTWARE\\Tovrine\\Log\\LogFileName"] = c.value;
    FakeRegistry::openStatus = c.openStatus;
    FakeRegistry::queryStatus = c.queryStatus;
    EXPECT_EQ(QVRXInitLog(), 1) << c.description;
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_EQ(FakeRegistry::openKeys, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SecondInitFaults,
    ::testing::Values(ReopenFault{"key missing", kRegNotFound, kRegOk, ""},
                      ReopenFault{"value missing", kRegOk, kRegOk, ""},
                      ReopenFault{"value unreadable", kRegOk, kRegAccessDenied, "x"},
                      ReopenFault{"value empty", kRegOk, kRegOk, std::string(100, '\0')},
                      ReopenFault{"value too long", kRegOk, kRegOk, std::string(101, 'a')},
                      // 100 bytes and no terminator: read bounded, no such directory
                      ReopenFault{"unterminated value", kRegOk, kRegOk, std::string(100, 'a')}));

// --- Faults of the file and the clock --------------------------------------------

TEST_F(LogFile, LogThatCannotBeCreatedIsRetried) {
    fs::create_directory("KelvoranLog.txt");  // the name is taken by a directory
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_EQ(QVRXWriteLog(2, "lost", "Host", "1"), 1);
    EXPECT_TRUE(FakeRegistry::values.empty());

    fs::remove("KelvoranLog.txt");
    EXPECT_EQ(QVRXWriteLog(2, "kept", "Host", "1"), 0);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nkept");
}

// A file at the log's name with another name elsewhere (a hard link) is
// left alone as a symbolic link is: creating the log would empty the
// other file, reopening it would write into it.
TEST_F(LogFile, HardLinkAtTheNameIsLeftAlone) {
    const std::string precious = "the host's own file\r\n";
    writeFile("victim.txt", precious);
    fs::create_hard_link("victim.txt", "KelvoranLog.txt");
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(QVRXLogFileContents("victim.txt"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_TRUE(FakeRegistry::values.empty());

    // The next call tries again.
    fs::remove("KelvoranLog.txt");
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    EXPECT_EQ(closed.substr(322), moduleLine("Host", "1", kStart) + "\r\none");

    // Reopened by an entry or a second creation call: the same.
    fs::rename("KelvoranLog.txt", "closed.txt");
    fs::create_hard_link("victim.txt", "KelvoranLog.txt");
    EXPECT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 1);
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_EQ(readFile("closed.txt"), closed);
}

TEST_F(LogFile, LogThatCannotBeReopenedGivesOne) {
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    fs::remove("KelvoranLog.txt");
    fs::create_directory("KelvoranLog.txt");
    EXPECT_EQ(QVRXWriteLog(2, "lost", "Host", "1"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
}

// Opens of the log that the platform refuses, by the entry and by a second
// creation call, at creation and after a close: 1, nothing written, the
// registry untouched; once the platform lets the name be opened again, the
// log is made or reopened as usual.
bool refuseTheLog = false;

FileHandle openUnlessTheLog(const char* name, uint32_t how) {
    const std::string path = name;
    const std::string log = "KelvoranLog.txt";
    const bool isTheLog =
        path.size() >= log.size() && path.compare(path.size() - log.size(), log.size(), log) == 0;
    return refuseTheLog && isTheLog ? kNoFile : platformDefaults().openFile(name, how);
}

TEST_F(LogFile, OpensThePlatformRefusesGiveOne) {
    writeFile("input.txt", "text");
    const Replace refusing(platform.openFile, openUnlessTheLog);
    refuseTheLog = true;
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXWriteLog(2, "lost", "Host", "1"), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
    EXPECT_TRUE(FakeRegistry::values.empty());

    refuseTheLog = false;
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    refuseTheLog = true;
    EXPECT_EQ(QVRXWriteLog(2, "lost", "Host", "1"), 1);
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_EQ(log(), closed);

    refuseTheLog = false;
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);
    EXPECT_EQ(log(), closed + "\r\ntwo");
}

// Writes that the platform cuts short or refuses: a short write is carried
// on until the entry is whole, an interrupted one is tried again, an error
// gives 1. Each entry is one write when nothing goes wrong.
struct WriteFault {
    const char* description;
    uint32_t largest;
    std::vector<int32_t> codes;
    int32_t result;
    size_t bytesWritten;  // of the entry's 13: "\r\nan entry\r\n"
    int writes = 0;       // the write calls made, when not 0
};

void PrintTo(const WriteFault& c, std::ostream* out) { *out << c.description; }

class EntryWriteFaults : public LogTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(EntryWriteFaults, AreCarriedOnOrGiveOne) {
    const WriteFault c = GetParam();
    ASSERT_EQ(QVRXWriteLog(2, "first", "Host", "1"), 0);
    const std::string before = log();
    const FileFaults installed;
    FileFaults::writes.largest = c.largest;
    FileFaults::writes.codes = c.codes;
    EXPECT_EQ(QVRXWriteLog(2, "an entry\n", "Host", "1"), c.result) << c.description;
    EXPECT_EQ(log(), before + std::string("\r\nan entry\r\n").substr(0, c.bytesWritten))
        << c.description;
    if (c.largest == 0 && c.codes.empty()) {
        EXPECT_EQ(FileFaults::writes.calls, 1) << "an entry is one write";
    }
    if (c.writes != 0) {
        EXPECT_EQ(FileFaults::writes.calls, c.writes) << c.description;
    }
    // The next entry is whole again.
    FileFaults::writes = FileFaults::Queue{};
    ASSERT_EQ(QVRXWriteLog(2, "next", "Host", "1"), 0);
    EXPECT_EQ(log().substr(log().size() - 6), "\r\nnext");
}

constexpr int32_t kMore = FileFaults::kReportsMore;

INSTANTIATE_TEST_SUITE_P(
    Faults, EntryWriteFaults,
    ::testing::Values(WriteFault{"no fault", 0, {}, 0, 13},
                      WriteFault{"a byte a write", 1, {}, 0, 13},
                      WriteFault{"five bytes a write", 5, {}, 0, 13},
                      WriteFault{
                          "interrupted twice", 0, {kErrorInterrupted, kErrorInterrupted}, 0, 13},
                      WriteFault{"disk full", 0, {kDiskFullError}, 1, 0},
                      WriteFault{"short, then disk full", 5, {0, kDiskFullError}, 1, 5},
                      WriteFault{"short, interrupted, short", 4, {0, kErrorInterrupted}, 0, 13},
                      // Not believed, so not carried on from: 1 at once.
                      WriteFault{"reports more than asked", 0, {kMore, kDiskFullError}, 1, 13, 1}));

// The module header line of an entry that did not reach the file is
// written with the next entry of that module.
TEST_F(LogFile, HeaderOnAFullDiskGivesOneButTheLogStaysOpen) {
    const FileFaults installed;
    FileFaults::writes.codes = {kDiskFullError};
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);
    FileFaults::writes.codes = {kDiskFullError};
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(QVRXWriteLog(2, "written", "Host", "1"), 0);
    EXPECT_EQ(log(), moduleLine("Host", "1", kStart) + "\r\nwritten");
}

TEST_F(LogFile, EntryThatCreatesALogOnAFullDiskGivesOne) {
    const FileFaults installed;
    FileFaults::writes.codes = {kDiskFullError, kDiskFullError};
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(FileFaults::writes.calls, 2);  // the header, then the entry
}

TEST_F(LogFile, StampOnAFullDiskStillCloses) {
    ASSERT_EQ(QVRXInitLog(), 0);
    const FileFaults installed;
    FileFaults::writes.codes = {kDiskFullError};
    EXPECT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(log(), logHeader(kStart));
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
}

// Another program cut the log below its header: the End Date line is
// added at the end of what is left, as on a reopened log, never written
// at byte 271 behind a gap. A file that still holds the header is stamped
// in place.
TEST_F(LogFile, CloseAfterTheLogWasCutAddsTheEndDateAtItsEnd) {
    const std::string stamp = "End Date : Wed Jun 11 09:30:00 2008\r\n \r\n";
    for (const size_t cut : {0, 100, 321, 322}) {
        logUnload();
        fs::remove("KelvoranLog.txt");
        at(9, 5, 7);
        ASSERT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 0);
        const std::string written = log();
        fs::resize_file("KelvoranLog.txt", cut);
        at(9, 30, 0);
        ASSERT_EQ(QVRXCloseLog(), 0);
        const std::string expected =
            cut < 322 ? written.substr(0, cut) + stamp
                      : written.substr(0, 271) + stamp + written.substr(271 + 40, cut - 311);
        EXPECT_EQ(log(), expected) << "cut at " << cut;
    }
}

TEST_F(LogFile, FailuresOfSeekAndCloseAreReported) {
    ASSERT_EQ(QVRXInitLog(), 0);
    {
        Replace failingSeek(
            platform.moveFilePosition,
            +[](FileHandle, int64_t, uint32_t) -> int32_t { return kDiskFullError; });
        EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    }
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);
    Replace failingClose(
        platform.closeFile, +[](FileHandle file) -> int32_t {
            platformDefaults().closeFile(file);
            return kDiskFullError;
        });
    EXPECT_EQ(QVRXCloseLog(), -1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);  // closed all the same
}

// Another writer's text at the end of the log stays: every entry, dump
// block and held-back end marker goes to the end of the file as it is then,
// and only the End Date stamp writes inside the header.
TEST_F(LogFile, OutsideAppendsAreNeverOverwritten) {
    writeFile("input.txt", "dumped\n");
    auto outsideAppend = [](const char* text) {
        std::ofstream out("KelvoranLog.txt", std::ios::binary | std::ios::app);
        out << text;
    };
    ASSERT_EQ(QVRXInitLog(), 0);
    outsideAppend("<A>");
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    outsideAppend("<B>");
    ASSERT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 0);
    outsideAppend("<C>");
    ASSERT_EQ(QVRXSeekLogFileToEnd(), 0);
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    outsideAppend("<D>");
    at(9, 30, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string stamped = "End Date : Wed Jun 11 09:30:00 2008\r\n \r\n";
    EXPECT_EQ(log(), logHeader(kStart).substr(0, 271) + stamped + std::string(9, ' ') + "\r\n" +
                         "<A>--- File dump begins ---dumped\r\n<B>---- File dump ends ----" +
                         moduleLine("Host", "1", kStart) + "\r\nentry<C>" +
                         "--- File dump begins ---dumped\r\n<D>---- File dump ends ----");
}

// Several threads at once: every entry reaches the file whole and once,
// while another thread closes, reopens, dumps into and seeks the log.
TEST_F(LogFile, EntriesFromSeveralThreadsStayWhole) {
    writeFile("input.txt", "{dumped}");
    constexpr int kWriters = 3;
    constexpr int kEntries = 300;
    auto entryText = [](int writer, int entry) {
        return "[" + std::to_string(writer) + "#" + std::to_string(entry) + "]";
    };
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([writer, &entryText] {
            for (int entry = 0; entry < kEntries; ++entry)
                EXPECT_EQ(QVRXWriteLog(2, entryText(writer, entry).c_str(), "Host", "1"), 0);
        });
    }
    threads.emplace_back([] {
        for (int round = 0; round < 50; ++round) {
            EXPECT_EQ(QVRXCloseLog(), 0);
            EXPECT_EQ(QVRXLogFileContents("input.txt"), 0);
            QVRXSeekLogFileToEnd();
            QVRXWriteLog(2, "{closer}", "Other", "1");
        }
    });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(QVRXCloseLog(), 0);

    const std::string file = log();
    ASSERT_EQ(file.compare(0, 271, logHeader(kStart), 0, 271), 0);
    size_t brackets = 0;
    for (const char c : file) brackets += c == '[';
    EXPECT_EQ(brackets, size_t{kWriters * kEntries}) << "an entry lost or repeated";
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int entry = 0; entry < kEntries; ++entry) {
            const std::string whole = "\r\n" + entryText(writer, entry);
            const size_t found = file.find(whole);
            ASSERT_NE(found, std::string::npos) << whole.substr(2) << " is not whole";
            EXPECT_EQ(file.find(whole, found + 1), std::string::npos)
                << whole.substr(2) << " twice";
        }
    }
    // The begin marker and the dumped text go out together; the end marker
    // follows with the next piece.
    auto count = [&file](const std::string& text) {
        size_t found = 0;
        for (size_t at = file.find(text); at != std::string::npos; at = file.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("--- File dump begins ---{dumped}"), 50u) << "a dump was cut apart";
    EXPECT_EQ(count("{dumped}"), 50u);
    EXPECT_EQ(count("---- File dump ends ----"), 50u);
}

TEST_F(LogFile, ClockFailureGivesTheEpochText) {
    const std::string epoch = "Thu Jan 01 00:00:00 1970";
    {
        Replace failingClock(
            platform.time, +[]() -> int64_t { return -1; });
        ASSERT_EQ(QVRXInitLog(), 0);
    }
    Replace failingConversion(
        platform.localTime, +[](int64_t, CalendarTime*) { return false; });
    ASSERT_EQ(QVRXWriteLog(2, "e", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string file = log();
    EXPECT_EQ(file.size(), 322u + moduleLine("Host", "1", epoch).size() + 3);
    EXPECT_EQ(file.substr(0, 271), logHeader(epoch).substr(0, 271));
    EXPECT_EQ(file.substr(271, 40), "End Date : " + epoch + "\r\n \r\n");
    EXPECT_NE(file.find("\r\nHost 1 " + epoch + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace uvx::test
