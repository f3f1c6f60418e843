// The file dump: markers, the text translation, block boundaries, flushing,
// failures, and dumps of the log into itself. Whole logs are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "log/dump.h"
#include "log/log.h"
#include "log/text_scan.h"
#include "log/text_translation.h"
#include "log_fixture.h"
#include "target_texts.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

namespace fs = std::filesystem;

using FileDump = LogTest;

TEST_F(FileDump, ExampleBetweenTwoEntries) {
    writeFile("two-lines.txt", "alpha\r\nbeta\r\n");
    ASSERT_EQ(QVRXWriteLog(3, "Port check passed", "Tester", "2.4"), 0);
    EXPECT_EQ(QVRXLogFileContents("two-lines.txt"), 0);
    ASSERT_EQ(QVRXWriteLog(3, "Echo 12 ms", "Tester", "2.4"), 0);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Tester", "2.4", kStart) +
                         "\r\n"
                         "Port check passed--- File dump begins ---alpha\r\n"
                         "beta\r\n"
                         "---- File dump ends ----\r\n"
                         "Echo 12 ms");
}

// Each case is the first call of a process: the dump creates the log and
// its begin marker follows the header directly.
struct TextCase {
    const char* description;
    std::string file;
    std::string copied;
};

class DumpedText : public LogTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DumpedText, ReachesTheLogAsTextModeWouldCopyIt) {
    const TextCase c = GetParam();
    writeFile("input.txt", c.file);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 0) << c.description;
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped(c.copied)) << c.description;
    EXPECT_EQ(readFile("input.txt"), c.file) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DumpedText,
    ::testing::Values(TextCase{"empty file: markers side by side", "", ""},
                      TextCase{"CR LF line ends", "alpha\r\nbeta\r\n", "alpha\r\nbeta\r\n"},
                      TextCase{"LF line ends", "alpha\nbeta\n", "alpha\r\nbeta\r\n"},
                      TextCase{"last line without a line end", "alpha\nbeta", "alpha\r\nbeta"},
                      TextCase{"lone CRs pass unchanged", "a\rb\r", "a\rb\r"},
                      TextCase{"CR CR LF", "a\r\r\nb", "a\r\r\nb"},
                      TextCase{"LF first and LF LF", "\nx\n\n", "\r\nx\r\n\r\n"},
                      TextCase{"0x1A ends the text", "kept\r\n\x1a lost\r\n", "kept\r\n"},
                      TextCase{"0x1A first", "\x1arest", ""},
                      TextCase{"NUL and high bytes pass", std::string("a\0b\xff\x7f", 5),
                               std::string("a\0b\xff\x7f", 5)}));

// Files of one or several 4096-byte blocks, with the line ends placed on
// the boundaries.
std::string blockBoundaryFile(const std::string& around4096, size_t total) {
    std::string file(4095 - 1, 'a');
    file += 'b';  // byte 4094
    file += around4096;
    for (int line = 0; file.size() < total; ++line) file += "line " + std::to_string(line) + "\n";
    return file;
}

TEST_F(FileDump, BlockBoundariesLoseAndRepeatNothing) {
    struct {
        const char* description;
        std::string file;
    } const cases[] = {
        {"exactly one block, CR LF", std::string(4094, 'x') + "\r\n"},
        {"exactly one block, LF at its end", std::string(4095, 'x') + "\n"},
        {"CR LF split at 4095/4096", blockBoundaryFile("\r\nnext\r\n", 3 * 4096 + 100)},
        {"lone LF opens the second block", blockBoundaryFile("c\nnext\n", 2 * 4096 + 7)},
        {"lone CR ends the first block", blockBoundaryFile("\rnext\r\n", 2 * 4096)},
        {"0x1A in the third block",
         blockBoundaryFile("\r\n", 2 * 4096 + 10) + "\x1a" + std::string(5000, 'z')},
    };
    // And a long file of every kind of line end mixed.
    std::string mixed;
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
    for (unsigned i = 0; mixed.size() < 9 * 4096 + 1; ++i)
        mixed += std::string(i * 7 % 53, char('A' + i % 26)) + ends[i * 11 % 5];

    std::string expected = logHeader(kStart);
    int index = 0;
    auto dumpAndExpect = [&](const char* description, const std::string& file) {
        const std::string name = "block" + std::to_string(index++) + ".txt";
        writeFile(name, file);
        EXPECT_EQ(QVRXLogFileContents(name.c_str()), 0) << description;
        expected += dumped(textModeCopy(file));
    };
    for (const auto& c : cases) dumpAndExpect(c.description, c.file);
    dumpAndExpect("mixed line ends", mixed);
    logFlush();
    EXPECT_EQ(log(), expected);
}

