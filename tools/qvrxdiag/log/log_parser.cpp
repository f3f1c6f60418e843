#include "log_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace qvrxdiag::logreader {
namespace {

// The log's own bytes.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBeginMarker = "--- File dump begins ---";
constexpr std::string_view kEndMarker = "---- File dump ends ----";
constexpr std::string_view kVersionLabel = "Log File Version : ";
constexpr std::string_view kStartLabel = "Start Date : ";
constexpr std::string_view kEndLabel = "End Date : ";
constexpr size_t kRuleSize = 70;
constexpr size_t kBannerIndent = 8;
constexpr size_t kTimeTextSize = 24;
// An End Date line: the label, the time text with its line end, " " and a
// line end.
constexpr size_t kEndDateLineSize = 40;
// The placeholder's last line while the log is open, and what is left of
// it after the close wrote the shorter End Date line over it.
constexpr size_t kPlaceholderSpaces = 12;
constexpr size_t kLeftOverSpaces = 9;

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool digits(std::string_view text, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// 1 to 12, or 0 when `name` is no month's.
int monthNumber(std::string_view name) {
    for (int i = 0; i < 12; ++i)
        if (name == kMonths[i]) return i + 1;
    return 0;
}

// "Wed Jun 11 09:05:07 2008": the fields at their fixed places.
bool isTimeText(std::string_view text) {
    if (text.size() != kTimeTextSize) return false;
    if (text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        text[19] != ' ')
        return false;
    const std::string_view day = text.substr(0, 3);
    if (std::none_of(std::begin(kDays), std::end(kDays),
                     [day](const char* name) { return day == name; }))
        return false;
    if (monthNumber(text.substr(4, 3)) == 0) return false;
    if (!digits(text, 8, 2) || !digits(text, 11, 2) || !digits(text, 14, 2) ||
        !digits(text, 17, 2) || !digits(text, 20, 4))
        return false;
    const int dayOfMonth = number(text, 8, 2);
    return dayOfMonth >= 1 && dayOfMonth <= 31 && number(text, 11, 2) <= 23 &&
           number(text, 14, 2) <= 59 && number(text, 17, 2) <= 60;
}

bool textStartsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() >= at && text.substr(at, prefix.size()) == prefix;
}

// The second character of a module name, which alone tells modules apart:
// for a one-character name its terminating zero.
char secondCharacter(const std::string& name) { return name.size() > 1 ? name[1] : '\0'; }

// Shows a character in a warning's text: "'e'", or its code.
std::string characterName(char c) {
    if (c > ' ' && c < 0x7F) return std::string("'") + c + "'";
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
    return code;
}

constexpr uint64_t kNone = UINT64_MAX;
constexpr size_t kBlockSize = 65536;
// The module names kept to tell which share their second character: a
// bound, so that a file of endless distinct names is not held. No log of a
// real host comes near it.
constexpr size_t kKeptNameBytes = size_t{1} << 20;

std::string lineSizeText(uint64_t bytes) {
    return bytes >= (uint64_t{1} << 20) ? std::to_string(bytes >> 20) + " MiB"
                                        : std::to_string(bytes) + " bytes";
}

// What the first pass learns for the second.
struct Foresight {
    bool closeInBody = false;  // an End Date line below the header
    std::string firstTime;     // the first time a piece has (see Piece::latestTime)
};

class NullSink : public LogSink {
public:
    void header(const LogHeader&) override {}
    void dumpBegins(const Piece&) override {}
    void dumpText(std::string_view) override {}
    void piece(const Piece&) override {}
    void warning(const Warning&) override {}
};

// Reads the log through a window of whole lines (up to their CR LF) that
// it fills as a piece looks ahead and empties as pieces are read. Positions
// count the bytes that entered the window; a skipped line leaves only its
// line end there, and `gaps_` turns positions back into file offsets.
class Parser {
public:
    // `learning`: the first pass, which fills it and ends once it knows;
    // otherwise `foresight` is what the first pass learnt.
    Parser(ByteSource& source, LogSink& sink, Foresight foresight, Foresight* learning)
        : source_(source), sink_(sink), foresight_(std::move(foresight)), learning_(learning) {
        block_.resize(kBlockSize);
    }

