// qvrxdiag log: reads a KelvoranLog.txt back into its header, module
// sections, entries, dumps and End Date lines, and names what the format
// hides. It reads the file's bytes only; no library is loaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvrxdiag::logreader {

struct LogHeader {
    bool present = false;  // the file starts with the header's rule line
    // Empty where the header was cut off or damaged before that line.
    std::string banner;
    std::string logFileVersion;  // "1.2"
    std::string start;           // time text, "Wed Jun 11 09:05:07 2008"
    std::string end;             // the close's time text; empty while never closed
    bool closed = false;
};

enum class PieceKind {
    Section,  // a module header line
    Entry,
    Dump,   // the text between the two markers
    Close,  // an End Date line below the header: a reopened log's close
};

struct Piece {
    PieceKind kind = PieceKind::Entry;
    size_t offset = 0;  // of its first byte past a leading line end
    size_t line = 0;    // the line that offset lies on, from 1
    // Section: its own. Entry: its section's, empty before any section.
    std::string module;
    std::string version;
    std::string time;  // time text: a section's or its entry's section's; a close's own
    // Entry: the message. Dump: the text between the markers. The log's
    // line ends (CR LF) are "\n" here; every other byte is as in the file.
    std::string text;
    size_t bytes = 0;   // Dump: bytes between the markers in the file
    bool ended = true;  // Dump: its end marker follows
    // The latest time text the log states at or before this piece (an
    // entry carries no time of its own); before the first one, the first;
    // empty when the file states none.
    std::string latestTime;
};

struct Warning {
    std::string kind;  // a short fixed name: "never-closed", "no-end-marker", ...
    size_t line = 0;
    size_t after = 0;        // shown after this many pieces (and after the header)
    std::string latestTime;  // as in Piece
    std::string message;
};

struct LogContents {
    LogHeader header;
    std::vector<Piece> pieces;      // in file order
    std::vector<Warning> warnings;  // in the order of `after`
};

LogContents readLog(const std::string& bytes);

// "2008-06-11T09:05:07" for "Wed Jun 11 09:05:07 2008"; empty when `timeText`
// is not a time text.
std::string isoTime(const std::string& timeText);

struct ListingOptions {
    std::string module;  // only sections and entries of this module; empty: all
    bool dumps = false;  // with each dump's text
};

// For a person: one line per piece, the warnings, then their number.
std::string textListing(const LogContents& log, const ListingOptions& options);

// JSON Lines: one object per header, section, entry, dump, close and
// warning, each with "schema": 1, in 7-bit ASCII.
std::string jsonLines(const LogContents& log, const ListingOptions& options);

// `qvrxdiag log ...`: `args` are the arguments after "log"; `slashHelp` as
// for qvrxdiag. Returns the exit status: 0 read and nothing hidden, 1 read
// with warnings, 2 bad arguments or a file that cannot be read.
int runLogCommand(const std::vector<std::string>& args, bool slashHelp);

}  // namespace qvrxdiag::logreader
