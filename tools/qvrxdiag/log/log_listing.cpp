#include "log_listing.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "json_line_writer.h"
#include "json_text.h"

namespace qvrxdiag::logreader {
namespace {

constexpr uint64_t kNoOffset = UINT64_MAX;  // a warning has none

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

// A dump's text with --dumps is held up to this, and so much of the
// warnings for the end of the text listing (a warning may name a module
// name of any length).
constexpr size_t kHeldDumpText = size_t{1} << 20;
constexpr size_t kHeldWarnings = size_t{1} << 20;

std::string lineLabel(uint64_t line) {
    char label[32];
    std::snprintf(label, sizeof label, "line %5llu  ", static_cast<unsigned long long>(line));
    return label;
}

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string dumpSize(const Piece& dump) {
    return counted(dump.lines, "line", "lines") + ", " + counted(dump.bytes, "byte", "bytes") +
           (dump.ended ? "" : ", no end marker");
}

// The fields every object starts with.
void commonFields(JsonLineWriter& line, const char* type, uint64_t number, uint64_t offset,
                  const std::string& latestTime) {
    line.field("schema", 1);
    line.field("type", type);
    line.field("line", number);
    if (offset != kNoOffset) line.field("offset", offset);
    // A file that states no time at all gets the epoch, as the library's own
    // time text does when its clock fails: lnav needs a time on every line.
    const std::string timestamp = isoTime(latestTime);
    line.field("timestamp", timestamp.empty() ? "1970-01-01T00:00:00" : timestamp);
}

// A dump's fields that its end tells, which follow its text.
void dumpFields(JsonLineWriter& line, const Piece& dump) {
    line.field("ended", dump.ended);
    line.field("bytes", dump.bytes);
    line.field("lines", dump.lines);
}

void writePiece(JsonLineWriter& line, const Piece& piece) {
    switch (piece.kind) {
        case PieceKind::Section:
            commonFields(line, "section", piece.line, piece.offset, piece.latestTime);
            line.field("module", piece.module);
            line.field("version", piece.version);
            line.field("time", piece.time);
            break;
        case PieceKind::Entry:
            commonFields(line, "entry", piece.line, piece.offset, piece.latestTime);
            // Entries before any module line have none of the three.
            line.field("module", textOrNull(piece.module));
            line.field("version", piece.module.empty() ? nlohmann::ordered_json(nullptr)
                                                       : nlohmann::ordered_json(piece.version));
            line.field("time", textOrNull(piece.time));
            line.openString("text");
            line.stringPart(piece.text);
            line.lineFeeds(piece.lineEnds);
            line.closeString();
            break;
        case PieceKind::Dump:
            commonFields(line, "dump", piece.line, piece.offset, piece.latestTime);
            dumpFields(line, piece);
            break;
        case PieceKind::Close:
            commonFields(line, "close", piece.line, piece.offset, piece.latestTime);
            line.field("time", piece.time);
            break;
    }
}

// Gives `log` to `sink` as the parser gave it.
void replay(const LogContents& log, LogSink& sink) {
    sink.header(log.header);
    auto next = log.warnings.begin();
    auto warningsUpTo = [&](uint64_t pieces) {
        for (; next != log.warnings.end() && next->after <= pieces; ++next) sink.warning(*next);
    };
    warningsUpTo(0);
    for (size_t i = 0; i < log.pieces.size(); ++i) {
        const Piece& piece = log.pieces[i];
        if (piece.kind == PieceKind::Dump) {
            sink.dumpBegins(piece);
            sink.dumpText(piece.text);
        }
        sink.piece(piece);
        warningsUpTo(i + 1);
    }
    warningsUpTo(UINT64_MAX);
}

}  // namespace

TextListing::TextListing(ListingOptions options, ListingOutput& out)
    : options_(std::move(options)), out_(out) {}

void TextListing::header(const LogHeader& header) {
    if (!header.present) {
        out_.write("no header\n");
        return;
    }
    out_.write(lineLabel(1) + "header: log file version " +
               (header.logFileVersion.empty() ? "unknown" : shown(header.logFileVersion)) + ", \"" +
               shown(header.banner) + "\"\n");
    out_.write(kIndent + "start date  " + (header.start.empty() ? "unknown" : header.start) + "\n");
    out_.write(kIndent + "end date    " + (header.closed ? header.end : "never closed") + "\n");
}

void TextListing::dumpBegins(const Piece& dump) {
    heldDump_.clear();
    dumpLineSoFar_.clear();
    dumpStreamed_ = false;
    if (options_.dumps) dumpLine_ = dump.line;
}

void TextListing::writeDumpText(std::string_view text) {
    if (dumpStreamed_) {
        out_.write(text);
        return;
    }
    heldDump_ += text;
    if (heldDump_.size() <= kHeldDumpText) return;
    out_.write(lineLabel(dumpLine_) + "dump, over " + std::to_string(kHeldDumpText >> 20) +
               " MiB: its size follows its text\n");
    out_.write(heldDump_);
    heldDump_.clear();
    dumpStreamed_ = true;
}

void TextListing::listDumpLine(std::string_view line) {
    writeDumpText(kIndent + "| " + shown(line) + "\n");
}

void TextListing::dumpText(std::string_view text) {
    if (!options_.dumps) return;
    // Each line feed ends a line of the listing; the parts end at line
    // ends, so a line is seldom in two.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            dumpLineSoFar_ += text.substr(start);
            return;
        }
        dumpLineSoFar_ += text.substr(start, end - start);
        listDumpLine(dumpLineSoFar_);
        dumpLineSoFar_.clear();
        start = end + 1;
    }
}