    void run() {
        uint64_t at = readHeader();
        while (!atEnd(at)) {
            passTo(at);
            if (learning_ && !learning_->firstTime.empty() &&
                (!headerOpen_ || learning_->closeInBody))
                return;
            Module module;
            if (startsWith(at, kBeginMarker))
                at = readDump(at);
            else if (isEndDateLine(at))
                at = readClose(at);
            else if (const uint64_t next = moduleLine(at, &module))
                at = readSection(at, module, next);
            else
                at = readEntry(at);
        }
        passTo(at);
        finish();
    }

private:
    struct Module {
        std::string name;
        std::string version;
        std::string time;
    };
    // A line longer than kLongestLine: its bytes but its line end left out.
    struct Gap {
        uint64_t at;  // its line end's place in the window, which they preceded
        uint64_t removed;
        uint64_t lineFeeds;  // lone line feeds among them, which count as lines
        uint64_t line;
        bool counted = false;  // its line feeds in the line numbers
    };

    ByteSource& source_;
    LogSink& sink_;
    const Foresight foresight_;
    Foresight* learning_;

    // The source's bytes on their way to the window.
    std::vector<char> block_;
    size_t blockAt_ = 0;
    size_t blockSize_ = 0;
    uint64_t linesPulled_ = 1;  // the line the next byte from the source lies on

    std::string window_;
    uint64_t dropped_ = 0;        // the position of window_[0]
    std::deque<Gap> gaps_;        // not yet passed by the pieces read
    uint64_t removedBefore_ = 0;  // the bytes of the gaps passed

    uint64_t countedTo_ = 0;  // line numbers: line feeds counted up to here
    uint64_t lineAtCounted_ = 1;

    uint64_t pieces_ = 0;
    LogHeader header_;
    std::vector<Warning> headerWarnings_;  // held until the header is given
    std::string latestTime_;
    std::optional<Module> section_;  // the latest module line's
    // The module names of the sections so far, by their second character.
    struct NamesSharing {
        std::string first;
        std::set<std::string> names;
    };
    std::map<char, NamesSharing> namesBySecondCharacter_;
    size_t keptNameBytes_ = 0;
    // The latest close the file shows (the header's stamp or an End Date
    // line), and whether a later piece shows that the log was reopened.
    std::string closeTime_;
    uint64_t closeLine_ = 0;
    uint64_t reopenLine_ = 0;

    PieceKind lastKind_ = PieceKind::Entry;
    PieceKind kindBeforeLast_ = PieceKind::Entry;
    char lastByte_ = 0;  // the last byte from the source
    bool sourceEnded_ = false;
    bool empty_ = true;  // nothing came from the source
    bool headerGiven_ = false;
    bool headerOpen_ = false;  // the header holds the placeholder of a log never closed
    bool warnedUnattributed_ = false;
    bool closeInBody_ = false;
    bool reopened_ = false;

    // --- The window --------------------------------------------------------

    uint64_t windowEnd() const { return dropped_ + window_.size(); }

    bool fillBlock() {
        if (blockAt_ < blockSize_) return true;
        if (sourceEnded_) return false;
        blockAt_ = 0;
        blockSize_ = source_.read(block_.data(), block_.size());
        if (blockSize_ == 0) sourceEnded_ = true;
        return blockSize_ > 0;
    }

    // Adds the next line, up to and with its CR LF, to the window; false at
    // the end of the source. A lone line feed does not end a line.
    bool pullLine() {
        const size_t start = window_.size();
        const uint64_t line = linesPulled_;
        uint64_t length = 0;
        uint64_t lineFeeds = 0;
        bool crLf = false;
        while (!crLf && fillBlock()) {
            const char* from = block_.data() + blockAt_;
            const size_t available = blockSize_ - blockAt_;
            const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', available));
            const size_t take = lineFeed ? static_cast<size_t>(lineFeed - from) + 1 : available;
            if (lineFeed) {
                ++lineFeeds;
                crLf = (take >= 2 ? from[take - 2] : lastByte_) == '\r';
            }
            length += take;
            if (length <= kLongestLine) window_.append(from, take);
            lastByte_ = from[take - 1];
            blockAt_ += take;
        }
        linesPulled_ += lineFeeds;
        if (length == 0) return false;
        empty_ = false;
        if (length > kLongestLine) {
            window_.resize(start);
            if (crLf) window_ += kLineEnd;
            const uint64_t kept = crLf ? kLineEnd.size() : 0;
            gaps_.push_back(
                {dropped_ + start, length - kept, lineFeeds - (crLf ? 1 : 0), line, false});
        }
        return true;
    }