// The translation on its own, with the text cut at every place: into two
// blocks, and into blocks of one byte with empty ones between.
TEST_F(FileDump, TranslationDoesNotDependOnWhereBlocksAreCut) {
    const std::string text = std::string("a\r\nb\nc\rd\r\r\ne\n\rf\r\n\n\r\r") + '\x1a' + "g\r\n";
    const std::string expected = textModeCopy(text);
    auto translate = [](const std::vector<std::string>& blocks) {
        std::string translated;
        TextReadState state;
        for (const std::string& block : blocks) {
            std::string out(2 * block.size(), '\0');
            std::size_t length = block.size();
            const char* text = translateTextBlock(block.data(), &length, &state, &out[0]);
            EXPECT_TRUE(text == block.data() || text == out.data());
            translated.append(text, length);
        }
        EXPECT_TRUE(state.textEnded);
        return translated;
    };
    for (size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(translate({text.substr(0, cut), text.substr(cut)}), expected) << "cut at " << cut;
    std::vector<std::string> bytes;
    for (const char c : text) bytes.insert(bytes.end(), {std::string(1, c), ""});
    EXPECT_EQ(translate(bytes), expected);
}

// The scan's forms (a byte, eight, sixteen and sixty-four bytes a step, as
// far as the processor has them) find the same first break, wherever the
// LF, its CR and the 0x1A stand against the steps' boundaries and however
// the scan starts.
TEST(TextScan, EveryFormFindsTheSameBreak) {
    struct Placed {
        const char* description;
        std::string bytes;
    };
    std::vector<Placed> texts = {{"no break", std::string(70, 'a') + "\r\n" + std::string(9, 'b')}};
    for (size_t at = 0; at < 140; ++at) {
        texts.push_back({"lone LF", std::string(at, 'a') + "\n" + std::string(40, 'b')});
        texts.push_back({"CR LF", std::string(at, 'a') + "\r\n" + std::string(40, 'b')});
        texts.push_back({"0x1A", std::string(at, 'a') + "\x1a" + std::string(40, 'b')});
        texts.push_back({"CR LF, then lone LF",
                         std::string(at, 'a') + "\r\n" + std::string(at % 17, 'c') + "\n"});
    }
    for (const Placed& text : texts) {
        const char* const begin = text.bytes.data();
        const char* const end = begin + text.bytes.size();
        for (size_t start = 0; start <= 20 && start <= text.bytes.size(); ++start) {
            for (const char before : {'\r', 'x'}) {
                const char* from = begin + start;
                const char previous = start == 0 ? before : from[-1];
                const char* expected = textscan::scanBytes(from, end, previous);
                EXPECT_EQ(textscan::scanWords(from, end, previous), expected)
                    << text.description << " from " << start;
#if defined(__i386__) || defined(__x86_64__)
                if (__builtin_cpu_supports("sse2")) {
                    EXPECT_EQ(textscan::scanVectors(from, end, previous), expected)
                        << text.description << " from " << start;
                }
                if (__builtin_cpu_supports("avx2")) {
                    EXPECT_EQ(textscan::scanWideVectors(from, end, previous), expected)
                        << text.description << " from " << start;
                }
#endif
                EXPECT_EQ(findTextBreak(from, end, previous), expected)
                    << text.description << " from " << start;
            }
        }
    }
}

#if defined(__i386__) || defined(__x86_64__)
// The scan's own question to the processor gives the form the compiler's
// feature test names.
TEST(TextScan, FormIsTheWidestThisProcessorRuns) {
    const int expected = __builtin_cpu_supports("avx2")   ? 2
                         : __builtin_cpu_supports("sse2") ? 1
                                                          : 0;
    EXPECT_EQ(textscan::askForm(), expected);
    EXPECT_EQ(textscan::form(), expected);
}
#endif

TEST_F(FileDump, EveryBlockIsFlushedButTheEndMarkerWaits) {
    const std::string text = std::string(5000, 't') + "\r\n";
    writeFile("input.txt", text);
    writeFile("empty.txt", "");
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    EXPECT_EQ(log(), logHeader(kStart) + kDumpBegin + text);

    ASSERT_EQ(QVRXLogFileContents("empty.txt"), 0);  // its flush writes the end marker out
    EXPECT_EQ(log(), logHeader(kStart) + dumped(text) + kDumpBegin);

    ASSERT_EQ(QVRXWriteLog(2, "next", "Host", "1"), 0);
    EXPECT_EQ(log(), logHeader(kStart) + dumped(text) + dumped("") +
                         moduleLine("Host", "1", kStart) + "\r\nnext");
}

// A size of 0 or none at all (a Linux /proc file) is no limit: the file
// is read to its end.
int64_t sizeAnswer = 0;

TEST_F(FileDump, FileThatTellsNoSizeIsReadToItsEnd) {
    const std::string text = std::string(5000, 't') + "\r\nend";
    writeFile("input.txt", text);
    const Replace size(
        platform.fileSize, +[](FileHandle) { return sizeAnswer; });
    for (const int64_t answer : {int64_t{0}, int64_t{-1}}) {
        logUnload();
        fs::remove("KelvoranLog.txt");
        sizeAnswer = answer;
        EXPECT_EQ(QVRXLogFileContents("input.txt"), 0) << answer;
        EXPECT_EQ(log(), logHeader(kStart) + kDumpBegin + text) << answer;
    }
}

// A file of no size whose text goes on past 64 MiB, as /proc/self/pagemap
// does, is cut there: its end marker, then a level-2 entry, and result 1.
// One whose text ends at the bound is whole, and a file that told its size
// is copied to that size, however large. The fake file holds `available`
// bytes of 'x'.
constexpr std::size_t kDumpBound = std::size_t{64} << 20;
std::size_t available = 0;

TEST_F(FileDump, FileThatTellsNoSizeIsCutAt64MiB) {
    constexpr std::size_t kBound = kDumpBound;
    const Replace endless(
        platform.readFile, +[](FileHandle, char* buffer, uint32_t size, uint32_t* got) {
            *got = static_cast<uint32_t>(std::min<std::size_t>(size, available));
            std::memset(buffer, 'x', *got);
            available -= *got;
            return int32_t{0};
        });
    const Replace size(
        platform.fileSize, +[](FileHandle) { return sizeAnswer; });
    writeFile("input.txt", "");
    const struct {
        int64_t size;  // told
        std::size_t available;
        int32_t result;
        std::size_t copied;
        std::string after;  // the copy
    } cases[] = {
        {0, 2 * kBound, 1, kBound,
         kDumpEnd + moduleLine("Ulmavex", "1.2.0", kStart) + "\r\nFile dump cut at 67108864 bytes"},
        {0, kBound, 0, kBound, ""},  // the end marker held back, as after any dump
        {int64_t{kBound} + 1, 2 * kBound, 0, kBound + 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " told, " + std::to_string(c.available) + " held");
        logUnload();
        fs::remove("KelvoranLog.txt");
        sizeAnswer = c.size;
        available = c.available;
        EXPECT_EQ(QVRXLogFileContents("input.txt"), c.result);
        // Read in one call: byte by byte, as log() reads, 64 MiB take long
        // in a debug build.
        std::ifstream in("KelvoranLog.txt", std::ios::binary);
        std::string copied(static_cast<std::size_t>(fs::file_size("KelvoranLog.txt")), '\0');
        in.read(copied.data(), static_cast<std::streamsize>(copied.size()));
        const std::string front = logHeader(kStart) + kDumpBegin;
        ASSERT_EQ(copied.size(), front.size() + c.copied + c.after.size());
        EXPECT_EQ(copied.substr(0, front.size()), front);
        EXPECT_TRUE(copied.compare(front.size(), c.copied, std::string(c.copied, 'x')) == 0);
        EXPECT_EQ(copied.substr(front.size() + c.copied), c.after);
    }
    sizeAnswer = 0;
}

TEST_F(FileDump, DumpWritesWhereTheStreamStands) {
    writeFile("input.txt", "x");
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    ASSERT_EQ(QVRXSeekLogFileToEnd(), 0);
    ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Host", "1", kStart) + "\r\none" + dumped("x") +
                         dumped("x") + dumped("x"));
}

