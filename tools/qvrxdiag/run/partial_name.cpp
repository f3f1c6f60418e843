/*
 * Builds temporary names of the form .NAME.PROCESS-ATTEMPT.part and reads the process back out of
 * them, with partialOwner() checking its parse by calling partialName() again, so the two must
 * keep to the same format.
 */
#include "partial_name.h"

#include <algorithm>
#include <charconv>

namespace qvrxdiag {
namespace {

constexpr size_t kNameMax = 255;  // NAME_MAX, and NTFS's limit in characters
constexpr char kEnd[] = ".part";

// Gives nothing for an empty range, a sign, trailing characters or an overflow, because the whole
// range must be one number.
template <typename Number>
std::optional<Number> decimal(const std::string& text, size_t from, size_t to) {
    Number value{};
    const char* first = text.data() + from;
    const char* last = text.data() + to;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

std::string partialName(const std::string& base, unsigned long process, unsigned attempt) {
    const std::string tail = "." + std::to_string(process) + "-" + std::to_string(attempt) + kEnd;
    // The 1 is the leading dot: a tail of 12 bytes, such as .1234-0.part, leaves 242 for the base.
    size_t keep = std::min(base.size(), kNameMax - 1 - tail.size());
    // Cut between characters, not inside a UTF-8 sequence.
    while (keep > 0 && keep < base.size() &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + base.substr(0, keep) + tail;
}

std::optional<unsigned long> partialOwner(const std::string& name, const std::string& base) {
    const size_t endLength = sizeof kEnd - 1;
    if (name.size() <= endLength || name.compare(name.size() - endLength, endLength, kEnd) != 0)
        return std::nullopt;
    const size_t numbersEnd = name.size() - endLength;
    // Searched from the end, since the base may hold dashes and dots of its own.
    const size_t dash = name.rfind('-', numbersEnd);
    const size_t dot =
        dash == std::string::npos || dash == 0 ? std::string::npos : name.rfind('.', dash - 1);
    if (dot == std::string::npos) return std::nullopt;
    // Leading zeros parse here, but fail the rebuild below.
    const auto process = decimal<unsigned long>(name, dot + 1, dash);
    const auto attempt = decimal<unsigned>(name, dash + 1, numbersEnd);
    // The name it would have been written under, exactly.
    if (!process || !attempt || partialName(base, *process, *attempt) != name) return std::nullopt;
    return process;
}

}  // namespace qvrxdiag
