// What only Linux shows: names at the log's place that are not followed,
// descriptors that programs the host starts do not inherit, and where the
// stand-in keeps the registry record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bounded_call.h"
#include "log/log.h"
#include "log_fixture.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

using PosixLog = LogTest;

// A listening socket's file at `name`; the descriptor stays with the caller.
int makeSocketFile(const char* name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// What a program the process starts has open: `ls -l` of its descriptors.
std::string descriptorsOfAChild() {
    std::FILE* child = popen("ls -l /proc/self/fd/", "r");
    std::string listing;
    char line[512];
    while (child && std::fgets(line, sizeof line, child)) listing += line;
    if (child) pclose(child);
    return listing;
}

// Whatever stands at the log's name and is no regular file of its own is
// left as it is: the log counts as one that cannot be created, and nothing
// waits for a FIFO's other end.
TEST_F(PosixLog, NameThatIsNoRegularFileIsNotOpened) {
    const std::string precious = "the host's own file\n";
    struct {
        const char* description;
        void (*make)();
    } const cases[] = {
        {"a link to a file of the host's",
         [] { fs::create_symlink("victim.txt", "KelvoranLog.txt"); }},
        {"a link to nowhere",
         [] { fs::create_symlink("made-by-the-link.txt", "KelvoranLog.txt"); }},
        {"a link to a device", [] { fs::create_symlink("/dev/full", "KelvoranLog.txt"); }},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("KelvoranLog.txt", 0600), 0); }},
        {"a socket", [] { close(makeSocketFile("KelvoranLog.txt")); }},
    };
    for (const auto& c : cases) {
        logUnload();
        fs::remove("KelvoranLog.txt");
        writeFile("victim.txt", precious);
        c.make();
        const auto kind = fs::symlink_status("KelvoranLog.txt").type();
        EXPECT_EQ(resultWithin(10, [] { return QVRXInitLog(); }), 1) << c.description;
        EXPECT_EQ(resultWithin(10, [] { return QVRXWriteLog(2, "entry", "Host", "1"); }), 1)
            << c.description;
        EXPECT_EQ(QVRXInitLog(), 1) << c.description;
        EXPECT_EQ(QVRXSeekLogFileToEnd(), 1) << c.description;
        EXPECT_EQ(readFile("victim.txt"), precious) << c.description;
        EXPECT_FALSE(fileExists("made-by-the-link.txt")) << c.description;
        EXPECT_EQ(fs::symlink_status("KelvoranLog.txt").type(), kind) << c.description;
        EXPECT_TRUE(FakeRegistry::values.empty()) << c.description;
    }
}

// The reopenings after a close, by the entry and by a second creation
// call, do not follow a link put in the log's place either.
TEST_F(PosixLog, ReopeningDoesNotFollowALink) {
    const std::string precious = "the host's own file\n";
    writeFile("victim.txt", precious);
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    fs::rename("KelvoranLog.txt", "closed.txt");
    fs::create_symlink("victim.txt", "KelvoranLog.txt");
    EXPECT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 1);
    EXPECT_EQ(QVRXLogFileContents("closed.txt"), 1);
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(readFile("victim.txt"), precious);
    EXPECT_EQ(readFile("closed.txt"), closed);
}

// Another user's file at the log's name (planted, mode 0666, in a shared
// directory) is refused as a link is, at creation and at each reopening:
// that user would read and change what the log holds. It keeps its bytes
// and its owner.
TEST_F(PosixLog, AnotherUsersFileAtTheNameIsNotOpened) {
    const uid_t other = geteuid() == 65534 ? 65533 : 65534;
    const std::string planted = "planted by another user\n";
    auto plant = [&] {
        fs::remove("KelvoranLog.txt");
        writeFile("KelvoranLog.txt", planted);
        return chmod("KelvoranLog.txt", 0666) == 0 && chown("KelvoranLog.txt", other, -1) == 0;
    };
    if (!plant()) GTEST_SKIP() << "giving a file to another user needs root";
    writeFile("input.txt", "text");
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(QVRXWriteLog(2, "entry", "Host", "1"), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_TRUE(FakeRegistry::values.empty());

    // After a close: the reopening by an entry, by a dump and by a second
    // creation call.
    fs::remove("KelvoranLog.txt");
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    ASSERT_TRUE(plant());
    EXPECT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 1);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXInitLog(), 1);
    EXPECT_EQ(readFile("KelvoranLog.txt"), planted);
    struct stat info {};
    ASSERT_EQ(stat("KelvoranLog.txt", &info), 0);
    EXPECT_EQ(info.st_uid, other);
}

