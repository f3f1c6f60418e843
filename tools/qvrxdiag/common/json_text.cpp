#include "json_text.h"

#include <nlohmann/json.hpp>

namespace qvrxdiag {

std::string asciiJson(const nlohmann::ordered_json& value) {
    // `replace` puts U+FFFD where the strings are not UTF-8 instead of
    // throwing, and ensure_ascii keeps the output 7-bit.
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string asciiJsonLine(const nlohmann::ordered_json& value) { return asciiJson(value) + "\n"; }

std::string asciiJsonText(std::string_view text) {
    const std::string quoted = asciiJson(nlohmann::ordered_json(std::string(text)));
    return quoted.substr(1, quoted.size() - 2);
}

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace qvrxdiag
