// qvrxdiag log: what the reader makes of a log's bytes. The files in logs/
// are the library's own output (tests/unit/log_fixtures_test.cpp makes them
// again); the small cases are built from the same pieces.
#include "files.h"
#include "log_command.h"
#include "log_listing.h"
#include "log_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using qvrxdiag::logreader::isoTime;
using qvrxdiag::logreader::ListingOptions;
using qvrxdiag::logreader::LogContents;
using qvrxdiag::logreader::Piece;
using qvrxdiag::logreader::PieceKind;
using qvrxdiag::logreader::readLog;

// Reads a stored log whole, in binary mode so that every CR LF reaches the parser as two bytes;
// text mode on Windows would make it one and shift the offsets and byte counts the tests pin. The
// braces around the two iterators keep the line from being parsed as a function declaration. A
// missing file gives an empty string and a failed EXPECT; ASSERT would not compile here, since it
// returns nothing from a function that returns a string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ULMAVEXA_LOG_FIXTURES) + "/" + name, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
    return bytes;
}

// Time texts are 24 characters with a two-digit day. Several expected offsets and byte counts
// below rest on that width.
const char kStart[] = "Wed Jun 11 09:05:07 2008";
// Both markers are 24 bytes and carry no line end of their own, so a dump's marker can stand right
// behind an entry's text on the same line.
const std::string kBegin = "--- File dump begins ---";
const std::string kEnd = "---- File dump ends ----";

// Builds the header of a log that is still open: 8 lines, 322 bytes with a 24-character time. The
// End Date line already holds the start time here, so the date alone doesn't tell an open log from
// a closed one; what follows that line does: 12 blanks here, a line of one blank and then 9 blanks
// in closedHeader().
std::string header(const std::string& start) {
    return std::string(70, '*') + "\r\n" +
           "        Ulmavex Network Diagnostic Library - Diagnostic Log\r\n" +
           std::string(70, '*') + "\r\n" + "Log File Version : 1.2\r\n" + "Start Date : " + start +
           "\r\n \r\n" + "End Date : " + start + "\r\n" + std::string(12, ' ') + "\r\n";
}

// The header once the log was closed at `end`.
std::string closedHeader(const std::string& start, const std::string& end) {
    // Everything from "End Date" on is replaced. The new tail is 11 + 24 + 5 + 9 + 2 = 51 bytes,
    // the same as the old one's 11 + 24 + 2 + 12 + 2, so both headers are 322 bytes long. The
    // closed one has 9 lines instead of 8, which puts every later piece one line further down.
    std::string bytes = header(start);
    return bytes.replace(bytes.find("End Date"), std::string::npos,
                         "End Date : " + end + "\r\n \r\n" + std::string(9, ' ') + "\r\n");
}

std::string moduleLine(const std::string& name, const std::string& version,
                       const std::string& time = kStart) {
    return "\r\n" + name + " " + version + " " + time + "\r\n\r\n";
}

std::string endDateLine(const std::string& time) { return "End Date : " + time + "\r\n \r\n"; }

// One line per piece and per warning, in the order the JSON Lines give them.
std::vector<std::string> described(const LogContents& log) {
    // Merges two lists: a warning's `after` is the number of pieces that come before it. With
    // `after` 0 it is put ahead of the first piece, with 4 between the fourth and the fifth.
    // Offsets and header fields are not in the result, so tests that care for them compare them
    // separately.
    std::vector<std::string> out;
    auto warning = log.warnings.begin();
    // Captures the iterator by reference and moves it on, so a warning is put out once. It stops
    // at the first warning with a larger `after`, which relies on the warnings being in ascending
    // order of it.
    auto warningsUpTo = [&](size_t pieces) {
        for (; warning != log.warnings.end() && warning->after <= pieces; ++warning)
            out.push_back("warning " + std::to_string(warning->line) + " " + warning->kind);
    };
    // Warnings about the header come before any piece, and a log without pieces never enters the
    // loop: for an empty file this call alone puts out "warning 1 no-header".
    warningsUpTo(0);
    for (size_t i = 0; i < log.pieces.size(); ++i) {
        const Piece& piece = log.pieces[i];
        const std::string line = std::to_string(piece.line) + " ";
        switch (piece.kind) {
            case PieceKind::Section:
                out.push_back("section " + line + piece.module + "|" + piece.version + "|" +
                              piece.time);
                break;
            case PieceKind::Entry:
                out.push_back("entry " + line + piece.module + "|" + piece.text);
                break;
            case PieceKind::Dump:
                // `bytes` counts the dump as it stands in the file, while `text` has LF for CR LF.
                // For "a\r\nb" that gives 4 bytes and the three characters a, LF, b.
                out.push_back("dump " + line + (piece.ended ? "" : "unended ") +
                              std::to_string(piece.bytes) + "|" + piece.text);
                break;
            case PieceKind::Close:
                out.push_back("close " + line + piece.time);
                break;
        }
        warningsUpTo(i + 1);
    }
    return out;
}

using Lines = std::vector<std::string>;

// --- The library's logs -------------------------------------------------------

TEST(LogReader, WorkedExample) {
    const LogContents log = readLog(fixture("worked-example.txt"));
    EXPECT_TRUE(log.header.present);
    EXPECT_EQ(log.header.banner, "Ulmavex Network Diagnostic Library - Diagnostic Log");
    EXPECT_EQ(log.header.logFileVersion, "1.2");
    EXPECT_EQ(log.header.start, kStart);
    EXPECT_EQ(log.header.end, "Wed Jun 11 09:17:42 2008");
    EXPECT_TRUE(log.header.closed);
    EXPECT_EQ(described(log),
              (Lines{"section 11 Ulmavex|1.2.0|Wed Jun 11 09:05:09 2008",
                     "entry 14 Ulmavex|Coule not open file to dump",
                     "entry 15 Ulmavex|Call to GetAdaptersInfo failed.\n",
                     "section 17 Tester|2.4|Wed Jun 11 09:06:30 2008",
                     "entry 20 Tester|Port check passed", "entry 21 Tester|Echo 12 ms"}));
    // Entries carry their section's version and time.
    EXPECT_EQ(log.pieces[5].version, "2.4");
    EXPECT_EQ(log.pieces[5].time, "Wed Jun 11 09:06:30 2008");
}

