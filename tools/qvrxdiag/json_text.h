// qvrxdiag's rule for every JSON it prints: 7-bit ASCII whatever bytes the
// texts hold.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace qvrxdiag {

// `value` on one line, ended by a line feed. Its strings may hold any bytes
// (code-page texts of the library, a log's entries): each sequence that is
// not valid UTF-8 becomes one U+FFFD, and everything outside ASCII a \u
// escape.
std::string asciiJsonLine(const nlohmann::ordered_json& value);

}  // namespace qvrxdiag
