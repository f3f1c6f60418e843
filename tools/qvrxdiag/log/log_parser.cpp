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

#include "log_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "log_format.h"
#include "log_header.h"
#include "log_tracking.h"
#include "log_window.h"

namespace qvrxdiag::logreader {
namespace {

using namespace format;  // NOLINT(google-build-using-namespace): the format's own names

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

// A dump's text from `start` to its end marker or the file's end, to the
// sink a window's lines at a time, so that a dump of any size is never
// held; its size goes into `dump`. Returns where the next piece begins.
uint64_t streamDump(LineWindow& window, uint64_t start, LogSink& sink, Piece* dump) {
    const uint64_t startOffset = window.fileOffset(start);
    uint64_t from = start;
    bool ended = false;
    uint64_t lineEnds = 0;
    char last = '\n';  // of the text so far; a line end before any
    std::string text;
    // The end marker holds no line end, so it lies within one line, and the
    // window holds whole lines.
    while (!window.atEnd(from)) {
        const uint64_t found = window.find(kEndMarker, from);
        ended = found != kNone;
        const uint64_t to = ended ? found : window.end();
        // The log's line ends as "\n", like an entry's.
        const std::string_view part = window.view(from, to);
        text.clear();
        for (size_t i = 0; i < part.size(); ++i) {
            if (part.substr(i, kLineEnd.size()) == kLineEnd) {
                text += '\n';
                ++i;
            } else {
                text += part[i];
            }
        }
        if (!text.empty()) {
            lineEnds += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
            last = text.back();
            sink.dumpText(text);
        }
        from = to;
        if (ended) break;
        window.dropTo(from);
    }
    dump->lines = lineEnds + (last != '\n' ? 1 : 0);  // the last line may have no line end
    dump->bytes = window.fileOffset(from) - startOffset;
    dump->ended = ended;
    return ended ? from + kEndMarker.size() : from;
}

// Reads the log piece by piece through its window of whole lines, and
// gives the sink each piece and warning in file order.
class Parser {
public:
    // `learning`: the first pass, which fills it and ends once it knows;
    // otherwise `foresight` is what the first pass learnt.
    Parser(ByteSource& source, LogSink& sink, Foresight foresight, Foresight* learning)
        : window_(source), sink_(sink), foresight_(std::move(foresight)), learning_(learning) {}