// Writes and reads that the platform cuts short or refuses, on a file of
// three blocks whose line ends need no change: each block goes out in one
// write when nothing goes wrong, a short write is carried on, an
// interrupted call tried again, an error ends the copy with 1 and the end
// marker still held back for the next piece.
struct CopyFault {
    const char* description;
    FileFaults::Queue writes;
    FileFaults::Queue reads;
    int32_t result;
    size_t blocksCopied;  // whole blocks of the file in the log
};

void PrintTo(const CopyFault& c, std::ostream* out) { *out << c.description; }

class DumpCopyFaults : public LogTest, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(DumpCopyFaults, AreCarriedOnOrGiveOne) {
    const CopyFault c = GetParam();
    std::string file;
    for (int line = 0; file.size() < 3 * 4096; ++line)
        file += "line " + std::to_string(line) + "\r\n";
    file.resize(3 * 4096);
    writeFile("input.txt", file);
    ASSERT_EQ(QVRXInitLog(), 0);
    const FileFaults installed;
    FileFaults::writes = c.writes;
    FileFaults::reads = c.reads;
    EXPECT_EQ(QVRXLogFileContents("input.txt"), c.result) << c.description;
    if (c.writes.largest == 0 && c.writes.codes.empty() && c.reads.largest == 0) {
        EXPECT_EQ(FileFaults::writes.calls, static_cast<int>(c.blocksCopied))
            << "one write a block";
    }
    FileFaults::writes = FileFaults::Queue{};
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped(file.substr(0, c.blocksCopied * 4096)))
        << c.description;
}

