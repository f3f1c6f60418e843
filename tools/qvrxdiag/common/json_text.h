// qvrxdiag's rule for every JSON it prints: 7-bit ASCII whatever bytes the
// texts hold.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace qvrxdiag {

// `value` as JSON text, by the rule below.
std::string asciiJson(const nlohmann::ordered_json& value);

// `value` on one line, ended by a line feed. Its strings may hold any bytes
// (code-page texts of the library, a log's entries): each sequence that is
// not valid UTF-8 becomes one U+FFFD, and everything outside ASCII a \u
// escape.
std::string asciiJsonLine(const nlohmann::ordered_json& value);

// A JSON string's escaped text, by the same rule, without its quotes: the
// parts of a long text, cut where no UTF-8 sequence is (at a line feed),
// make the same text as the whole.
std::string asciiJsonText(std::string_view text);

// `text` as a JSON string, or null when it is empty.
nlohmann::ordered_json textOrNull(const std::string& text);

}  // namespace qvrxdiag