// A log that was never closed and stops inside a dump: the header's end stays empty although the
// End Date line holds a time, and the dump runs to the end of the file.
TEST(LogReader, CutOffDump) {
    const LogContents log = readLog(fixture("cut-off-dump.txt"));
    EXPECT_TRUE(log.header.present);
    EXPECT_FALSE(log.header.closed);
    EXPECT_EQ(log.header.end, "");
    EXPECT_EQ(described(log),
              (Lines{"warning 7 never-closed", "section 10 qvrxdiag|1.2.0|Wed Jun 11 09:05:08 2008",
                     "entry 13 qvrxdiag|diagnostic run started",
                     "entry 14 qvrxdiag|library: ulmavexa.dll",
                     "dump 14 unended 120|\nWindows IP Configuration\n\n"
                     "   Host Name . . . . . . . . . . . . : testhost\n"
                     "   Primary Dns Suffix  . . . . . . . : \n",
                     "warning 14 no-end-marker"}));
}

// A full disk ends a write at the end of a file system block: a log whose
// last entry, or a dump without its end marker, ends at a multiple of 4096
// bytes may have been cut there. A byte more or less, or a dump that ends
// with its marker there, and nothing is said.
TEST(LogReader, CutShortAtABlocksEnd) {
    // Start and end time are the same here and the log still counts as closed, so no never-closed
    // warning mixes with the ones under test.
    const std::string closed = closedHeader(kStart, kStart) + moduleLine("Host", "1");
    const std::string entry = closed + "\r\nport check ";
    const std::string dump = closed + "\r\nthe dump follows" + kBegin;
    // Fills up with 'x' between `start` and `end` until the whole is exactly `size` bytes. `size`
    // must be no smaller than the two together, or the unsigned subtraction wraps round.
    const auto padded = [](const std::string& start, size_t size, const std::string& end) {
        return start + std::string(size - start.size() - end.size(), 'x') + end;
    };
    // Kinds alone, in the order the parser gives them, so that the sizes can be compared without
    // the line numbers.
    const auto warnings = [](const std::string& bytes) {
        std::vector<std::string> kinds;
        for (const auto& warning : readLog(bytes).warnings) kinds.push_back(warning.kind);
        return kinds;
    };
    using Kinds = std::vector<std::string>;
    // 8192 is 2 * 4096. An entry there gets the one warning; a dump gets it on top of the missing
    // end marker, in that order.
    EXPECT_EQ(warnings(padded(entry, 8192, "")), Kinds{"cut-short"});
    EXPECT_EQ(warnings(padded(dump, 8192, "")), (Kinds{"no-end-marker", "cut-short"}));
    for (const size_t size : {8191, 8193}) {
        EXPECT_EQ(warnings(padded(entry, size, "")), Kinds{}) << size;
        EXPECT_EQ(warnings(padded(dump, size, "")), Kinds{"no-end-marker"}) << size;
    }
    // With the end marker as its last 24 bytes the dump is known to be whole, so the same size
    // says nothing.
    EXPECT_EQ(warnings(padded(dump, 8192, kEnd)), Kinds{});

    const LogContents cut = readLog(padded(entry, 4096, ""));
    ASSERT_EQ(cut.warnings.size(), 1U);
    EXPECT_EQ(cut.warnings[0].line, 14U);
    EXPECT_EQ(cut.warnings[0].after, cut.pieces.size());
    EXPECT_EQ(cut.warnings[0].message,
              "the file ends inside this entry at byte 4096, a multiple of 4096: a full disk ends "
              "a write at such a block's end, so the entry may be cut short");
}

TEST(LogReader, CloseAndReopen) {
    const std::string bytes = fixture("close-reopen.txt");
    // The header holds the first close, 09:10:00. A later time in the body, here the section at
    // 09:20:01, is what shows that writing went on after it.
    const LogContents log = readLog(bytes);
    EXPECT_EQ(log.header.end, "Wed Jun 11 09:10:00 2008");
    // The entry written after the reopening stands, undistinguished, under
    // the section from before the close; the next module line's time gives
    // the reopening away.
    const Lines closedTwice = {"section 11 Tester|2.4|Wed Jun 11 09:05:08 2008",
                               "entry 14 Tester|run one",
                               "entry 15 Tester|written after the reopening",
                               "section 16 Ulmavex|1.2.0|Wed Jun 11 09:20:01 2008",
                               "warning 16 reopened",
                               "entry 19 Ulmavex|Call to GetAdaptersInfo failed.\n",
                               "section 21 Tester|2.4|Wed Jun 11 09:20:02 2008",
                               "entry 24 Tester|Echo 12 ms",
                               "warning 24 entry-glued-to-end-date",
                               "close 24 Wed Jun 11 09:30:00 2008"};
    EXPECT_EQ(described(log), closedTwice);

    // Without its last End Date line: reopened and never closed again.
    const std::string endDate = endDateLine("Wed Jun 11 09:30:00 2008");
    // Checked before the cut: if the fixture no longer ended in this line, the substr below would
    // drop other bytes and the expectation would fail for a reason hard to see.
    ASSERT_EQ(bytes.substr(bytes.size() - endDate.size()), endDate);
    Lines reopenedOnly(closedTwice.begin(), closedTwice.end() - 2);
    reopenedOnly.push_back("warning 24 never-closed");
    EXPECT_EQ(described(readLog(bytes.substr(0, bytes.size() - endDate.size()))), reopenedOnly);

    // Reopened once more after it by an entry of the same module: only the
    // End Date line before the entry tells.
    Lines reopenedAgain = closedTwice;
    reopenedAgain.insert(reopenedAgain.end(), {"entry 27 Tester|third run", "warning 27 reopened",
                                               "warning 27 never-closed"});
    EXPECT_EQ(described(readLog(bytes + "\r\nthird run")), reopenedAgain);
}