FileFaults::Queue queued(uint32_t largest, std::vector<int32_t> codes) {
    FileFaults::Queue queue;
    queue.largest = largest;
    queue.codes = std::move(codes);
    return queue;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DumpCopyFaults,
    ::testing::Values(
        CopyFault{"no fault", {}, {}, 0, 3},
        CopyFault{"writes of 1000 bytes", queued(1000, {}), {}, 0, 3},
        CopyFault{"every write interrupted once",
                  queued(0, {kErrorInterrupted, 0, kErrorInterrupted, 0, kErrorInterrupted}),
                  {},
                  0,
                  3},
        CopyFault{"disk full at the second block", queued(0, {0, kDiskFullError}), {}, 1, 1},
        CopyFault{"reads of 1000 bytes", {}, queued(1000, {}), 0, 3},
        CopyFault{
            "reads interrupted", {}, queued(0, {kErrorInterrupted, 0, kErrorInterrupted}), 0, 3},
        CopyFault{"read error at the third block", {}, queued(0, {0, 0, kDiskFullError}), 1, 2},
        // A count past what was asked is not believed: nothing of that read is copied.
        CopyFault{"read reporting more than asked at the second block",
                  {},
                  queued(0, {0, FileFaults::kReportsMore}),
                  1,
                  1}));

// A disk that fills and then frees: the log's state follows what reached
// the file, so the first piece that can be written after it brings what
// the file still lacks, the cut dump's end marker, then the module header
// line of an entry that was lost, and a dump of which nothing reached the
// file owes nothing.
struct FullDisk {
    const char* description;
    FileFaults::Queue dumpWrites;       // while the dump runs
    FileFaults::Queue whileFullWrites;  // while an entry of another module is tried
    size_t blocksCopied;                // 0: nothing of the dump reached the file
};

