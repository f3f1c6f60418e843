// qvrxdiag log over arbitrary bytes: the parser never reads outside the
// file, its pieces lie in the file in order, and both listings come out,
// the same whether written as the parser reads or from the whole log; the
// JSON Lines parse, line by line, and are 7-bit ASCII whatever the bytes.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "log_listing.h"
#include "log_parser.h"
#include "models.h"

namespace {

using uvx::fuzz::expectTrue;
namespace logreader = qvrxdiag::logreader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const logreader::LogContents log = logreader::readLog(bytes);

    uint64_t previous = 0;
    for (const logreader::Piece& piece : log.pieces) {
        expectTrue("pieces in file order", piece.offset >= previous && piece.offset <= size);
        expectTrue("lines count from 1", piece.line >= 1);
        if (piece.kind == logreader::PieceKind::Dump)
            expectTrue("a dump inside the file", piece.offset + piece.bytes <= size);
        previous = piece.offset;
    }
    for (const logreader::Warning& warning : log.warnings)
        expectTrue("a warning after a piece that exists", warning.after <= log.pieces.size());

    for (const bool dumps : {false, true}) {
        const logreader::ListingOptions options{"", dumps};
        const std::string text = logreader::textListing(log, options);
        expectTrue("a text listing", !text.empty());
        logreader::TextOutput streamedText;
        logreader::TextListing textListing(options, streamedText);
        logreader::TextSource source(bytes);
        logreader::parseLog(source, textListing);
        textListing.finish();
        expectTrue("the text listing as read", streamedText.text() == text);

        const std::string lines = logreader::jsonLines(log, options);
        logreader::TextOutput streamedLines;
        logreader::JsonListing jsonListing(options, streamedLines);
        logreader::TextSource again(bytes);
        logreader::parseLog(again, jsonListing);
        expectTrue("the JSON Lines as read", streamedLines.text() == lines);
        for (const char c : lines) expectTrue("7-bit ASCII", (c & 0x80) == 0);
        size_t start = 0;
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            const auto object =
                nlohmann::json::parse(lines.substr(start, end - start), nullptr, false);
            expectTrue("one object per line", object.is_object() && object.value("schema", 0) == 1);
        }
        expectTrue("every line ended", start == lines.size());
    }
    return 0;
}
