// qvrxdiag log, the parser: reads a KelvoranLog.txt's bytes as a stream into
// its header, module sections, entries, dumps and End Date lines, and names
// what the format hides. It holds a few lines at a time, whatever the file's
// size; a line longer than kLongestLine is skipped with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvrxdiag::logreader {

// The longest line (up to its CR LF) the parser holds.
constexpr size_t kLongestLine = size_t{1} << 20;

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
    uint64_t offset = 0;  // of its first byte past a leading line end
    uint64_t line = 0;    // the line that offset lies on, from 1
    // Section: its own. Entry: its section's, empty before any section.
    std::string module;
    std::string version;
    std::string time;  // time text: a section's or its entry's section's; a close's own
    // Entry: the message. Dump: the text between the markers (in LogContents
    // only; the parser gives it to LogSink::dumpText). The log's line ends
    // (CR LF) are "\n" here; every other byte is as in the file.
    std::string text;
    // Entry, as the parser gives it: the line ends that end the message,
    // kept out of `text` so that a run of empty lines is never held. In
    // LogContents they are in `text` and this is 0.
    uint64_t lineEnds = 0;
    uint64_t bytes = 0;  // Dump: bytes between the markers in the file
    uint64_t lines = 0;  // Dump: lines of its text
    bool ended = true;   // Dump: its end marker follows
    // The latest time text the log states at or before this piece (an
    // entry carries no time of its own); before the first one, the first;
    // empty when the file states none.
    std::string latestTime;
};

struct Warning {
    std::string kind;  // a short fixed name: "never-closed", "no-end-marker", ...
    uint64_t line = 0;
    uint64_t after = 0;      // shown after this many pieces (and after the header)
    std::string latestTime;  // as in Piece
    std::string message;
};

// Where the parser reads the bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `buffer`; 0 at the end.
    virtual size_t read(char* buffer, size_t size) = 0;
    // Back to the first byte, for a second pass; false when it cannot.
    virtual bool restart() = 0;
};

// What the parser finds, in file order: the header first (also when the
// file has none), then pieces and warnings, each warning after the piece it
// is about. A dump comes as dumpBegins, its text in parts (line ends as
// "\n"), then piece() with its size.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void header(const LogHeader& header) = 0;
    virtual void dumpBegins(const Piece& dump) = 0;
    virtual void dumpText(std::string_view text) = 0;
    virtual void piece(const Piece& piece) = 0;
    virtual void warning(const Warning& warning) = 0;
};

// The bytes of a string, as a source.
class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view bytes) : bytes_(bytes) {}
    size_t read(char* buffer, size_t size) override;
    bool restart() override;

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// Reads `source` into `sink`, in two passes: the first learns what the file
// states further on (whether a close follows an open header, the first time
// it states) and ends as soon as it knows, so that the second one can say it
// where it belongs. False when the source could not start again.
bool parseLog(ByteSource& source, LogSink& sink);

// The whole log, for the tests and small inputs.
struct LogContents {
    LogHeader header;
    std::vector<Piece> pieces;      // in file order
    std::vector<Warning> warnings;  // in the order of `after`
};

LogContents readLog(ByteSource& source);
LogContents readLog(std::string_view bytes);

// "2008-06-11T09:05:07" for "Wed Jun 11 09:05:07 2008"; empty when `timeText`
// is not a time text.
std::string isoTime(const std::string& timeText);

}  // namespace qvrxdiag::logreader