void TextListing::piece(const Piece& piece) {
    if (!listed(piece, options_)) return;
    switch (piece.kind) {
        case PieceKind::Section:
            out_.write(lineLabel(piece.line) + "module " + shown(piece.module) + " " +
                       shown(piece.version) + ", " + piece.time + "\n");
            break;
        case PieceKind::Entry:
            out_.write(lineLabel(piece.line) + "  " + shown(piece.text));
            writeRepeated(out_, "\\n", piece.lineEnds);
            out_.write("\n");
            break;
        case PieceKind::Dump:
            if (!options_.dumps) {
                out_.write(lineLabel(piece.line) + "dump, " + dumpSize(piece) + "\n");
                break;
            }
            if (!dumpLineSoFar_.empty()) listDumpLine(dumpLineSoFar_);
            if (dumpStreamed_) {
                out_.write(kIndent + "end of the dump: " + dumpSize(piece) + "\n");
            } else {
                out_.write(lineLabel(piece.line) + "dump, " + dumpSize(piece) + "\n");
                out_.write(heldDump_);
            }
            heldDump_.clear();
            dumpLineSoFar_.clear();
            break;
        case PieceKind::Close:
            out_.write(lineLabel(piece.line) + "closed " + piece.time + "\n");
            break;
    }
}

void TextListing::warning(const Warning& warning) {
    ++warnings_;
    const std::string line =
        "warning, line " + std::to_string(warning.line) + ": " + warning.message + "\n";
    if (shownWarnings_ < warnings_ - 1 || heldWarnings_.size() + line.size() > kHeldWarnings)
        return;  // the first ones only, in order
    heldWarnings_ += line;
    ++shownWarnings_;
}

void TextListing::finish() {
    out_.write(heldWarnings_);
    if (warnings_ > shownWarnings_)
        out_.write("and " + counted(warnings_ - shownWarnings_, "more warning", "more warnings") +
                   ", not shown here: --json gives each in its place\n");
    out_.write(warnings_ == 0 ? "no warnings\n" : counted(warnings_, "warning", "warnings") + "\n");
}

JsonListing::JsonListing(ListingOptions options, ListingOutput& out)
    : options_(std::move(options)), out_(out) {}

void JsonListing::header(const LogHeader& header) {
    if (!header.present) return;
    JsonLineWriter line(out_);
    commonFields(line, "header", 1, 0, header.start);
    line.field("banner", textOrNull(header.banner));
    line.field("log_file_version", textOrNull(header.logFileVersion));
    line.field("start", textOrNull(header.start));
    line.field("end", textOrNull(header.end));
    line.field("closed", header.closed);
    line.close();
}

// With --dumps a dump's object is written as the dump is read: its text
// first, then what its end tells.
void JsonListing::dumpBegins(const Piece& dump) {
    if (!options_.dumps) return;
    dumpLine_.emplace(out_);
    commonFields(*dumpLine_, "dump", dump.line, dump.offset, dump.latestTime);
    dumpLine_->openString("text");
}

void JsonListing::dumpText(std::string_view text) {
    if (dumpLine_) dumpLine_->stringPart(text);
}

void JsonListing::piece(const Piece& piece) {
    if (piece.kind == PieceKind::Dump && dumpLine_) {
        dumpLine_->closeString();
        dumpFields(*dumpLine_, piece);
        dumpLine_->close();
        dumpLine_.reset();
        return;
    }
    if (!listed(piece, options_)) return;
    JsonLineWriter line(out_);
    writePiece(line, piece);
    line.close();
}

void JsonListing::warning(const Warning& warning) {
    JsonLineWriter line(out_);
    commonFields(line, "warning", warning.line, kNoOffset, warning.latestTime);
    line.field("warning", warning.kind);
    line.field("message", warning.message);
    line.close();
}

std::string textListing(const LogContents& log, const ListingOptions& options) {
    TextOutput out;
    TextListing listing(options, out);
    replay(log, listing);
    listing.finish();
    return out.text();
}

std::string jsonLines(const LogContents& log, const ListingOptions& options) {
    TextOutput out;
    JsonListing listing(options, out);
    replay(log, listing);
    return out.text();
}

}  // namespace qvrxdiag::logreader
