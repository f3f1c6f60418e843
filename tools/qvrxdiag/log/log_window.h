// qvrxdiag log: the parser's window onto the log, of whole lines (up to
// their CR LF), filled from the source as a piece looks ahead and emptied
// as pieces are read. Positions count the bytes that entered the window;
// a line longer than kLongestLine leaves only its line end there, and the
// window turns positions back into file offsets and line numbers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_parser.h"

namespace qvrxdiag::logreader {

// No position.
inline constexpr uint64_t kNone = UINT64_MAX;

// A line left out of the window for its length.
struct SkippedLine {
    uint64_t line;     // its number, from 1
    uint64_t removed;  // its bytes but its line end
};

class LineWindow {
public:
    explicit LineWindow(ByteSource& source);

    // Whether the byte at `at` exists; pulls lines until the window holds it.
    bool has(uint64_t at);
    bool atEnd(uint64_t at) { return !has(at); }
    bool startsWith(uint64_t at, std::string_view text);
    // The end of what the window holds.
    uint64_t end() const { return dropped_ + window_.size(); }
    // The byte at `at`, which the window holds.
    char byteAt(uint64_t at) const { return window_[at - dropped_]; }
    // The bytes from `from` to `to`, which the window holds. Valid until the
    // next pull.
    std::string_view view(uint64_t from, uint64_t to) const;
    // `text` at or after `from` in what the window holds, or kNone.
    uint64_t find(std::string_view text, uint64_t from) const;
    // The next CR LF at or after `from`, or kNone. The window holds whole
    // lines, so it is at most the next line away.
    uint64_t findLineEnd(uint64_t from);

    uint64_t fileOffset(uint64_t at) const;
    // The line `at` lies on, from 1; `at` never goes back.
    uint64_t lineAt(uint64_t at);
    // Forgets the bytes before `at`, which no piece reads again.
    void dropTo(uint64_t at);
    // The next line skipped before `at`, once: the pieces read have passed it.
    std::optional<SkippedLine> passSkipped(uint64_t at);
    // Nothing came from the source.
    bool empty() const { return empty_; }

private:
    // A line longer than kLongestLine: its bytes but its line end left out.
    struct Gap {
        uint64_t at;  // its line end's place in the window, which they preceded
        uint64_t removed;
        uint64_t lineFeeds;  // lone line feeds among them, which count as lines
        uint64_t line;
        bool counted = false;  // its line feeds in the line numbers
    };

    bool fillBlock();
    // Adds the next line, up to and with its CR LF; false at the end of the
    // source. A lone line feed does not end a line.
    bool pullLine();

    ByteSource& source_;
    // The source's bytes on their way to the window.
    std::vector<char> block_;
    size_t blockAt_ = 0;
    size_t blockSize_ = 0;
    uint64_t linesPulled_ = 1;  // the line the next byte from the source lies on
    char lastByte_ = 0;         // the last byte from the source
    bool sourceEnded_ = false;
    bool empty_ = true;

    std::string window_;
    uint64_t dropped_ = 0;        // the position of window_[0]
    std::deque<Gap> gaps_;        // not yet passed by the pieces read
    uint64_t removedBefore_ = 0;  // the bytes of the gaps passed

    uint64_t countedTo_ = 0;  // line numbers: line feeds counted up to here
    uint64_t lineAtCounted_ = 1;
};

}  // namespace qvrxdiag::logreader
