// qvrxdiag log over arbitrary bytes: the reader never reads outside the
// file, its pieces lie in the file in order, and both listings come out; the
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

    size_t previous = 0;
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
        expectTrue("a text listing", !logreader::textListing(log, options).empty());
        const std::string lines = logreader::jsonLines(log, options);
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