void PrintTo(const FullDisk& c, std::ostream* out) { *out << c.description; }

class DiskThatFillsThenFrees : public LogTest, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(DiskThatFillsThenFrees, KeepsTheLogsStructure) {
    const FullDisk c = GetParam();
    std::string file;
    for (int line = 0; file.size() < 3 * 4096; ++line)
        file += "line " + std::to_string(line) + "\r\n";
    file.resize(3 * 4096);
    writeFile("input.txt", file);
    ASSERT_EQ(QVRXWriteLog(2, "before", "Host", "1"), 0);
    const std::string before = log();
    {
        const FileFaults installed;
        FileFaults::writes = c.dumpWrites;
        EXPECT_EQ(QVRXLogFileContents("input.txt"), 1) << c.description;
        FileFaults::writes = c.whileFullWrites;
        EXPECT_EQ(QVRXWriteLog(2, "while full", "Other", "1"), 1) << c.description;
        EXPECT_EQ(QVRXSeekLogFileToEnd(), c.blocksCopied > 0 ? 1 : 0) << c.description;
    }
    EXPECT_EQ(QVRXWriteLog(2, "after", "Other", "1"), 0) << c.description;
    const std::string cutDump =
        c.blocksCopied > 0 ? dumped(file.substr(0, c.blocksCopied * 4096)) : "";
    EXPECT_EQ(log(), before + cutDump + moduleLine("Other", "1", kStart) + "\r\nafter")
        << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskThatFillsThenFrees,
    ::testing::Values(FullDisk{"dump cut at its second block", queued(0, {0, kDiskFullError}),
                               queued(0, {kDiskFullError, kDiskFullError}), 1},
                      FullDisk{"nothing of the dump written", queued(0, {kDiskFullError}),
                               queued(0, {kDiskFullError}), 0},
                      FullDisk{"the end marker cut by a short write",
                               queued(0, {0, kDiskFullError}),
                               queued(10, {0, kDiskFullError, kDiskFullError}), 1}));

// --- Names that cannot be opened ------------------------------------------------

TEST_F(FileDump, UnopenableNameWritesTheFailureEntry) {
    for (const char* name : {"missing.txt", "", "no-such-directory/file.txt"}) {
        logUnload();
        fs::remove("KelvoranLog.txt");
        EXPECT_EQ(QVRXLogFileContents(name), 1) << name;
        EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Ulmavex", "1.2.0", kStart) +
                             "\r\nCoule not open file to dump")
            << name;
    }
}

// A file that exists but that the platform refuses to open is one that
// cannot be opened.
TEST_F(FileDump, SourceThePlatformRefusesWritesTheFailureEntry) {
    writeFile("input.txt", "text");
    ASSERT_EQ(QVRXInitLog(), 0);
    const Replace refusing(
        platform.openFile, +[](const char* name, uint32_t how) {
            return std::string(name) == "input.txt" ? kNoFile
                                                    : platformDefaults().openFile(name, how);
        });
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Ulmavex", "1.2.0", kStart) +
                         "\r\nCoule not open file to dump");
}

TEST_F(FileDump, FailureEntryFollowsTheModuleHeaderRule) {
    ASSERT_EQ(QVRXWriteLog(2, "flow", "Flow", "7"), 0);  // same second character
    EXPECT_EQ(QVRXLogFileContents("missing.txt"), 1);
    FakeClock::now = FakeClock::at(2008, 6, 11, 9, 6, 0);
    ASSERT_EQ(QVRXWriteLog(2, "host", "Host", "1"), 0);
    EXPECT_EQ(QVRXLogFileContents("missing.txt"), 1);
    EXPECT_EQ(log(), logHeader(kStart) + moduleLine("Flow", "7", kStart) +
                         "\r\nflow\r\nCoule not open file to dump" +
                         moduleLine("Host", "1", "Wed Jun 11 09:06:00 2008") + "\r\nhost" +
                         moduleLine("Ulmavex", "1.2.0", "Wed Jun 11 09:06:00 2008") +
                         "\r\nCoule not open file to dump");
}