    // Whether the byte at `at` exists; pulls lines until the window holds it.
    bool has(uint64_t at) {
        while (at >= windowEnd())
            if (!pullLine()) return false;
        return true;
    }

    bool atEnd(uint64_t at) { return !has(at); }

    bool startsWith(uint64_t at, std::string_view text) {
        return has(at + text.size() - 1) &&
               std::string_view(window_).substr(at - dropped_, text.size()) == text;
    }

    // The bytes from `from` to `to`, which the window holds. Valid until the
    // next pull.
    std::string_view view(uint64_t from, uint64_t to) const {
        return std::string_view(window_).substr(from - dropped_, to - from);
    }

    // The next CR LF at or after `from`, or kNone. The window holds whole
    // lines, so it is at most the next line away.
    uint64_t findLineEnd(uint64_t from) {
        for (;;) {
            if (from >= dropped_) {
                const size_t found = window_.find(kLineEnd, from - dropped_);
                if (found != std::string::npos) return dropped_ + found;
            }
            if (!pullLine()) return kNone;
        }
    }

    uint64_t fileOffset(uint64_t at) const {
        uint64_t offset = at + removedBefore_;
        for (const Gap& gap : gaps_)
            if (gap.at <= at) offset += gap.removed;
        return offset;
    }

    uint64_t lineAt(uint64_t at) {
        for (Gap& gap : gaps_) {
            if (gap.counted || gap.at > at) continue;
            lineAtCounted_ += gap.lineFeeds;
            gap.counted = true;
        }
        if (at <= countedTo_) return lineAtCounted_;  // pieces come in file order
        const std::string_view counted = view(countedTo_, at);
        lineAtCounted_ += static_cast<uint64_t>(std::count(counted.begin(), counted.end(), '\n'));
        countedTo_ = at;
        return lineAtCounted_;
    }

    // Forgets the window's bytes before `at`, which no piece reads again.
    void dropTo(uint64_t at) {
        lineAt(at);
        if (at - dropped_ < kBlockSize) return;
        window_.erase(0, at - dropped_);
        dropped_ = at;
    }

    // The pieces read reach `at`: the lines skipped before it are warned of.
    void passTo(uint64_t at) {
        dropTo(at);
        while (!gaps_.empty() && gaps_.front().at <= at) {
            const Gap& gap = gaps_.front();
            warn("line-too-long", gap.line,
                 "the line is longer than " + lineSizeText(kLongestLine) + " (" +
                     std::to_string(gap.removed) +
                     " bytes before its line end): it is skipped and read as an empty line");
            removedBefore_ += gap.removed;
            gaps_.pop_front();
        }
    }

    // --- What the sink gets ------------------------------------------------

    // A warning stands after the pieces read so far, at the latest time.
    void warn(const char* kind, uint64_t line, std::string message) {
        Warning warning{kind, line, pieces_, latestTime_, std::move(message)};
        if (!headerGiven_) {
            headerWarnings_.push_back(std::move(warning));
            return;
        }
        if (warning.latestTime.empty()) warning.latestTime = foresight_.firstTime;
        sink_.warning(warning);
    }

    void giveHeader() {
        headerGiven_ = true;
        sink_.header(header_);
        for (Warning& warning : headerWarnings_) {
            if (warning.latestTime.empty()) warning.latestTime = foresight_.firstTime;
            sink_.warning(warning);
        }
        headerWarnings_.clear();
        // Given with the header, whose End Date line it is about.
        if (headerOpen_ && !learning_ && !foresight_.closeInBody)
            sink_.warning({"never-closed", 7, 0, header_.start,
                           "the log was never closed: its End Date line still shows the start "
                           "time, and what the process wrote last may be missing"});
    }