// The log's descriptor is close-on-exec, and so is a dump's source while it
// is read: a program started meanwhile does not get them.
TEST_F(PosixLog, ProgramsStartedDoNotInheritTheLogsFiles) {
    ASSERT_EQ(QVRXInitLog(), 0);
    const std::string listing = descriptorsOfAChild();
    EXPECT_NE(listing.find("/proc/"), std::string::npos) << "no listing: " << listing;
    EXPECT_EQ(listing.find("KelvoranLog.txt"), std::string::npos) << listing;

    writeFile("source.txt", "text");
    static std::string duringDump;
    Replace listingRead(
        platform.readFile, +[](FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
            if (duringDump.empty()) duringDump = descriptorsOfAChild();
            return platformDefaults().readFile(file, buffer, size, got);
        });
    ASSERT_EQ(QVRXLogFileContents("source.txt"), 0);
    EXPECT_NE(duringDump.find("/proc/"), std::string::npos) << "no listing: " << duringDump;
    EXPECT_EQ(duringDump.find("source.txt"), std::string::npos) << duringDump;
    EXPECT_EQ(duringDump.find("KelvoranLog.txt"), std::string::npos) << duringDump;
}

// The End Date line goes to the file this process created, through the
// descriptor it holds, wherever the file has gone meanwhile.
TEST_F(PosixLog, StampGoesToTheFileThatWasCreated) {
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    fs::rename("KelvoranLog.txt", "moved.txt");
    writeFile("KelvoranLog.txt", "another file");
    FakeClock::now = FakeClock::at(2008, 6, 11, 10, 0, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    EXPECT_EQ(readFile("KelvoranLog.txt"), "another file");
    EXPECT_EQ(readFile("moved.txt").substr(271, 40),
              "End Date : Wed Jun 11 10:00:00 2008\r\n \r\n");
    const std::string moved = readFile("moved.txt");
    EXPECT_EQ(moved.substr(moved.size() - 5), "\r\none");
}

// A child forked while another thread is inside a long dump: the fork
// waits for the dump, and the child's own log calls go ahead instead of
// waiting for a lock that no thread of the child holds. What the dump
// still owed reached the file before the fork, once.
TEST_F(PosixLog, ChildForkedDuringADumpCanLog) {
    writeFile("input.txt", "text");
    ASSERT_EQ(QVRXInitLog(), 0);
    static std::atomic<bool> reading;
    reading = false;
    Replace slowRead(
        platform.readFile, +[](FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
            if (!reading.exchange(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return platformDefaults().readFile(file, buffer, size, got);
        });
    std::thread dumper([] { EXPECT_EQ(QVRXLogFileContents("input.txt"), 0); });
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(resultWithin(10, [] { return QVRXWriteLog(2, "from the child", "Child", "1"); }), 0);
    dumper.join();
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped("text") + moduleLine("Child", "1", kStart) +
                         "\r\nfrom the child");
}

// After a fork the parent and the child write one file: a dump of the
// child's, read slowly, and the parent's entries, written all the while,
// each reach it whole. The parent's entries stand before or after the dump,
// in their order, and the dump is its file's text between its two markers.
TEST_F(PosixLog, ForkedChildsDumpIsNotSplitByTheParentsEntries) {
    std::string input;
    for (int line = 0; input.size() < 64 * 1024; ++line)
        input += "line " + std::to_string(line) + "\r\n";
    writeFile("input.txt", input);
    ASSERT_EQ(QVRXWriteLog(2, "start", "Host", "1"), 0);
    int dumping[2];
    ASSERT_EQ(pipe(dumping), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static int tellParent;  // the pipe's end; -1 once told, -2 if that failed
        tellParent = dumping[1];
        // Each block a millisecond apart; the first tells the parent the dump began.
        const Replace slowRead(
            platform.readFile, +[](FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
                if (tellParent >= 0) {
                    const bool told = write(tellParent, "d", 1) == 1;
                    close(tellParent);
                    tellParent = told ? -1 : -2;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return platformDefaults().readFile(file, buffer, size, got);
            });
        const int32_t result = QVRXLogFileContents("input.txt");
        _exit(result == 0 && tellParent == -1 ? 0 : 1);
    }
    close(dumping[1]);
    char began = 0;
    ASSERT_EQ(read(dumping[0], &began, 1), 1);
    close(dumping[0]);
    std::string entries;
    int status = 0;
    for (int written = 0; waitpid(child, &status, WNOHANG) == 0; ++written) {
        const std::string entry = "entry " + std::to_string(written);
        ASSERT_EQ(QVRXWriteLog(2, entry.c_str(), "Host", "1"), 0);
        entries += "\r\n" + entry;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(QVRXWriteLog(2, "end", "Host", "1"), 0);
    entries += "\r\nend";

    std::string body = log();
    const std::string dump = dumped(input);
    const size_t at = body.find(kDumpBegin);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(body.compare(at, dump.size(), dump), 0) << "the dump is split";
    body.erase(at, dump.size());
    EXPECT_EQ(body, logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nstart" + entries);
}

// A real disk that fills and frees: a tmpfs of four pages in a mount
// namespace of the test's own. The dump is cut where the disk is full, an
// entry of another module fails, and once a file is removed the next entry
// brings the cut dump's end marker and its own module header line.
TEST_F(PosixLog, RealDiskThatFillsThenFreesKeepsTheLogsStructure) {
    std::string input;
    for (int line = 0; input.size() < 3 * 4096; ++line)
        input += "line " + std::to_string(line) + "\r\n";
    writeFile("input.txt", input);
    fs::create_directory("small");
    const std::optional<std::string> report = outputWithin(20, [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "small", "tmpfs", 0, "size=16k") != 0 || chdir("small") != 0)
            return std::string("skip: mount: ") + std::strerror(errno);
        std::string results = std::to_string(QVRXWriteLog(2, "before", "Host", "1"));
        const int filler = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
        results += std::to_string(QVRXLogFileContents("../input.txt"));
        results += std::to_string(QVRXWriteLog(2, "while full", "Other", "1"));
        unlink("filler");
        results += std::to_string(QVRXWriteLog(2, "after", "Other", "1"));
        return results + "|" + readFile("KelvoranLog.txt");
    });
    ASSERT_TRUE(report.has_value()) << "the child did not end";
    if (report->rfind("skip: ", 0) == 0) GTEST_SKIP() << report->substr(6);
    const std::string before = logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\nbefore";
    // The first page held the log so far; the dump's first write filled it.
    const size_t copied = 4096 - before.size() - std::strlen(kDumpBegin);
    EXPECT_EQ(*report, "0110|" + before + dumped(input.substr(0, copied)) +
                           moduleLine("Other", "1", kStart) + "\r\nafter");
}

class RegistryFile : public LibraryTest {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        savedConfigHome_ = saved ? saved : "";
        hadConfigHome_ = saved != nullptr;
        setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        if (hadConfigHome_)
            setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    ScratchDirectory scratch_;
    std::string savedConfigHome_;
    bool hadConfigHome_ = false;
};

TEST_F(RegistryFile, RecordIsAnOwnerOnlyFileUnderTheConfigDirectory) {
    fs::create_directory("work");
    fs::current_path("work");
    ASSERT_EQ(QVRXInitLog(), 0);
    const fs::path key =
        scratch_.path() / "config/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log";
    const fs::path value = key / "LogFileName";
    std::string expected = (scratch_.path() / "work").string();
    expected.resize(100, '\0');
    EXPECT_EQ(readFile(value), expected);

    struct stat info {};
    ASSERT_EQ(stat(value.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A FIFO where the stand-in keeps the value, or where it writes the value's
// next version, makes no call wait: the value counts as one that cannot be
// written or read.
TEST_F(RegistryFile, FifoInPlaceOfTheValueMakesNothingWait) {
    const fs::path key =
        scratch_.path() / "config/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log";
    fs::create_directories(key);
    ASSERT_EQ(mkfifo((key / "LogFileName.new").c_str(), 0600), 0);
    EXPECT_EQ(resultWithin(10, [] { return QVRXInitLog(); }), 1) << "the value cannot be written";
    EXPECT_FALSE(fileExists(key / "LogFileName"));

    fs::remove(key / "LogFileName.new");
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    fs::remove(key / "LogFileName");
    ASSERT_EQ(mkfifo((key / "LogFileName").c_str(), 0600), 0);
    EXPECT_EQ(resultWithin(10, [] { return QVRXInitLog(); }), 1) << "the value cannot be read";
}

// A write or read that reports more bytes than it was asked for is a
// failed one: the value is not put in place, nor read as whole.
TEST_F(RegistryFile, CountsPastWhatWasAskedAreFailures) {
    RegKey key = nullptr;
    ASSERT_EQ(platform.createUserKey("SOFTWARE\\Tovrine\\Log", kKeyAllAccess, &key), kRegOk);
    const uint8_t value[4] = {'a', 'b', 'c', 0};
    const fs::path file =
        scratch_.path() / "config/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log/Name";
    {
        const FileFaults installed;
        FileFaults::writes.codes = {FileFaults::kReportsMore};
        EXPECT_EQ(platform.RegSetValueExA(key, "Name", kRegSz, value, 4), 29);  // ERROR_WRITE_FAULT
        EXPECT_FALSE(fileExists(file));
        EXPECT_FALSE(fileExists(file.string() + ".new"));
    }
    ASSERT_EQ(platform.RegSetValueExA(key, "Name", kRegSz, value, 4), kRegOk);
    // Into a short buffer and a long one, which the stand-in reads differently.
    for (const uint32_t capacity : {8u, 300u}) {
        const FileFaults installed;
        FileFaults::reads.codes = {FileFaults::kReportsMore};
        std::vector<uint8_t> data(capacity);
        uint32_t size = capacity;
        EXPECT_NE(platform.RegQueryValueExA(key, "Name", nullptr, data.data(), &size), kRegOk)
            << capacity;
        EXPECT_EQ(FileFaults::reads.calls, 1) << capacity;
    }
    EXPECT_EQ(platform.RegCloseKey(key), kRegOk);
}

TEST_F(RegistryFile, KeyPathsCannotLeaveTheRegistryDirectory) {
    RegKey key = nullptr;
    EXPECT_NE(platform.createUserKey("SOFTWARE\\..\\..\\escape", kKeyAllAccess, &key), kRegOk);
    EXPECT_NE(platform.createUserKey("SOFTWARE\\a/b", kKeyAllAccess, &key), kRegOk);
    EXPECT_FALSE(fileExists(scratch_.path() / "config/ulmavexa/escape"));
}

TEST_F(RegistryFile, KeyOpenedForReadingCannotSetValues) {
    RegKey key = nullptr;
    ASSERT_EQ(platform.createUserKey("SOFTWARE\\Tovrine\\Log", kKeyAllAccess, &key), kRegOk);
    ASSERT_EQ(platform.RegCloseKey(key), kRegOk);
    ASSERT_EQ(platform.openUserKey("SOFTWARE\\Tovrine\\Log", kKeyQueryValue, &key), kRegOk);
    const uint8_t value[2] = {'x', 0};
    EXPECT_EQ(platform.RegSetValueExA(key, "LogFileName", kRegSz, value, 2), kRegAccessDenied);
    EXPECT_EQ(platform.RegCloseKey(key), kRegOk);
}

}  // namespace
}  // namespace uvx::test