TEST_F(FileDump, UnopenableNameAtLevelThreeAddsNothing) {
    QVRXSetLogLevel(3);
    EXPECT_EQ(QVRXLogFileContents("missing.txt"), 1);
    EXPECT_EQ(log(), logHeader(kStart));  // created by the dump, nothing more
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string closed = log();
    EXPECT_EQ(QVRXLogFileContents("missing.txt"), 1);
    EXPECT_EQ(log(), closed);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1) << "a dump that copies nothing leaves the log closed";
}

// --- The log's state -----------------------------------------------------------

TEST_F(FileDump, DumpAfterCloseIsAppendedAtTheEnd) {
    writeFile("input.txt", "after\nclose\n");
    ASSERT_EQ(QVRXWriteLog(2, "one", "Host", "1"), 0);
    FakeClock::now = FakeClock::at(2008, 6, 11, 9, 10, 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    const std::string stamped = log();
    ASSERT_EQ(stamped.substr(271, 24), "End Date : Wed Jun 11 09");

    EXPECT_EQ(QVRXLogFileContents("input.txt"), 0);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 0);  // open again
    ASSERT_EQ(QVRXWriteLog(2, "two", "Host", "1"), 0);
    EXPECT_EQ(log(), stamped + dumped("after\r\nclose\r\n") + "\r\ntwo");
}

TEST_F(FileDump, CreationSwitchedOffWritesNothing) {
    writeFile("input.txt", "text");
    QVRXSetLogLevel(0xFFFF);
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 0);
    EXPECT_EQ(QVRXLogFileContents("missing.txt"), 1);
    EXPECT_FALSE(fileExists("KelvoranLog.txt"));
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
}

TEST_F(FileDump, LogThatCannotBeCreatedGivesOne) {
    fs::create_directory("KelvoranLog.txt");
    writeFile("input.txt", "text");
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
}

TEST_F(FileDump, DumpThatCreatesTheLogGoesOnWhenOnlyTheRecordFails) {
    FakeRegistry::setStatus = kRegAccessDenied;
    writeFile("input.txt", "kept\n");
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 0);
    logFlush();
    EXPECT_EQ(log(), logHeader(kStart) + dumped("kept\r\n"));
}

TEST_F(FileDump, ClosedLogThatCannotBeReopenedGivesOne) {
    writeFile("input.txt", "text");
    ASSERT_EQ(QVRXInitLog(), 0);
    ASSERT_EQ(QVRXCloseLog(), 0);
    fs::remove("KelvoranLog.txt");
    fs::create_directory("KelvoranLog.txt");
    EXPECT_EQ(QVRXLogFileContents("input.txt"), 1);
    EXPECT_EQ(QVRXSeekLogFileToEnd(), 1);
    EXPECT_EQ(readFile("input.txt"), "text");
}

// --- The log dumped into itself ------------------------------------------------

TEST_F(FileDump, DumpOfTheLogItselfEndsWithItsEarlierTextOnce) {
    writeFile("input.txt", "earlier dump\r\n");
    const std::string absolute = (fs::current_path() / "KelvoranLog.txt").string();
    struct {
        const char* description;
        std::string name;
        bool closeFirst;
    } const cases[] = {
        {"by its name", "KelvoranLog.txt", false},
        {"by its full path", absolute, false},
        {"after a close", "KelvoranLog.txt", true},
    };
    for (const auto& c : cases) {
        logUnload();
        ASSERT_EQ(QVRXWriteLog(2, std::string(3 * 4096, 'e').c_str(), "Host", "1"), 0);
        // An earlier dump's end marker is still in the stream's buffer.
        ASSERT_EQ(QVRXLogFileContents("input.txt"), 0);
        if (c.closeFirst) {
            ASSERT_EQ(QVRXCloseLog(), 0);
        }
        const std::string before = c.closeFirst ? log() : log() + kDumpEnd;

        EXPECT_EQ(QVRXLogFileContents(c.name.c_str()), 0) << c.description;
        logFlush();
        EXPECT_EQ(log(), before + dumped(before)) << c.description;
    }
}

}  // namespace
}  // namespace uvx::test