    Piece newPiece(PieceKind kind, uint64_t at) {
        Piece piece{};
        piece.kind = kind;
        piece.offset = fileOffset(at);
        piece.line = lineAt(at);
        piece.latestTime = latestTime_.empty() ? foresight_.firstTime : latestTime_;
        if (learning_ && learning_->firstTime.empty()) learning_->firstTime = latestTime_;
        return piece;
    }

    void give(const Piece& piece) {
        ++pieces_;
        kindBeforeLast_ = lastKind_;
        lastKind_ = piece.kind;
        if (learning_ && piece.kind == PieceKind::Close) learning_->closeInBody = true;
        sink_.piece(piece);
    }

    // --- The pieces --------------------------------------------------------

    bool isEndDateLine(uint64_t at) {
        if (!has(at + kEndDateLineSize - 1) || !startsWith(at, kEndLabel)) return false;
        const uint64_t time = at + kEndLabel.size();
        return isTimeText(view(time, time + kTimeTextSize)) &&
               view(time + kTimeTextSize, time + kTimeTextSize + 5) == "\r\n \r\n";
    }

    enum class HeaderLine { Expected, Unexpected, Placeholder };

    // Header line `number` (from 1) against the layout; takes its fields.
    HeaderLine headerLine(size_t number, std::string_view line, std::string* endText) {
        const std::string rule(kRuleSize, '*');
        auto timeAfter = [line](std::string_view label, std::string* time) {
            if (line.size() != label.size() + kTimeTextSize || !textStartsWith(line, 0, label))
                return false;
            *time = std::string(line.substr(label.size()));
            return isTimeText(*time);
        };
        bool expected = false;
        switch (number) {
            case 1:
            case 3:
                expected = line == rule;
                break;
            case 2:
                expected = textStartsWith(line, 0, std::string(kBannerIndent, ' '));
                if (expected) header_.banner = std::string(line.substr(kBannerIndent));
                break;
            case 4:
                expected = textStartsWith(line, 0, kVersionLabel);
                if (expected)
                    header_.logFileVersion = std::string(line.substr(kVersionLabel.size()));
                break;
            case 5:
                expected = timeAfter(kStartLabel, &header_.start);
                if (!expected) header_.start.clear();
                break;
            case 6:
                expected = line == " ";
                break;
            case 7:
                expected = timeAfter(kEndLabel, endText);
                break;
            case 8:
                // The placeholder's spaces while the log is open; after the
                // close, a line of one space and one of nine.
                if (line == std::string(kPlaceholderSpaces, ' ')) return HeaderLine::Placeholder;
                expected = line == " ";
                break;
            case 9:
                expected = line == std::string(kLeftOverSpaces, ' ');
                break;
        }
        return expected ? HeaderLine::Expected : HeaderLine::Unexpected;
    }

    // The header, line by line, then given to the sink. Returns where the
    // body begins: past the header, or at the first line that breaks its
    // layout.
    uint64_t readHeader() {
        const uint64_t at = readHeaderLines();
        giveHeader();
        return at;
    }

    uint64_t readHeaderLines() {
        if (atEnd(0)) {
            warn("no-header", 1, "the file is empty");
            return 0;
        }
        if (!startsWith(0, std::string(kRuleSize, '*') + std::string(kLineEnd))) {
            warn("no-header", 1,
                 "the file has no header: it was not created as a log but opened for "
                 "appending, as a closed log is reopened; when the host had changed its "
                 "current directory in between, the run's first part is in the "
                 "KelvoranLog.txt of the directory it was created in");
            return 0;
        }
        header_.present = true;
        std::string endText;
        uint64_t at = 0;
        for (size_t number = 1; number <= 9; ++number) {
            const uint64_t end = findLineEnd(at);
            if (end == kNone) {
                warn("header-cut-off", number,
                     "the file ends inside the header, in its line " + std::to_string(number));
                return windowEnd();
            }
            const HeaderLine line = headerLine(number, view(at, end), &endText);
            if (line == HeaderLine::Unexpected) {
                warn("header-damaged", number,
                     "the header's line " + std::to_string(number) +
                         " is not what the header holds there; the rest is read as entries");
                return at;
            }
            at = end + kLineEnd.size();
            latestTime_ = header_.start;
            if (line == HeaderLine::Placeholder) {
                headerOpen_ = true;
                return at;
            }
        }
        header_.end = endText;
        header_.closed = true;
        closeTime_ = endText;
        closeLine_ = 7;
        return at;
    }