// A log whose file starts in the middle of things: the first entry has neither a header nor a
// module line above it, so its module is empty. No never-closed warning is expected, as an End
// Date line ends the file.
TEST(LogReader, ReopenedInAnotherDirectory) {
    const LogContents log = readLog(fixture("reopened-elsewhere.txt"));
    EXPECT_FALSE(log.header.present);
    EXPECT_EQ(
        described(log),
        (Lines{"warning 1 no-header", "entry 2 |in the second directory",
               "warning 2 entry-without-module", "section 3 Ulmavex|1.2.0|Wed Jun 11 09:20:01 2008",
               "entry 6 Ulmavex|Coule not open file to dump", "warning 6 entry-glued-to-end-date",
               "close 6 Wed Jun 11 09:30:00 2008"}));
    // Before the first time the file states, that time.
    EXPECT_EQ(log.pieces[0].latestTime, "Wed Jun 11 09:20:01 2008");
    EXPECT_EQ(log.warnings[0].latestTime, "Wed Jun 11 09:20:01 2008");
}

// --- Small cases: each rule of the format -------------------------------------

struct Case {
    // Put out when the case fails, because the instantiated tests are told apart by number.
    const char* description;
    std::string bytes;
    // What described() must give for `bytes`: warnings and pieces together, in their order.
    Lines read;
};

// One test for each Case in the instantiation below. A new rule of the format needs a new Case
// there, and no new test body.
class Pieces : public ::testing::TestWithParam<Case> {};

TEST_P(Pieces, AreReadAsTheLibraryWroteThem) {
    const Case& c = GetParam();
    EXPECT_EQ(described(readLog(c.bytes)), c.read) << c.description;
}

// A header of 8 lines: its body starts on line 9, its first text on line 10.
const std::string kOpen = header(kStart);

