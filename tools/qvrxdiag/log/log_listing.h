// qvrxdiag log, the listing: what the parser finds, for a person (text) or
// for a program (JSON Lines), written as it comes. Neither holds a dump or
// an entry's run of line ends; the text listing holds its warnings, up to a
// bound, for its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_line_writer.h"
#include "listing_output.h"
#include "log_parser.h"

namespace qvrxdiag::logreader {

struct ListingOptions {
    std::string module;  // only sections and entries of this module; empty: all
    bool dumps = false;  // with each dump's text
};

// For a person: one line per piece, the warnings, then their number.
class TextListing : public LogSink {
public:
    TextListing(ListingOptions options, ListingOutput& out);
    void header(const LogHeader& header) override;
    void dumpBegins(const Piece& dump) override;
    void dumpText(std::string_view text) override;
    void piece(const Piece& piece) override;
    void warning(const Warning& warning) override;
    // The warnings and their number, once the parser is done.
    void finish();

private:
    void listDumpLine(std::string_view line);
    void writeDumpText(std::string_view text);

    ListingOptions options_;
    ListingOutput& out_;
    // A dump's text with --dumps, held so that its size comes first, unless
    // it is longer than a bound; then its size follows it.
    uint64_t dumpLine_ = 0;
    std::string heldDump_;
    std::string dumpLineSoFar_;
    bool dumpStreamed_ = false;
    std::string heldWarnings_;
    uint64_t shownWarnings_ = 0;
    uint64_t warnings_ = 0;
};

// JSON Lines: one object per header, section, entry, dump, close and
// warning, each with "schema": 1, in 7-bit ASCII.
class JsonListing : public LogSink {
public:
    JsonListing(ListingOptions options, ListingOutput& out);
    void header(const LogHeader& header) override;
    void dumpBegins(const Piece& dump) override;
    void dumpText(std::string_view text) override;
    void piece(const Piece& piece) override;
    void warning(const Warning& warning) override;

private:
    ListingOptions options_;
    ListingOutput& out_;
    // With --dumps, the object of the dump being read, open at its text.
    std::optional<JsonLineWriter> dumpLine_;
};

// The same listings of a whole LogContents, as one text.
std::string textListing(const LogContents& log, const ListingOptions& options);
std::string jsonLines(const LogContents& log, const ListingOptions& options);

}  // namespace qvrxdiag::logreader