    // A module header line at `at`: a line end, "name version time", the
    // time text's line end and one more; the entry's own line end follows.
    // Returns where the entry begins, or 0 when there is none at `at`.
    uint64_t moduleLine(uint64_t at, Module* module) {
        if (!startsWith(at, kLineEnd)) return 0;
        const uint64_t start = at + kLineEnd.size();
        const uint64_t end = findLineEnd(start);
        if (end == kNone) return 0;
        // Every byte it looks at first, so that the window holds them all.
        const uint64_t entry = end + 2 * kLineEnd.size();
        if (!startsWith(end + kLineEnd.size(), kLineEnd) ||
            (!atEnd(entry) && !startsWith(entry, kLineEnd)))
            return 0;
        const std::string_view line = view(start, end);
        // At least a one-character name, two spaces and the time text.
        if (line.size() < kTimeTextSize + 3) return 0;
        const size_t timeAt = line.size() - kTimeTextSize;
        if (line[timeAt - 1] != ' ' || !isTimeText(line.substr(timeAt))) return 0;
        // The version is taken as the last word: names may hold spaces.
        const std::string_view nameAndVersion = line.substr(0, timeAt - 1);
        const size_t space = nameAndVersion.rfind(' ');
        if (space == std::string_view::npos || space == 0) return 0;
        module->name = std::string(nameAndVersion.substr(0, space));
        module->version = std::string(nameAndVersion.substr(space + 1));
        module->time = std::string(line.substr(timeAt));
        return entry;
    }

    uint64_t readSection(uint64_t at, const Module& module, uint64_t next) {
        // A module line written after the latest close shows a reopening.
        const bool afterTheClose = isoTime(module.time) > isoTime(closeTime_);
        latestTime_ = module.time;
        Piece section = newPiece(PieceKind::Section, at + kLineEnd.size());
        section.module = module.name;
        section.version = module.version;
        section.time = module.time;
        section_ = module;
        give(section);
        checkReopened(section.line, afterTheClose);
        // One warning for each name that joins another with its second
        // character, naming the first: a warning per pair grows with the
        // square of the names.
        const char second = secondCharacter(module.name);
        NamesSharing& sharing = namesBySecondCharacter_[second];
        if (sharing.names.count(module.name) == 0 && keptNameBytes_ < kKeptNameBytes) {
            sharing.names.insert(module.name);
            keptNameBytes_ += module.name.size();
            if (sharing.first.empty()) {
                sharing.first = module.name;
            } else {
                const size_t others = sharing.names.size() - 2;
                warn("shared-second-character", section.line,
                     "the modules " + sharing.first +
                         (others ? " (and " + std::to_string(others) + " more)" : "") + " and " +
                         module.name + " share their second character " + characterName(second) +
                         ": when one writes right after the other no module line is written, "
                         "and its entries stand under the other's name");
            }
        }
        return next;
    }

    bool noTextAt(uint64_t at) {
        return atEnd(at) || startsWith(at, kLineEnd) || startsWith(at, kBeginMarker) ||
               isEndDateLine(at);
    }

    // How far into the begin marker at `at` another one begins, or 0. Only
    // then may an entry glued to it end with a piece of the marker: the
    // marker's text is fixed, so otherwise it splits the line without doubt.
    size_t markerOverlap(uint64_t at) {
        for (size_t shift = 1; shift < kBeginMarker.size(); ++shift)
            if (startsWith(at + shift, kBeginMarker)) return shift;
        return 0;
    }