INSTANTIATE_TEST_SUITE_P(
    Format, Pieces,
    ::testing::Values(
        Case{"a message's own line end, then an entry of the same module",
             kOpen + moduleLine("Host", "1") + "\r\none\r\n" + "\r\ntwo",
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|one\n", "entry 15 Host|two"}},
        Case{"a message of two lines reads as two entries; a CR before a line end stays",
             kOpen + moduleLine("Host", "1") + "\r\nfirst\r\r\nsecond",
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|first\r", "entry 14 Host|second"}},
        Case{"module names may hold spaces: the version is the last word",
             kOpen + moduleLine("My Tool", "3.1 beta") + "\r\nx",
             {"warning 7 never-closed", "section 10 My Tool 3.1|beta|" + std::string(kStart),
              "entry 13 My Tool 3.1|x"}},
        Case{"a text that reads like a module line but lacks its line ends is an entry",
             kOpen + moduleLine("Host", "1") + "\r\nHost 2 Wed Jun 11 09:05:07 2008",
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|Host 2 Wed Jun 11 09:05:07 2008"}},
        Case{"a module line with no time text is an entry",
             kOpen + moduleLine("Host", "1") + moduleLine("Other", "1", "Wed Jun 32 09:05:07 2008"),
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|Other 1 Wed Jun 32 09:05:07 2008\n\n"}},
        Case{"modules told apart by their second character only",
             kOpen + moduleLine("Tester", "2.4") + "\r\na" + moduleLine("Ulmavex", "1.2.0") +
                 "\r\nb" + moduleLine("Helper", "0.1") + "\r\nc",
             {"warning 7 never-closed", "section 10 Tester|2.4|" + std::string(kStart),
              "entry 13 Tester|a", "section 14 Ulmavex|1.2.0|" + std::string(kStart),
              "entry 17 Ulmavex|b", "section 18 Helper|0.1|" + std::string(kStart),
              "warning 18 shared-second-character", "entry 21 Helper|c"}},
        Case{"one-character names share their terminating zero",
             kOpen + moduleLine("A", "1") + "\r\na" + moduleLine("Ab", "1") + "\r\nb" +
                 moduleLine("B", "1") + "\r\nc",
             {"warning 7 never-closed", "section 10 A|1|" + std::string(kStart), "entry 13 A|a",
              "section 14 Ab|1|" + std::string(kStart), "entry 17 Ab|b",
              "section 18 B|1|" + std::string(kStart), "warning 18 shared-second-character",
              "entry 21 B|c"}},
        Case{"a message ending in a line end leaves the marker at a line start",
             kOpen + moduleLine("Host", "1") + "\r\ndone\r\n" + kBegin + "x" + kEnd,
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|done\n", "dump 14 1|x"}},
        Case{"an entry glued to a dump's begin marker, as the library writes every dump after "
             "an entry: the marker splits the line without doubt",
             kOpen + moduleLine("Host", "1") + "\r\nPort check passed" + kBegin +
                 "alpha\r\nbeta\r\n" + kEnd + "\r\nEcho 12 ms",
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|Port check passed", "dump 13 13|alpha\nbeta\n",
              "entry 16 Host|Echo 12 ms"}},
        Case{"an entry that ends in dashes before the marker: still without doubt",
             kOpen + moduleLine("Host", "1") + "\r\nresult ---" + kBegin + kEnd,
             {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|result ---", "dump 13 0|"}},
        Case{
            "an entry that ends in a piece of the marker the marker overlaps: in doubt",
            kOpen + moduleLine("Host", "1") + "\r\nsee --- File dump begins " + kBegin + "x" + kEnd,
            {"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
             "entry 13 Host|see ", "warning 13 entry-glued-to-marker",
             "dump 13 22| File dump begins ---x"}},
        Case{"a dump as the first call, an empty dump, a dump glued to a dump",
             kOpen + kBegin + "a\r\nb" + kEnd + kBegin + kEnd + "\r\nnext",
             {"warning 7 never-closed", "dump 9 4|a\nb", "dump 10 0|", "entry 11 |next",
              "warning 11 entry-without-module"}},
        Case{"a dump's text is not read for pieces",
             kOpen + kBegin + moduleLine("Host", "1") + endDateLine(kStart) + kEnd,
             {"warning 7 never-closed",
              "dump 9 77|\nHost 1 " + std::string(kStart) + "\n\nEnd Date : " + kStart + "\n \n"}},
        Case{"a dumped log's own end marker ends the dump early",
             kOpen + kBegin + "inner " + kBegin + "x" + kEnd + "y" + kEnd + "\r\nz",
             {"warning 7 never-closed", "dump 9 31|inner " + kBegin + "x", "entry 9 |y" + kEnd,
              "warning 9 stray-text", "warning 9 entry-without-module", "entry 10 |z"}},
        Case{"an End Date line after a dump's end marker",
             closedHeader(kStart, "Wed Jun 11 09:30:00 2008") + kBegin + kEnd +
                 endDateLine("Wed Jun 11 10:00:00 2008"),
             {"dump 10 0|", "close 10 Wed Jun 11 10:00:00 2008", "warning 10 reopened"}},
        Case{"a second close without an entry between: reopened by a second creation call",
             closedHeader(kStart, "Wed Jun 11 09:30:00 2008") +
                 endDateLine("Wed Jun 11 10:00:00 2008") + endDateLine("Wed Jun 11 10:00:05 2008"),
             {"close 10 Wed Jun 11 10:00:00 2008", "warning 10 reopened",
              "close 12 Wed Jun 11 10:00:05 2008", "warning 12 reopened"}},
        Case{"an empty file", "", {"warning 1 no-header"}},
        Case{
            "a file cut off inside its header", kOpen.substr(0, 100), {"warning 2 header-cut-off"}},
        Case{"a header line that is not the header's: the rest is read as entries",
             std::string(kOpen).replace(kOpen.find("Start"), 5, "Begin") + moduleLine("Host", "1") +
                 "\r\nx",
             {"warning 5 header-damaged", "entry 5 |Begin Date : Wed Jun 11 09:05:07 2008",
              "warning 5 stray-text", "warning 5 entry-without-module", "entry 6 | ",
              "entry 7 |End Date : Wed Jun 11 09:05:07 2008",
              "entry 8 |" + std::string(12, ' ') + "\n", "section 10 Host|1|" + std::string(kStart),
              "entry 13 Host|x"}},
        Case{"a file of entries only: no header, no module line, no End Date line",
             "\r\none\r\ntwo",
             {"warning 1 no-header", "entry 2 |one", "warning 2 entry-without-module",
              "entry 3 |two", "warning 3 never-closed"}}));

// A source that hands out its bytes a few at a time.
class TrickleSource : public qvrxdiag::logreader::ByteSource {
public:
    // Keeps a reference to the string, so the string must outlive the source; a temporary would
    // leave it dangling.
    TrickleSource(const std::string& bytes, size_t step) : bytes_(bytes), step_(step) {}
    // Hands out at most `step_` bytes whatever the caller asks for, and 0 once all are read.
    // Reading at the very end is in order: copy() accepts a position equal to the string's size
    // and copies nothing.
    size_t read(char* buffer, size_t size) override {
        const size_t count = std::min({size, step_, bytes_.size() - at_});
        bytes_.copy(buffer, count, at_);
        at_ += count;
        return count;
    }
    // Back to the first byte, so that the source can be read a second time from the start.
    bool restart() override {
        at_ = 0;
        return true;
    }

private:
    const std::string& bytes_;
    size_t step_;
    size_t at_ = 0;
};

const char* const kFixtures[] = {"worked-example.txt", "cut-off-dump.txt", "close-reopen.txt",
                                 "reopened-elsewhere.txt"};

// The parser reads a stream: where its reads end, a CR LF or a marker cut
// in two among them, changes nothing.
TEST(LogReader, ReadsTheSameWhateverTheBlocks) {
    std::vector<std::string> inputs;
    for (const char* name : kFixtures) inputs.push_back(fixture(name));
    // Beside the fixtures, an input with a lone CR, a lone LF, a CR in front of a CR LF (in an
    // entry and in a dump) and a CR as the file's last byte. These are the places where the
    // meaning of a byte depends on the next one, which may come with the next read.
    inputs.push_back(header(kStart) + moduleLine("Host", "1") + "\r\na\rb\nc\r\r\n\r\n" + kBegin +
                     "x\r\r\ny" + kEnd + endDateLine(kStart) + "\r\nz\r");
    for (const std::string& bytes : inputs) {
        const LogContents whole = readLog(bytes);
        // With a step of 1 every pair is split. 23 is one less than a marker's 24 bytes, so no
        // read can hold a whole marker.
        for (const size_t step : {1, 2, 3, 5, 23}) {
            TrickleSource source(bytes, step);
            const LogContents trickled = qvrxdiag::logreader::readLog(source);
            EXPECT_EQ(described(trickled), described(whole)) << step;
            // described() leaves out the header's fields; the listing shows them as well. The
            // second member of the options turns the dumps' text on.
            EXPECT_EQ(qvrxdiag::logreader::textListing(trickled, {"", true}),
                      qvrxdiag::logreader::textListing(whole, {"", true}));
        }
    }
}

// The listings the command writes as the parser reads, which hold neither a
// dump nor an entry's run of line ends, are those of the whole log.
TEST(LogReader, ListingsWrittenAsTheLogIsRead) {
    using qvrxdiag::logreader::TextOutput;
    std::vector<std::string> inputs;
    for (const char* name : kFixtures) inputs.push_back(fixture(name));
    // An entry followed by 5000 empty lines and then another entry. Until the "y" arrives it is
    // open whether the line ends belong to the first entry.
    std::string manyLineEnds = header(kStart) + moduleLine("Host", "1") + "\r\nx";
    for (int i = 0; i < 5000; ++i) manyLineEnds += "\r\n";
    inputs.push_back(manyLineEnds + "\r\ny");
    for (const std::string& bytes : inputs) {
        for (const bool dumps : {false, true}) {
            const ListingOptions options{"", dumps};
            TextOutput text;
            qvrxdiag::logreader::TextListing textListing(options, text);
            // A parse uses its source up, so the JSON listing below gets a source of its own over
            // the same bytes.
            qvrxdiag::logreader::TextSource source(bytes);
            ASSERT_TRUE(qvrxdiag::logreader::parseLog(source, textListing));
            // The text listing holds its warnings back for the end, so finish() has to come before
            // the text is compared. The JSON listing gives each warning in its place and is
            // compared right after the parse.
            textListing.finish();
            EXPECT_EQ(text.text(), qvrxdiag::logreader::textListing(readLog(bytes), options));

            // Inside this loop the name hides nlohmann's json.
            TextOutput json;
            qvrxdiag::logreader::JsonListing jsonListing(options, json);
            qvrxdiag::logreader::TextSource again(bytes);
            ASSERT_TRUE(qvrxdiag::logreader::parseLog(again, jsonListing));
            EXPECT_EQ(json.text(), qvrxdiag::logreader::jsonLines(readLog(bytes), options));
        }
    }
    // The run of line ends is the entry's.
    std::string text = "\"text\":\"x";
    for (int i = 0; i < 5000; ++i) text += "\\n";
    const std::string lines = qvrxdiag::logreader::jsonLines(readLog(inputs.back()), {});
    EXPECT_NE(lines.find(text + "\"}\n"), std::string::npos);
}

// What `qvrxdiag log FILE` prints for `bytes`, read from a file as the
// command reads one; a Windows console's CR LF made LF (the listing itself
// shows a CR byte escaped).
std::string commandListing(const std::string& bytes, bool json) {
    uvx::test::writeFile("edge.txt", bytes);
    qvrxdiag::logreader::LogCommand command;
    command.file = "edge.txt";
    command.json = json;
    testing::internal::CaptureStdout();
    qvrxdiag::logreader::runLogCommand(command);
    std::string out = testing::internal::GetCapturedStdout();
    // Erasing the CR leaves the LF at `at`, and the search goes on from there. A CR from the log
    // is not touched, because the listing shows it as a backslash and an "r".
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
        out.erase(at, 1);
    return out;
}

// The reader's edges: the file read 64 KiB at a time, the window that
// forgets what was read 64 KiB at a time, the output written 64 KiB at a
// time, and the longest line held (1 MiB with its CR LF). A CR LF cut at
// an edge (its CR the last byte before it, its LF the first after it), a
// line end a byte or two to either side, and a dump's marker across an
// edge are read as anywhere else, and the command lists from the file, in
// text and JSON, what the listing of the bytes in memory shows.
TEST(LogReader, LineEndsAtTheReadersEdges) {
    using qvrxdiag::logreader::kLongestLine;
    uvx::test::ScratchDirectory scratch;
    // 359 bytes: the header's 322 and the module line's 37. The filler lengths below are worked
    // out from its size, so it can change without moving the edges.
    const std::string start = header(kStart) + moduleLine("Host", "1");
    struct Case {
        std::string bytes;
        std::vector<std::string> texts;  // of the pieces after the section
    };
    std::vector<Case> cases;
    // Two edges, because the first one ends the first block and the second one comes after a block
    // has already been dropped and refilled.
    for (const size_t edge : {size_t{65536}, size_t{2 * 65536}}) {
        for (int shift = -2; shift <= 2; ++shift) {
            // `shift` may be negative; the cast wraps and the unsigned addition wraps back, so -2
            // gives edge - 3. For the first edge and shift 0 the CR is at offset 65535 and the LF
            // at 65536.
            const size_t cr = edge - 1 + static_cast<size_t>(shift);  // the entry's CR here
            // The filler that puts the CR there: 65535 - 359 - 2 = 65174 bytes, the 2 being the CR
            // LF that opens the entry.
            const std::string text(cr - start.size() - 2, 'x');
            cases.push_back({start + "\r\n" + text + "\r\nnext", {text, "next"}});
            // Cut there, the CR LF ends the line before it: the next line may
            // be as long as a line is held.
            if (shift == 0) {
                // With its CR LF this line is exactly kLongestLine bytes. If the LF past the edge
                // were counted to it, it would be one too long and be skipped.
                const std::string longest(kLongestLine - 2, 'w');
                cases.push_back({start + "\r\n" + text + "\r\n" + longest + "\r\nnext",
                                 {text, longest, "next"}});
            }
            // The 24-byte marker starts 12 bytes before the edge at shift 0, so it is cut in its
            // middle; the other shifts cut it after 14, 13, 11 or 10 bytes.
            const size_t marker = edge - 12 + static_cast<size_t>(shift);  // the dump's begin
            const std::string before(marker - start.size() - 2, 'y');
            cases.push_back({start + "\r\n" + before + kBegin + "a\r\nb" + kEnd + "\r\nlast",
                             {before, "a\nb", "last"}});
        }
    }
    // Lines of the longest length held, with their CR LF, and a byte more.
    for (const size_t length : {kLongestLine - 1, kLongestLine, kLongestLine + 1}) {
        // `length` includes the CR LF, hence the 2 taken off. One byte over the limit, the line is
        // read as an empty one, which still makes an entry with an empty text before "next".
        const std::string text(length - 2, 'z');
        cases.push_back({start + "\r\n" + text + "\r\nnext",
                         length <= kLongestLine ? std::vector<std::string>{text, "next"}
                                                : std::vector<std::string>{"", "next"}});
    }
    for (const Case& c : cases) {
        // Sizes instead of contents, as the inputs run to more than a megabyte.
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, the first piece's text "
                                        << c.texts.front().size());
        const LogContents log = readLog(c.bytes);
        // Must hold before the loop below indexes the pieces. The 1 more is the section that
        // `start` opens.
        ASSERT_EQ(log.pieces.size(), c.texts.size() + 1);
        EXPECT_EQ(log.pieces[0].module, "Host");
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const std::string& text = log.pieces[i + 1].text;
            // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both strings in
            // full on failure; the message gives the size and the first 40 bytes.
            EXPECT_TRUE(text == c.texts[i])
                << "piece " << i + 1 << ": " << text.size() << " bytes, " << text.substr(0, 40);
        }
        for (const bool json : {false, true}) {
            // The expected listing comes from the log parsed in memory, the other one from the
            // file through the command, so a difference in either the reading or the writing
            // shows.
            const std::string expected = json ? qvrxdiag::logreader::jsonLines(log, {})
                                              : qvrxdiag::logreader::textListing(log, {});
            const std::string listed = commandListing(c.bytes, json);
            EXPECT_TRUE(listed == expected) << (json ? "JSON" : "text") << ": " << listed.size()
                                            << " bytes listed, " << expected.size() << " expected";
        }
    }
}

// A dump longer than the listing holds: its size after its text.
TEST(LogReader, LongDumpListedWithItsSizeAfterIt) {
    // 37 bytes with its CR LF. The loop below stops at the first size above 1048576: 28340 lines,
    // 1048580 bytes.
    const std::string line = "   Host Name . . . . . . : testhost\r\n";
    std::string text;
    while (text.size() <= (size_t{1} << 20)) text += line;
    const std::string listing = qvrxdiag::logreader::textListing(
        readLog(closedHeader(kStart, kStart) + kBegin + text + kEnd), {"", true});
    const size_t lines = text.size() / line.size();
    EXPECT_EQ(listing.find("line    10  dump, over 1 MiB: its size follows its text\n"
                           "              |    Host Name . . . . . . : testhost\n"),
              listing.find("line    10"))
        << listing.substr(0, 300);
    // The counts that would stand in the first line for a shorter dump follow the text here. The
    // header is closed and the dump has its end marker, so the listing ends without warnings.
    EXPECT_NE(listing.find("              |    Host Name . . . . . . : testhost\n"
                           "              end of the dump: " +
                           std::to_string(lines) + " lines, " + std::to_string(text.size()) +
                           " bytes\nno warnings\n"),
              std::string::npos)
        << listing.substr(listing.size() - 300);
}

// The text listing holds its first 1 MiB of warnings for its end, and
// counts the others.
TEST(LogReader, ManyWarningsCounted) {
    std::string bytes = header(kStart);
    // The names Xy0 to Xy5999 differ but have the same second character. The first one joins
    // nobody, so 5999 of them warn; with never-closed that makes 6000.
    for (int i = 0; i < 6000; ++i) bytes += moduleLine("Xy" + std::to_string(i), "1") + "\r\ne";
    const LogContents log = readLog(bytes);
    ASSERT_EQ(log.warnings.size(), 6000u);  // never closed, and each name after the first
    const std::string listing = qvrxdiag::logreader::textListing(log, {});
    size_t shown = 0;
    // Counts warnings by the start of their lines. Going on from at + 1 is enough to leave the
    // match just found behind.
    for (size_t at = listing.find("\nwarning, line "); at != std::string::npos;
         at = listing.find("\nwarning, line ", at + 1))
        ++shown;
    // How many fit in 1 MiB depends on the length of the messages, so the test allows a range:
    // between 4001 and 5999 shown means roughly 262 to 175 bytes for each. The exact number is
    // then used to check that shown and counted add up to 6000.
    EXPECT_LT(shown, 6000u);
    EXPECT_GT(shown, 4000u);
    EXPECT_NE(listing.find("and " + std::to_string(6000 - shown) +
                           " more warnings, not shown here: --json gives each in its place\n"
                           "6000 warnings\n"),
              std::string::npos)
        << listing.substr(listing.size() - 500);
}

// A line longer than the parser holds is skipped with a warning, read as an
// empty line; the lines and offsets after it stay the file's.
TEST(LogReader, OverLongLinesSkipped) {
    using qvrxdiag::logreader::kLongestLine;
    // One byte above the limit even before its CR LF, which makes it over-long wherever the limit
    // is drawn around the line end.
    std::string withLineFeeds(kLongestLine + 1, 'x');
    withLineFeeds[10] = withLineFeeds[20] = '\n';  // lone line feeds count as lines
    const std::string bytes = header(kStart) + moduleLine("Host", "1") + "\r\nbefore\r\n" +
                              withLineFeeds + "\r\nafter" + kBegin + "a\r\n" +
                              std::string(kLongestLine, 'y') + "\r\nb" + kEnd + "\r\nlast";
    const LogContents log = readLog(bytes);
    // The skipped line still ends like an empty one, so "before" keeps one line end and "after"
    // starts a new entry. In the dump the text has an empty line for it, but the size counts all
    // its bytes: "a" and CR LF, kLongestLine and CR LF, and "b", together kLongestLine + 6.
    EXPECT_EQ(described(log),
              (Lines{"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
                     "entry 13 Host|before\n", "warning 14 line-too-long", "entry 17 Host|after",
                     "dump 17 " + std::to_string(kLongestLine + 6) + "|a\n\nb",
                     "warning 18 line-too-long", "entry 20 Host|last"}));
    ASSERT_EQ(log.pieces.size(), 5u);
    EXPECT_EQ(log.pieces[2].offset, bytes.find("after"));
    // A dump's offset is that of its begin marker, not of its text; an entry's is that of its
    // first character.
    EXPECT_EQ(log.pieces[3].offset, bytes.find(kBegin));
    EXPECT_EQ(log.pieces[4].offset, bytes.rfind("last"));
    // warnings[0] is never-closed, so this is the first skipped line. The size in the message is
    // that of the line without its CR LF.
    EXPECT_NE(log.warnings[1].message.find(std::to_string(kLongestLine + 1) + " bytes"),
              std::string::npos)
        << log.warnings[1].message;

    // The last line, without a line end.
    EXPECT_EQ(described(readLog(header(kStart) + moduleLine("Host", "1") + "\r\nx\r\n" +
                                std::string(kLongestLine + 5, 'z'))),
              (Lines{"warning 7 never-closed", "section 10 Host|1|" + std::string(kStart),
                     "entry 13 Host|x\n", "warning 14 line-too-long"}));
}

// One warning for each name that joins others: a warning for each pair
// would grow with the square of the names.
TEST(LogReader, SharedSecondCharacterNamesTheFirst) {
    // Tester, Helper, Xeno and Aeon share an "e" as their second character; Ulmavex does not.
    // Helper comes twice and is expected to warn once. The messages name the first module and
    // count the others that joined before: 1 when Xeno comes, 2 when Aeon does.
    const LogContents log =
        readLog(header(kStart) + moduleLine("Tester", "1") + "\r\na" + moduleLine("Helper", "1") +
                "\r\nb" + moduleLine("Ulmavex", "1") + "\r\nc" + moduleLine("Xeno", "1") + "\r\nd" +
                moduleLine("Helper", "1") + "\r\ne" + moduleLine("Aeon", "1") + "\r\nf");
    std::vector<std::string> messages;
    for (const auto& warning : log.warnings)
        if (warning.kind == "shared-second-character")
            messages.push_back(warning.message.substr(0, warning.message.find(" share")));
    // The messages are cut at " share", so the names and the counts are pinned and the words after
    // them may change.
    EXPECT_EQ(messages,
              (Lines{"the modules Tester and Helper", "the modules Tester (and 1 more) and Xeno",
                     "the modules Tester (and 2 more) and Aeon"}));
}

// --- Times ------------------------------------------------------------------------

TEST(LogReader, TimeTextsAsIsoTimes) {
    // Second 60 is accepted, as in a leap second, but hour 24 and day 00 are not. The text must
    // match as a whole: a line end behind it gives an empty result, as does any other text that is
    // not a time.
    const std::pair<const char*, const char*> cases[] = {
        {"Wed Jun 11 09:05:07 2008", "2008-06-11T09:05:07"},
        {"Thu Jan 01 00:00:00 1970", "1970-01-01T00:00:00"},
        {"Sun Dec 31 23:59:60 2000", "2000-12-31T23:59:60"},
        {"Wed Jun  4 09:05:07 2008", ""},  // a space for the day's leading zero
        {"Wed Jun 11 24:00:00 2008", ""},
        {"Wed Jun 00 09:05:07 2008", ""},
        {"Xyz Jun 11 09:05:07 2008", ""},
        {"Wed Jux 11 09:05:07 2008", ""},
        {"Wed Jun 11 09:05:07 2008\r\n", ""},
        {"", ""},
    };
    for (const auto& [text, iso] : cases) EXPECT_EQ(isoTime(text), iso) << text;
}

// Timestamps never go back in file order, so a viewer that sorts by time
// keeps the log's order, also where the log's clock stepped back (the end of
// daylight saving time: the hour from 02:00 again), whose sections keep
// their own time texts; a file without any time gets the epoch.
TEST(LogReader, JsonTimestampsFollowTheFile) {
    const std::string before = "Sun Oct 26 02:59:50 2008";
    const std::string after = "Sun Oct 26 02:00:10 2008";
    // The section times are 02:59:50 and then 02:00:10, nearly an hour earlier, with one entry
    // under each.
    const std::string steppedBack = header(before) + moduleLine("Host", "1", before) + "\r\nfirst" +
                                    moduleLine("Host", "1", after) + "\r\nsecond";
    std::vector<std::string> logs{steppedBack};
    for (const char* name : kFixtures) logs.push_back(fixture(name));
    for (const std::string& log : logs) {
        const std::string lines = qvrxdiag::logreader::jsonLines(readLog(log), {});
        std::string previous;
        size_t start = 0;
        // Goes through the JSON Lines, each ended by a LF. A LF inside a text is escaped, so it
        // can't be taken for the end of a line.
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string timestamp =
                json::parse(lines.substr(start, end - start))["timestamp"];
            // ISO times of this fixed width sort as text in the order of time, so strings can be
            // compared. Equal timestamps are allowed.
            EXPECT_GE(timestamp, previous) << lines;
            previous = timestamp;
        }
    }
    const std::string lines = qvrxdiag::logreader::jsonLines(readLog(steppedBack), {});
    // The last character is the LF of the last line, so the search starts one before it and finds
    // the end of the line before. Starting at the end would find that last LF and leave nothing to
    // parse.
    const json second = json::parse(lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
    EXPECT_EQ(second["text"], "second");
    // `time` stays what the section says, 02:00:10, while `timestamp` is the latest time reached
    // so far, 02:59:50.
    EXPECT_EQ(second["time"], after);
    EXPECT_EQ(second["timestamp"], "2008-10-26T02:59:50");
    const std::string untimed = qvrxdiag::logreader::jsonLines(readLog("\r\nonly"), {});
    EXPECT_EQ(json::parse(untimed.substr(0, untimed.find('\n')))["timestamp"],
              "1970-01-01T00:00:00");
}

// --- Output ---------------------------------------------------------------------

TEST(LogReader, TextListing) {
    // Pins the whole layout: line numbers right-aligned in six columns, entries indented two
    // further than their module, and the line end that belongs to a message shown as \n so that an
    // entry stays on one line.
    EXPECT_EQ(qvrxdiag::logreader::textListing(readLog(fixture("worked-example.txt")), {}),
              "line     1  header: log file version 1.2, \"Ulmavex Network Diagnostic Library - "
              "Diagnostic Log\"\n"
              "              start date  Wed Jun 11 09:05:07 2008\n"
              "              end date    Wed Jun 11 09:17:42 2008\n"
              "line    11  module Ulmavex 1.2.0, Wed Jun 11 09:05:09 2008\n"
              "line    14    Coule not open file to dump\n"
              "line    15    Call to GetAdaptersInfo failed.\\n\n"
              "line    17  module Tester 2.4, Wed Jun 11 09:06:30 2008\n"
              "line    20    Port check passed\n"
              "line    21    Echo 12 ms\n"
              "no warnings\n");

    const LogContents cut = readLog(fixture("cut-off-dump.txt"));
    const std::string withDump = qvrxdiag::logreader::textListing(cut, {"", true});
    const std::string dumpLines =
        "line    14  dump, 5 lines, 120 bytes, no end marker\n"
        "              | \n"
        "              | Windows IP Configuration\n"
        "              | \n"
        "              |    Host Name . . . . . . . . . . . . : testhost\n"
        "              |    Primary Dns Suffix  . . . . . . . : \n";
    EXPECT_NE(withDump.find("end date    never closed\n"), std::string::npos) << withDump;
    EXPECT_NE(withDump.find(dumpLines), std::string::npos) << withDump;
    EXPECT_NE(withDump.find("warning, line 14: the dump has no end marker"), std::string::npos);
    // The last 11 characters are exactly "2 warnings" and its LF; the two are never-closed and
    // no-end-marker.
    EXPECT_EQ(withDump.substr(withDump.size() - 11), "2 warnings\n");
    const std::string withoutDump = qvrxdiag::logreader::textListing(cut, {});
    // Without the dumps option the line about the dump stays, with its counts, and the first
    // warning follows it directly.
    EXPECT_NE(withoutDump.find("line    14  dump, 5 lines, 120 bytes, no end marker\nwarning"),
              std::string::npos)
        << withoutDump;
}

TEST(LogReader, TextListingEscapesControlBytes) {
    // The log text has a tab, an ESC, a lone CR, a DEL and a byte above 0x7F. An ESC written raw
    // would start a control sequence on a terminal; a lone CR would return to the start of the
    // line.
    const LogContents log =
        readLog(header(kStart) + moduleLine("Host", "1") + "\r\na\tb\x1b[2Jc\rd\x7f\xe9");
    const std::string listing = qvrxdiag::logreader::textListing(log, {});
    // Tab and CR get their short escapes, the other control bytes \x and two capital hex digits.
    // 0xE9 goes through as it is, since it is a character of the log's code page and no control
    // byte.
    EXPECT_NE(listing.find("line    13    a\\tb\\x1B[2Jc\\rd\\x7F\xe9\n"), std::string::npos)
        << listing;
}

TEST(LogReader, ModuleOption) {
    const LogContents log = readLog(fixture("worked-example.txt"));
    const std::string listing = qvrxdiag::logreader::textListing(log, {"Tester", false});
    // The other module's section and entries are gone, while the header stays and the line numbers
    // are still those of the file.
    EXPECT_EQ(listing.find("Ulmavex 1.2.0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Coule"), std::string::npos) << listing;
    EXPECT_NE(listing.find("line    20    Port check passed\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("header: log file version 1.2"), std::string::npos) << listing;

    const std::string lines = qvrxdiag::logreader::jsonLines(log, {"Tester", false});
    std::vector<std::string> kept;
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        // The header object has no "module" key, so value() gives the empty default and the
        // description ends in a blank. The default covers a missing key; a null there would make
        // value() throw.
        const json object = json::parse(lines.substr(start, end - start));
        kept.push_back(object["type"].get<std::string>() + " " +
                       object.value("module", std::string()));
    }
    EXPECT_EQ(kept, (Lines{"header ", "section Tester", "entry Tester", "entry Tester"}));
}

TEST(LogReader, JsonLines) {
    const std::string bytes = fixture("cut-off-dump.txt");
    const std::string lines = qvrxdiag::logreader::jsonLines(readLog(bytes), {"", true});
    std::vector<json> objects;
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        objects.push_back(json::parse(lines.substr(start, end - start)));
    // Header, never-closed, section, two entries, dump and no-end-marker. The tests below take the
    // objects by index, so the count has to hold first.
    ASSERT_EQ(objects.size(), 7u);
    for (const json& object : objects) EXPECT_EQ(object["schema"], 1) << object;

    EXPECT_EQ(objects[0], json::parse(R"({"schema":1,"type":"header","line":1,"offset":0,
        "timestamp":"2008-06-11T09:05:07",
        "banner":"Ulmavex Network Diagnostic Library - Diagnostic Log","log_file_version":"1.2",
        "start":"Wed Jun 11 09:05:07 2008","end":null,"closed":false})"));
    EXPECT_EQ(objects[1]["warning"], "never-closed");
    // The offset of a section is that of its name: the header's 322 bytes and the CR LF in front
    // of it give 324.
    EXPECT_EQ(objects[2], json::parse(R"({"schema":1,"type":"section","line":10,"offset":324,
        "timestamp":"2008-06-11T09:05:08","module":"qvrxdiag","version":"1.2.0",
        "time":"Wed Jun 11 09:05:08 2008"})"));
    // Counted on from 324: the module line is 39 bytes and its line ends 4, the first entry 2 +
    // 22, and this entry's own CR LF 2, which gives 393.
    EXPECT_EQ(objects[4], json::parse(R"({"schema":1,"type":"entry","line":14,"offset":393,
        "timestamp":"2008-06-11T09:05:08","module":"qvrxdiag","version":"1.2.0",
        "time":"Wed Jun 11 09:05:08 2008","text":"library: ulmavexa.dll"})"));
    EXPECT_EQ(bytes.substr(393, 21), "library: ulmavexa.dll");
    const json& dump = objects[5];
    EXPECT_EQ(dump["type"], "dump");
    EXPECT_EQ(dump["ended"], false);
    EXPECT_EQ(dump["bytes"], 120);
    EXPECT_EQ(dump["lines"], 5);
    // As for an entry, the offset leads back into the file, but to the begin marker and not to the
    // dumped text behind it.
    EXPECT_EQ(bytes.substr(dump["offset"].get<size_t>(), kBegin.size()), kBegin);
    EXPECT_EQ(dump["text"].get<std::string>().substr(0, 26), "\nWindows IP Configuration\n");
    EXPECT_EQ(objects[6]["warning"], "no-end-marker");
    EXPECT_EQ(objects[6]["line"], 14);

    // Without --dumps a dump has no text; entries before any section have
    // null for their module, version and time.
    const std::string plain = qvrxdiag::logreader::jsonLines(readLog(bytes), {});
    EXPECT_EQ(plain.find("Windows IP"), std::string::npos);
    const std::string untimed = qvrxdiag::logreader::jsonLines(readLog("\r\nonly"), {});
    // Takes the second line of the output; the first is the warning about the missing header.
    const json entry =
        json::parse(untimed.substr(untimed.find("\n") + 1)
                        .substr(0, untimed.substr(untimed.find("\n") + 1).find('\n')));
    EXPECT_EQ(entry["type"], "entry");
    EXPECT_TRUE(entry["module"].is_null() && entry["version"].is_null() && entry["time"].is_null());
}

// The log holds the system's code page: the JSON stays 7-bit ASCII, with
// U+FFFD for what is not UTF-8, and valid UTF-8 kept.
TEST(LogReader, JsonIsAsciiWhateverTheBytes) {
    // 0xE9 alone is a letter in a Windows code page but not valid UTF-8; 0xC3 0xA9 is a letter in
    // UTF-8. Both stand in one text, so the replacement has to work byte by byte and not on the
    // text as a whole.
    const std::string lines = qvrxdiag::logreader::jsonLines(
        readLog(header(kStart) + moduleLine("H\xe9te", "1") + "\r\ncaf\xe9 \xc3\xa9t\xc3\xa9"), {});
    // Goes through unsigned char, as a plain char may be signed. With the top bit clear in each
    // byte, a viewer's choice of encoding can't change the output.
    for (const char c : lines) EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0);
    const size_t entry = lines.find("\"type\":\"entry\"");
    ASSERT_NE(entry, std::string::npos) << lines;
    // Widens the match to its whole line. The section's line comes before it, so there is a LF to
    // find.
    const size_t begin = lines.rfind('\n', entry) + 1;
    const json object = json::parse(lines.substr(begin, lines.find('\n', begin) - begin));
    EXPECT_EQ(object["text"], "caf\xef\xbf\xbd \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(object["module"], "H\xef\xbf\xbdte");
}

}  // namespace
