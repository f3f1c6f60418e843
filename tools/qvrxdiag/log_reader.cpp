#include "log_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "command_line.h"
#include "json_text.h"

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

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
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

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    LogContents read() {
        size_t at = readHeader();
        while (at < bytes_.size()) {
            Module module;
            if (startsWith(bytes_, at, kBeginMarker))
                at = readDump(at);
            else if (isEndDateLine(at))
                at = readClose(at);
            else if (size_t next = moduleLine(at, &module))
                at = readSection(at, module, next);
            else
                at = readEntry(at);
        }
        finish();
        return std::move(log_);
    }

private:
    struct Module {
        std::string name;
        std::string version;
        std::string time;
    };

    std::string_view bytes_;
    LogContents log_;
    size_t countedTo_ = 0;  // line numbers: line feeds counted up to here
    size_t lineAtCounted_ = 1;
    std::string latestTime_;
    std::optional<Module> section_;  // the latest module line's
    bool warnedUnattributed_ = false;
    // The module names of the sections so far, by their second character.
    struct NamesSharing {
        std::string first;
        std::set<std::string> names;
    };
    std::map<char, NamesSharing> namesBySecondCharacter_;
    bool headerOpen_ = false;  // the header holds the placeholder of a log never closed
    // The latest close the file shows (the header's stamp or an End Date
    // line), and whether a later piece shows that the log was reopened.
    std::string closeTime_;
    size_t closeLine_ = 0;
    bool closeInBody_ = false;
    bool reopened_ = false;
    size_t reopenLine_ = 0;

    size_t lineAt(size_t offset) {
        if (offset < countedTo_) {
            countedTo_ = 0;
            lineAtCounted_ = 1;
        }
        lineAtCounted_ += static_cast<size_t>(
            std::count(bytes_.begin() + static_cast<std::ptrdiff_t>(countedTo_),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        countedTo_ = offset;
        return lineAtCounted_;
    }

    // A warning stands after the pieces read so far, at the latest time.
    void warn(const char* kind, size_t line, std::string message) {
        log_.warnings.push_back({kind, line, log_.pieces.size(), latestTime_, std::move(message)});
    }

    Piece& add(PieceKind kind, size_t offset) {
        Piece piece{};
        piece.kind = kind;
        piece.offset = offset;
        piece.line = lineAt(offset);
        piece.latestTime = latestTime_;
        log_.pieces.push_back(std::move(piece));
        return log_.pieces.back();
    }

    bool isEndDateLine(size_t at) const {
        if (bytes_.size() - at < kEndDateLineSize || !startsWith(bytes_, at, kEndLabel))
            return false;
        const size_t time = at + kEndLabel.size();
        return isTimeText(bytes_.substr(time, kTimeTextSize)) &&
               bytes_.substr(time + kTimeTextSize, 5) == "\r\n \r\n";
    }

    enum class HeaderLine { Expected, Unexpected, Placeholder };

    // Header line `number` (from 1) against the layout; takes its fields.
    HeaderLine headerLine(size_t number, std::string_view line, std::string* endText) {
        LogHeader& header = log_.header;
        const std::string rule(kRuleSize, '*');
        auto timeAfter = [line](std::string_view label, std::string* time) {
            if (line.size() != label.size() + kTimeTextSize || !startsWith(line, 0, label))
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
                expected = startsWith(line, 0, std::string(kBannerIndent, ' '));
                if (expected) header.banner = std::string(line.substr(kBannerIndent));
                break;
            case 4:
                expected = startsWith(line, 0, kVersionLabel);
                if (expected)
                    header.logFileVersion = std::string(line.substr(kVersionLabel.size()));
                break;
            case 5:
                expected = timeAfter(kStartLabel, &header.start);
                if (!expected) header.start.clear();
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

    // The header, line by line. Returns where the body begins: past the
    // header, or at the first line that breaks its layout.
    size_t readHeader() {
        if (bytes_.empty()) {
            warn("no-header", 1, "the file is empty");
            return 0;
        }
        if (!startsWith(bytes_, 0, std::string(kRuleSize, '*') + std::string(kLineEnd))) {
            warn("no-header", 1,
                 "the file has no header: it was not created as a log but opened for "
                 "appending, as a closed log is reopened; when the host had changed its "
                 "current directory in between, the run's first part is in the "
                 "KelvoranLog.txt of the directory it was created in");
            return 0;
        }
        LogHeader& header = log_.header;
        header.present = true;
        std::string endText;
        size_t at = 0;
        for (size_t number = 1; number <= 9; ++number) {
            const size_t end = bytes_.find(kLineEnd, at);
            if (end == std::string_view::npos) {
                warn("header-cut-off", number,
                     "the file ends inside the header, in its line " + std::to_string(number));
                return bytes_.size();
            }
            const HeaderLine line = headerLine(number, bytes_.substr(at, end - at), &endText);
            if (line == HeaderLine::Unexpected) {
                warn("header-damaged", number,
                     "the header's line " + std::to_string(number) +
                         " is not what the header holds there; the rest is read as entries");
                return at;
            }
            at = end + kLineEnd.size();
            latestTime_ = header.start;
            if (line == HeaderLine::Placeholder) {
                headerOpen_ = true;
                return at;
            }
        }
        header.end = endText;
        header.closed = true;
        closeTime_ = endText;
        closeLine_ = 7;
        return at;
    }

    // A module header line at `at`: a line end, "name version time", the
    // time text's line end and one more; the entry's own line end follows.
    // Returns where the entry begins, or 0 when there is none at `at`.
    size_t moduleLine(size_t at, Module* module) const {
        if (!startsWith(bytes_, at, kLineEnd)) return 0;
        const size_t start = at + kLineEnd.size();
        const size_t end = bytes_.find(kLineEnd, start);
        if (end == std::string_view::npos) return 0;
        const std::string_view line = bytes_.substr(start, end - start);
        // At least a one-character name, two spaces and the time text.
        if (line.size() < kTimeTextSize + 3) return 0;
        const size_t timeAt = line.size() - kTimeTextSize;
        if (line[timeAt - 1] != ' ' || !isTimeText(line.substr(timeAt))) return 0;
        // The version is taken as the last word: names may hold spaces.
        const std::string_view nameAndVersion = line.substr(0, timeAt - 1);
        const size_t space = nameAndVersion.rfind(' ');
        if (space == std::string_view::npos || space == 0) return 0;
        const size_t entry = end + 2 * kLineEnd.size();
        if (!startsWith(bytes_, end + kLineEnd.size(), kLineEnd)) return 0;
        if (entry != bytes_.size() && !startsWith(bytes_, entry, kLineEnd)) return 0;
        module->name = std::string(nameAndVersion.substr(0, space));
        module->version = std::string(nameAndVersion.substr(space + 1));
        module->time = std::string(line.substr(timeAt));
        return entry;
    }

    size_t readSection(size_t at, const Module& module, size_t next) {
        // A module line written after the latest close shows a reopening.
        const bool afterTheClose = isoTime(module.time) > isoTime(closeTime_);
        latestTime_ = module.time;
        Piece& section = add(PieceKind::Section, at + kLineEnd.size());
        section.module = module.name;
        section.version = module.version;
        section.time = module.time;
        section_ = module;
        checkReopened(section.line, afterTheClose);
        // One warning for each name that joins another with its second
        // character, naming the first: a warning per pair grows with the
        // square of the names.
        const char second = secondCharacter(module.name);
        NamesSharing& sharing = namesBySecondCharacter_[second];
        if (sharing.names.insert(module.name).second) {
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

    // An entry: its leading line end, then its message up to the next line
    // end, marker or End Date line. A message's own line ends look like the
    // next entry's leading one; the reader takes each line as one entry, and
    // a line end followed by no text as the end of the message before it.
    size_t readEntry(size_t at) {
        const bool ledByLineEnd = startsWith(bytes_, at, kLineEnd);
        const size_t start = ledByLineEnd ? at + kLineEnd.size() : at;
        auto noTextAt = [this](size_t i) {
            return i == bytes_.size() || startsWith(bytes_, i, kLineEnd) ||
                   startsWith(bytes_, i, kBeginMarker) || isEndDateLine(i);
        };
        size_t end = start;
        while (!noTextAt(end)) ++end;
        std::string text(bytes_.substr(start, end - start));
        while (startsWith(bytes_, end, kLineEnd) && noTextAt(end + kLineEnd.size())) {
            text += '\n';
            end += kLineEnd.size();
        }
        const bool glued = !text.empty() && text.back() != '\n';
        Piece& entry = add(PieceKind::Entry, start);
        if (section_) {
            entry.module = section_->name;
            entry.version = section_->version;
            entry.time = section_->time;
        }
        entry.text = std::move(text);
        const size_t line = entry.line;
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
        if (glued && startsWith(bytes_, end, kBeginMarker))
            warn("entry-glued-to-marker", line,
                 "the entry is glued to a dump's begin marker: the marker does not start "
                 "a line, and the entry's last characters read as the marker's");
        if (glued && isEndDateLine(end))
            warn("entry-glued-to-end-date", line,
                 "the entry is glued to an End Date line: the line does not start with "
                 "\"End Date\"");
        return end;
    }

    size_t readDump(size_t at) {
        const size_t start = at + kBeginMarker.size();
        size_t end = bytes_.find(kEndMarker, start);
        const bool ended = end != std::string_view::npos;
        if (!ended) end = bytes_.size();
        Piece& dump = add(PieceKind::Dump, at);
        dump.bytes = end - start;
        dump.ended = ended;
        // The log's line ends as "\n", like an entry's.
        const std::string_view text = bytes_.substr(start, end - start);
        for (size_t i = 0; i < text.size(); ++i) {
            if (startsWith(text, i, kLineEnd)) {
                dump.text += '\n';
                ++i;
            } else {
                dump.text += text[i];
            }
        }
        const size_t line = dump.line;
        checkReopened(line, false);
        if (!ended)
            warn("no-end-marker", line,
                 "the dump has no end marker: the file ends inside it. The library "
                 "writes the end marker without flushing it, so a process that ended "
                 "before its next entry or close leaves the dump so, and a copy that "
                 "was cut off looks the same");
        return ended ? end + kEndMarker.size() : end;
    }

    // An End Date line below the header: the close of a reopened log.
    size_t readClose(size_t at) {
        const std::string time(bytes_.substr(at + kEndLabel.size(), kTimeTextSize));
        latestTime_ = time;
        Piece& close = add(PieceKind::Close, at);
        close.time = time;
        const size_t line = close.line;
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
    void checkReopened(size_t line, bool evidence) {
        if (closeTime_.empty() || reopened_) return;
        const size_t count = log_.pieces.size();
        const bool afterEndDateLine =
            closeInBody_ && count >= 2 && log_.pieces[count - 2].kind == PieceKind::Close;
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
        if (reopened_) {
            warn("never-closed", lineAt(bytes_.size()),
                 "the log was reopened (line " + std::to_string(reopenLine_) +
                     ") and never closed again: no End Date line follows, and what the "
                     "process wrote last may be missing");
        } else if (closeTime_.empty() && headerOpen_) {
            // Shown with the header, whose End Date line it is about.
            log_.warnings.push_back(
                {"never-closed", 7, 0, log_.header.start,
                 "the log was never closed: its End Date line still shows the start time, "
                 "and what the process wrote last may be missing"});
        } else if (closeTime_.empty() && !log_.header.present && !bytes_.empty()) {
            warn("never-closed", lineAt(bytes_.size()),
                 "no End Date line ends the file: the log was never closed, and what the "
                 "process wrote last may be missing");
        }
        std::stable_sort(log_.warnings.begin(), log_.warnings.end(),
                         [](const Warning& a, const Warning& b) { return a.after < b.after; });
        // What stands before the first time the file states gets that time.
        std::string firstTime;
        for (const Piece& piece : log_.pieces)
            if (firstTime.empty()) firstTime = piece.latestTime;
        for (Piece& piece : log_.pieces)
            if (piece.latestTime.empty()) piece.latestTime = firstTime;
        for (Warning& warning : log_.warnings)
            if (warning.latestTime.empty()) warning.latestTime = firstTime;
    }
};

// A text as a person may read it on a terminal: control bytes as escapes,
// every other byte as it is (the log holds the system's code page).
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool listed(const Piece& piece, const ListingOptions& options) {
    if (options.module.empty()) return true;
    if (piece.kind != PieceKind::Section && piece.kind != PieceKind::Entry) return true;
    return piece.module == options.module;
}

// Under the text after a line label.
const std::string kIndent(14, ' ');

std::string lineLabel(size_t line) {
    char label[32];
    std::snprintf(label, sizeof label, "line %5zu  ", line);
    return label;
}

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

size_t lineCount(const std::string& text) {
    const auto lineEnds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return lineEnds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// The fields every object starts with.
nlohmann::ordered_json object(const char* type, size_t line, size_t offset,
                              const std::string& latestTime) {
    nlohmann::ordered_json out = {{"schema", 1}, {"type", type}, {"line", line}};
    if (offset != std::string::npos) out["offset"] = offset;
    // A file that states no time at all gets the epoch, as the library's own
    // time text does when its clock fails: lnav needs a time on every line.
    const std::string timestamp = isoTime(latestTime);
    out["timestamp"] = timestamp.empty() ? "1970-01-01T00:00:00" : timestamp;
    return out;
}

nlohmann::ordered_json pieceObject(const Piece& piece, const ListingOptions& options) {
    nlohmann::ordered_json line;
    switch (piece.kind) {
        case PieceKind::Section:
            line = object("section", piece.line, piece.offset, piece.latestTime);
            line["module"] = piece.module;
            line["version"] = piece.version;
            line["time"] = piece.time;
            break;
        case PieceKind::Entry:
            line = object("entry", piece.line, piece.offset, piece.latestTime);
            // Entries before any module line have none of the three.
            line["module"] = textOrNull(piece.module);
            line["version"] =
                piece.module.empty() ? nullptr : nlohmann::ordered_json(piece.version);
            line["time"] = textOrNull(piece.time);
            line["text"] = piece.text;
            break;
        case PieceKind::Dump:
            line = object("dump", piece.line, piece.offset, piece.latestTime);
            line["ended"] = piece.ended;
            line["bytes"] = piece.bytes;
            line["lines"] = lineCount(piece.text);
            if (options.dumps) line["text"] = piece.text;
            break;
        case PieceKind::Close:
            line = object("close", piece.line, piece.offset, piece.latestTime);
            line["time"] = piece.time;
            break;
    }
    return line;
}

constexpr int kExitRead = 0;
constexpr int kExitWarnings = 1;
// Covers more than bad arguments: an unreadable file, a failed write to stdout and a caught
// exception return it too.
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "usage: qvrxdiag log FILE [--json] [--module NAME] [--dumps]\n";

void usage(std::FILE* out) {
    std::fputs(kUsage, out);
    std::fputs(
        "\n"
        "Reads a KelvoranLog.txt and lists its header (start date, end date or\n"
        "\"never closed\"), module sections, entries (each under its section's\n"
        "module, version and time: entries carry no time of their own), dumps and\n"
        "the End Date lines of a reopened log, then warns about what the format\n"
        "hides: a log never closed, a dump without its end marker, two modules\n"
        "whose names share their second character, an entry glued to a marker or\n"
        "an End Date line, a log closed and reopened.\n"
        "\n"
        "  --json         JSON Lines: one object per header, section, entry, dump,\n"
        "                 End Date line and warning, each with \"schema\": 1, in 7-bit\n"
        "                 ASCII; bytes that are not UTF-8 become U+FFFD\n"
        "  --module NAME  only the sections and entries of module NAME\n"
        "  --dumps        each dump's text as well, not only its size\n"
        "  -h, --help     show this text\n"
        "--module=NAME works too.\n"
        "\n"
        "Exit status:\n"
        "  0  read, nothing to warn about\n"
        "  1  read, with warnings\n"
        "  2  wrong arguments, or the file cannot be read\n",
        out);
}

// The whole file as bytes; false with errno set when it cannot be read.
bool readFile(const std::string& name, std::string* bytes) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return false;
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes->append(block, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    errno = error;
    return !failed;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "qvrxdiag log: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

}  // namespace

LogContents readLog(const std::string& bytes) { return Reader(bytes).read(); }

std::string isoTime(const std::string& timeText) {
    if (!isTimeText(timeText)) return "";
    char iso[32];
    std::snprintf(iso, sizeof iso, "%.4s-%02d-%.2sT%.8s", timeText.c_str() + 20,
                  monthNumber(std::string_view(timeText).substr(4, 3)), timeText.c_str() + 8,
                  timeText.c_str() + 11);
    return iso;
}

std::string textListing(const LogContents& log, const ListingOptions& options) {
    std::string out;
    const LogHeader& header = log.header;
    if (header.present) {
        out += lineLabel(1) + "header: log file version " +
               (header.logFileVersion.empty() ? "unknown" : shown(header.logFileVersion)) + ", \"" +
               shown(header.banner) + "\"\n";
        out += kIndent + "start date  " + (header.start.empty() ? "unknown" : header.start) + "\n";
        out += kIndent + "end date    " + (header.closed ? header.end : "never closed") + "\n";
    } else {
        out += "no header\n";
    }
    for (const Piece& piece : log.pieces) {
        if (!listed(piece, options)) continue;
        out += lineLabel(piece.line);
        switch (piece.kind) {
            case PieceKind::Section:
                out += "module " + shown(piece.module) + " " + shown(piece.version) + ", " +
                       piece.time + "\n";
                break;
            case PieceKind::Entry:
                out += "  " + shown(piece.text) + "\n";
                break;
            case PieceKind::Dump: {
                out += "dump, " + counted(lineCount(piece.text), "line", "lines") + ", " +
                       counted(piece.bytes, "byte", "bytes") +
                       (piece.ended ? "" : ", no end marker") + "\n";
                if (!options.dumps) break;
                size_t start = 0;
                while (start < piece.text.size()) {
                    size_t end = piece.text.find('\n', start);
                    if (end == std::string::npos) end = piece.text.size();
                    out += kIndent + "| " + shown(piece.text.substr(start, end - start)) + "\n";
                    start = end + 1;
                }
                break;
            }
            case PieceKind::Close:
                out += "closed " + piece.time + "\n";
                break;
        }
    }
    for (const Warning& warning : log.warnings)
        out += "warning, line " + std::to_string(warning.line) + ": " + warning.message + "\n";
    out += log.warnings.empty() ? "no warnings\n"
                                : counted(log.warnings.size(), "warning", "warnings") + "\n";
    return out;
}

std::string jsonLines(const LogContents& log, const ListingOptions& options) {
    std::string out;
    const LogHeader& header = log.header;
    if (header.present) {
        nlohmann::ordered_json line = object("header", 1, 0, header.start);
        line["banner"] = textOrNull(header.banner);
        line["log_file_version"] = textOrNull(header.logFileVersion);
        line["start"] = textOrNull(header.start);
        line["end"] = textOrNull(header.end);
        line["closed"] = header.closed;
        out += asciiJsonLine(line);
    }
    // Each warning right after the piece it is about, so that the objects'
    // timestamps never go back.
    auto nextWarning = log.warnings.begin();
    auto warningsUpTo = [&](size_t pieces) {
        for (; nextWarning != log.warnings.end() && nextWarning->after <= pieces; ++nextWarning) {
            nlohmann::ordered_json line =
                object("warning", nextWarning->line, std::string::npos, nextWarning->latestTime);
            line["warning"] = nextWarning->kind;
            line["message"] = nextWarning->message;
            out += asciiJsonLine(line);
        }
    };
    warningsUpTo(0);
    for (size_t i = 0; i < log.pieces.size(); ++i) {
        const Piece& piece = log.pieces[i];
        if (listed(piece, options)) out += asciiJsonLine(pieceObject(piece, options));
        warningsUpTo(i + 1);
    }
    return out;
}

int runLogCommand(const std::vector<std::string>& args, bool slashHelp) {
    cli::LogCommand command;
    if (const auto problem = cli::parseLogCommand(args, slashHelp, &command))
        return usageError(*problem);
    if (command.help) {
        usage(stdout);
        return kExitRead;
    }
    const std::string& file = command.file;
    ListingOptions options;
    options.module = command.module;
    options.dumps = command.dumps;
    const bool json = command.json;

    std::string bytes;
    if (!readFile(file, &bytes)) {
        std::fprintf(stderr, "qvrxdiag log: cannot read %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return kExitUsage;
    }
    const LogContents log = readLog(bytes);
    const std::string out = json ? jsonLines(log, options) : textListing(log, options);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return log.warnings.empty() ? kExitRead : kExitWarnings;
}

}  // namespace qvrxdiag::logreader