    // An entry: its leading line end, then its message up to the next line
    // end, marker or End Date line. A message's own line ends look like the
    // next entry's leading one; the reader takes each line as one entry, and
    // a line end followed by no text as the end of the message before it.
    uint64_t readEntry(uint64_t at) {
        const bool ledByLineEnd = startsWith(at, kLineEnd);
        const uint64_t start = ledByLineEnd ? at + kLineEnd.size() : at;
        uint64_t end = start;
        for (;; ++end) {
            // Only a line end, a marker or an End Date line ends the text.
            if (end < windowEnd()) {
                const char c = window_[end - dropped_];
                if (c != kLineEnd[0] && c != kBeginMarker[0] && c != kEndLabel[0]) continue;
            }
            if (noTextAt(end)) break;
        }
        Piece entry = newPiece(PieceKind::Entry, start);
        entry.text = std::string(view(start, end));
        while (startsWith(end, kLineEnd) && noTextAt(end + kLineEnd.size())) {
            ++entry.lineEnds;
            end += kLineEnd.size();
            dropTo(end);
        }
        const bool glued = entry.lineEnds == 0 && !entry.text.empty() && entry.text.back() != '\n';
        if (section_) {
            entry.module = section_->name;
            entry.version = section_->version;
            entry.time = section_->time;
        }
        give(entry);
        const uint64_t line = entry.line;
        checkReopened(line, false);
        if (!ledByLineEnd)
            warn("stray-text", line,
                 "text where no piece begins: the piece before it may hold a marker or "
                 "End Date line in its own text (a dumped log, say), or the file was altered");
        if (!section_ && !warnedUnattributed_) {
            warnedUnattributed_ = true;
            warn("entry-without-module", line,
                 "entries before any module line: the library writes none for a module "
                 "whose name has a space as its second character, nor again for the "
                 "module that wrote last before a close and reopening");
        }
        if (glued && startsWith(end, kBeginMarker)) {
            if (const size_t shift = markerOverlap(end))
                warn("entry-glued-to-marker", line,
                     "the entry may end with \"" + std::string(kBeginMarker.substr(0, shift)) +
                         "\", a piece of a dump's begin marker: the marker right after it "
                         "overlaps another one, and the dump may begin " +
                         std::to_string(shift) + " bytes later");
        }
        if (glued && isEndDateLine(end))
            warn("entry-glued-to-end-date", line,
                 "the entry is glued to an End Date line: the line does not start with "
                 "\"End Date\"");
        return end;
    }

    // A dump: its text goes to the sink a window's lines at a time, so that
    // a dump of any size is never held.
    uint64_t readDump(uint64_t at) {
        Piece dump = newPiece(PieceKind::Dump, at);
        sink_.dumpBegins(dump);
        const uint64_t start = at + kBeginMarker.size();
        const uint64_t startOffset = fileOffset(start);
        uint64_t from = start;
        bool ended = false;
        uint64_t lineEnds = 0;
        char last = '\n';  // of the text so far; a line end before any
        std::string text;
        // The end marker holds no line end, so it lies within one line,
        // and the window holds whole lines.
        while (!atEnd(from)) {
            const size_t found = window_.find(kEndMarker, from - dropped_);
            ended = found != std::string::npos;
            const uint64_t to = ended ? dropped_ + found : windowEnd();
            // The log's line ends as "\n", like an entry's.
            const std::string_view part = view(from, to);
            text.clear();
            for (size_t i = 0; i < part.size(); ++i) {
                if (textStartsWith(part, i, kLineEnd)) {
                    text += '\n';
                    ++i;
                } else {
                    text += part[i];
                }
            }
            if (!text.empty()) {
                lineEnds += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
                last = text.back();
                sink_.dumpText(text);
            }
            from = to;
            if (ended) break;
            dropTo(from);
        }
        dump.lines = lineEnds + (last != '\n' ? 1 : 0);  // the last line may have no line end
        dump.bytes = fileOffset(from) - startOffset;
        dump.ended = ended;
        give(dump);
        const uint64_t line = dump.line;
        checkReopened(line, false);
        if (!ended)
            warn("no-end-marker", line,
                 "the dump has no end marker: the file ends inside it. The library "
                 "writes the end marker without flushing it, so a process that ended "
                 "before its next entry or close leaves the dump so, and a copy that "
                 "was cut off looks the same");
        return ended ? from + kEndMarker.size() : from;
    }