    void run() {
        uint64_t at = readHeader();
        while (!window_.atEnd(at)) {
            passTo(at);
            if (learning_ && !learning_->firstTime.empty() &&
                (!headerOpen_ || learning_->closeInBody))
                return;
            Module module;
            if (window_.startsWith(at, kBeginMarker))
                at = readDump(at);
            else if (isEndDateLineAt(at))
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

    LineWindow window_;
    LogSink& sink_;
    const Foresight foresight_;
    Foresight* learning_;

    uint64_t pieces_ = 0;
    LogHeader header_;
    std::string latestTime_;
    std::optional<Module> section_;  // the latest module line's
    ModuleNames moduleNames_;
    Reopening reopening_;
    bool headerOpen_ = false;  // the header holds the placeholder of a log never closed
    bool warnedUnattributed_ = false;

    // The pieces read reach `at`: the lines skipped before it are warned of.
    void passTo(uint64_t at) {
        window_.dropTo(at);
        while (const std::optional<SkippedLine> skipped = window_.passSkipped(at))
            warn("line-too-long", skipped->line,
                 "the line is longer than " + lineSizeText(kLongestLine) + " (" +
                     std::to_string(skipped->removed) +
                     " bytes before its line end): it is skipped and read as an empty line");
    }

    // --- What the sink gets ------------------------------------------------

    // A warning stands after the pieces read so far, at the latest time.
    void warn(const char* kind, uint64_t line, std::string message) {
        Warning warning{kind, line, pieces_, latestTime_, std::move(message)};
        if (warning.latestTime.empty()) warning.latestTime = foresight_.firstTime;
        sink_.warning(warning);
    }

    Piece newPiece(PieceKind kind, uint64_t at) {
        Piece piece{};
        piece.kind = kind;
        piece.offset = window_.fileOffset(at);
        piece.line = window_.lineAt(at);
        piece.latestTime = latestTime_.empty() ? foresight_.firstTime : latestTime_;
        if (learning_ && learning_->firstTime.empty()) learning_->firstTime = latestTime_;
        return piece;
    }

    void give(const Piece& piece) {
        ++pieces_;
        reopening_.gave(piece.kind);
        if (learning_ && piece.kind == PieceKind::Close) learning_->closeInBody = true;
        sink_.piece(piece);
    }

    // Warns, once per close, that the log was reopened after it.
    void checkReopened(uint64_t line, bool evidence) {
        if (std::optional<std::string> message = reopening_.check(line, evidence))
            warn("reopened", line, std::move(*message));
    }

    // --- The header --------------------------------------------------------

    // The header, given to the sink with what is wrong with it. Returns
    // where the body begins.
    uint64_t readHeader() {
        HeaderRead read = readLogHeader(window_);
        header_ = std::move(read.header);
        headerOpen_ = read.open;
        latestTime_ = header_.start;
        if (header_.closed) reopening_.closed(header_.end, kEndDateLine, false);
        sink_.header(header_);
        for (HeaderProblem& problem : read.problems)
            warn(problem.kind, problem.line, std::move(problem.message));
        // Given with the header, whose End Date line it is about.
        if (headerOpen_ && !learning_ && !foresight_.closeInBody)
            sink_.warning({"never-closed", kEndDateLine, 0, header_.start,
                           "the log was never closed: its End Date line still shows the start "
                           "time, and what the process wrote last may be missing"});
        return read.bodyAt;
    }

    // --- The pieces --------------------------------------------------------

    bool isEndDateLineAt(uint64_t at) {
        return window_.has(at + kEndDateLineSize - 1) &&
               isEndDateLine(window_.view(at, at + kEndDateLineSize));
    }

    // A module header line at `at`: a line end, "name version time", the
    // time text's line end and one more; the entry's own line end follows.
    // Returns where the entry begins, or 0 when there is none at `at`.
    uint64_t moduleLine(uint64_t at, Module* module) {
        if (!window_.startsWith(at, kLineEnd)) return 0;
        const uint64_t start = at + kLineEnd.size();
        const uint64_t end = window_.findLineEnd(start);
        if (end == kNone) return 0;
        // Every byte it looks at first, so that the window holds them all.
        const uint64_t entry = end + 2 * kLineEnd.size();
        if (!window_.startsWith(end + kLineEnd.size(), kLineEnd) ||
            (!window_.atEnd(entry) && !window_.startsWith(entry, kLineEnd)))
            return 0;
        const std::string_view line = window_.view(start, end);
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
        const bool afterTheClose = reopening_.isAfterTheClose(module.time);
        latestTime_ = module.time;
        Piece section = newPiece(PieceKind::Section, at + kLineEnd.size());
        section.module = module.name;
        section.version = module.version;
        section.time = module.time;
        section_ = module;
        give(section);
        checkReopened(section.line, afterTheClose);
        if (std::optional<std::string> sharing = moduleNames_.add(module.name))
            warn("shared-second-character", section.line, std::move(*sharing));
        return next;
    }

    bool noTextAt(uint64_t at) {
        return window_.atEnd(at) || window_.startsWith(at, kLineEnd) ||
               window_.startsWith(at, kBeginMarker) || isEndDateLineAt(at);
    }

    // How far into the begin marker at `at` another one begins, or 0. Only
    // then may an entry glued to it end with a piece of the marker: the
    // marker's text is fixed, so otherwise it splits the line without doubt.
    size_t markerOverlap(uint64_t at) {
        for (size_t shift = 1; shift < kBeginMarker.size(); ++shift)
            if (window_.startsWith(at + shift, kBeginMarker)) return shift;
        return 0;
    }

    // An entry: its leading line end, then its message up to the next line
    // end, marker or End Date line. A message's own line ends look like the
    // next entry's leading one; the reader takes each line as one entry, and
    // a line end followed by no text as the end of the message before it.
    uint64_t readEntry(uint64_t at) {
        const bool ledByLineEnd = window_.startsWith(at, kLineEnd);
        const uint64_t start = ledByLineEnd ? at + kLineEnd.size() : at;
        uint64_t end = start;
        for (;; ++end) {
            // Only a line end, a marker or an End Date line ends the text.
            if (end < window_.end()) {
                const char c = window_.byteAt(end);
                if (c != kLineEnd[0] && c != kBeginMarker[0] && c != kEndLabel[0]) continue;
            }
            if (noTextAt(end)) break;
        }
        Piece entry = newPiece(PieceKind::Entry, start);
        entry.text = std::string(window_.view(start, end));
        while (window_.startsWith(end, kLineEnd) && noTextAt(end + kLineEnd.size())) {
            ++entry.lineEnds;
            end += kLineEnd.size();
            window_.dropTo(end);
        }
        const bool glued = entry.lineEnds == 0 && !entry.text.empty() && entry.text.back() != '\n';
        if (section_) {
            entry.module = section_->name;
            entry.version = section_->version;
            entry.time = section_->time;
        }
        give(entry);
        checkReopened(entry.line, false);
        warnOfEntry(entry.line, ledByLineEnd, glued, end);
        return end;
    }

    // What an entry on `line`, which ends at `end`, may hide.
    void warnOfEntry(uint64_t line, bool ledByLineEnd, bool glued, uint64_t end) {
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
        if (glued && window_.startsWith(end, kBeginMarker)) {
            if (const size_t shift = markerOverlap(end))
                warn("entry-glued-to-marker", line,
                     "the entry may end with \"" + std::string(kBeginMarker.substr(0, shift)) +
                         "\", a piece of a dump's begin marker: the marker right after it "
                         "overlaps another one, and the dump may begin " +
                         std::to_string(shift) + " bytes later");
        }
        if (glued && isEndDateLineAt(end))
            warn("entry-glued-to-end-date", line,
                 "the entry is glued to an End Date line: the line does not start with "
                 "\"End Date\"");
    }

    uint64_t readDump(uint64_t at) {
        Piece dump = newPiece(PieceKind::Dump, at);
        sink_.dumpBegins(dump);
        const uint64_t end = streamDump(window_, at + kBeginMarker.size(), sink_, &dump);
        give(dump);
        checkReopened(dump.line, false);
        if (!dump.ended)
            warn("no-end-marker", dump.line,
                 "the dump has no end marker: the file ends inside it. The library "
                 "writes the end marker without flushing it, so a process that ended "
                 "before its next entry or close leaves the dump so, and a copy that "
                 "was cut off looks the same");
        return end;
    }

    // An End Date line below the header: the close of a reopened log.
    uint64_t readClose(uint64_t at) {
        const uint64_t timeAt = at + kEndLabel.size();
        const std::string time(window_.view(timeAt, timeAt + kTimeTextSize));
        latestTime_ = time;
        Piece close = newPiece(PieceKind::Close, at);
        close.time = time;
        give(close);
        const uint64_t line = close.line;
        // Itself the sign of a reopening after the close before it.
        checkReopened(line, true);
        reopening_.closed(time, line, true);
        return at + kEndDateLineSize;
    }

    void finish() {
        const uint64_t lastLine = window_.lineAt(window_.end());
        if (reopening_.reopened()) {
            warn("never-closed", lastLine,
                 "the log was reopened (line " + std::to_string(reopening_.reopenLine()) +
                     ") and never closed again: no End Date line follows, and what the "
                     "process wrote last may be missing");
        } else if (!reopening_.anyClose() && !header_.present && !window_.empty()) {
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

}  // namespace qvrxdiag::logreader