    // An End Date line below the header: the close of a reopened log.
    uint64_t readClose(uint64_t at) {
        const uint64_t timeAt = at + kEndLabel.size();
        const std::string time(view(timeAt, timeAt + kTimeTextSize));
        latestTime_ = time;
        Piece close = newPiece(PieceKind::Close, at);
        close.time = time;
        give(close);
        const uint64_t line = close.line;
        // Itself the sign of a reopening after the close before it.
        checkReopened(line, true);
        closeTime_ = time;
        closeLine_ = line;
        closeInBody_ = true;
        reopened_ = false;
        return at + kEndDateLineSize;
    }

    // Notes, once per close, that the log was reopened after it: when
    // `evidence` says so, or when the piece just read follows an End Date
    // line.
    void checkReopened(uint64_t line, bool evidence) {
        if (closeTime_.empty() || reopened_) return;
        const bool afterEndDateLine =
            closeInBody_ && pieces_ >= 2 && kindBeforeLast_ == PieceKind::Close;
        if (!evidence && !afterEndDateLine) return;
        reopened_ = true;
        reopenLine_ = line;
        warn("reopened", line,
             "the log was closed at " + closeTime_ + " (line " + std::to_string(closeLine_) +
                 ") and reopened: what was written after the reopening carries no mark of it "
                 "but a later module line's time or End Date line, and that close is not "
                 "the end of the run");
    }

    void finish() {
        const uint64_t lastLine = lineAt(windowEnd());
        if (reopened_) {
            warn("never-closed", lastLine,
                 "the log was reopened (line " + std::to_string(reopenLine_) +
                     ") and never closed again: no End Date line follows, and what the "
                     "process wrote last may be missing");
        } else if (closeTime_.empty() && !header_.present && !empty_) {
            warn("never-closed", lastLine,
                 "no End Date line ends the file: the log was never closed, and what the "
                 "process wrote last may be missing");
        }
    }
};

// Keeps what the parser gives, with each entry's line ends in its text.
class Collector : public LogSink {
public:
    explicit Collector(LogContents* log) : log_(log) {}
    void header(const LogHeader& header) override { log_->header = header; }
    void dumpBegins(const Piece& dump) override { log_->pieces.push_back(dump); }
    void dumpText(std::string_view text) override { log_->pieces.back().text += text; }
    void piece(const Piece& piece) override {
        if (piece.kind == PieceKind::Dump) {
            std::string text = std::move(log_->pieces.back().text);
            log_->pieces.back() = piece;
            log_->pieces.back().text = std::move(text);
            return;
        }
        log_->pieces.push_back(piece);
        Piece& kept = log_->pieces.back();
        kept.text.append(kept.lineEnds, '\n');
        kept.lineEnds = 0;
    }
    void warning(const Warning& warning) override { log_->warnings.push_back(warning); }

private:
    LogContents* log_;
};

}  // namespace

bool parseLog(ByteSource& source, LogSink& sink) {
    Foresight foresight;
    NullSink nothing;
    Parser(source, nothing, {}, &foresight).run();
    if (!source.restart()) return false;
    Parser(source, sink, std::move(foresight), nullptr).run();
    return true;
}

size_t TextSource::read(char* buffer, size_t size) {
    const size_t count = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
}

bool TextSource::restart() {
    at_ = 0;
    return true;
}

LogContents readLog(ByteSource& source) {
    LogContents log;
    Collector collector(&log);
    parseLog(source, collector);
    return log;
}

LogContents readLog(std::string_view bytes) {
    TextSource source(bytes);
    return readLog(source);
}

std::string isoTime(const std::string& timeText) {
    if (!isTimeText(timeText)) return "";
    char iso[32];
    std::snprintf(iso, sizeof iso, "%.4s-%02d-%.2sT%.8s", timeText.c_str() + 20,
                  monthNumber(std::string_view(timeText).substr(4, 3)), timeText.c_str() + 8,
                  timeText.c_str() + 11);
    return iso;
}

}  // namespace qvrxdiag::logreader
