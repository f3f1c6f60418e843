#include "log_tracking.h"

#include <cstdio>

namespace qvrxdiag::logreader {
namespace {

// The module names kept: a bound, so that a file of endless distinct names
// is not held. No log of a real host comes near it.
constexpr size_t kKeptNameBytes = size_t{1} << 20;

// The second character of a module name: for a one-character name its
// terminating zero.
char secondCharacter(const std::string& name) { return name.size() > 1 ? name[1] : '\0'; }

// Shows a character in a warning's text: "'e'", or its code.
std::string characterName(char c) {
    if (c > ' ' && c < 0x7F) return std::string("'") + c + "'";
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
    return code;
}

}  // namespace

void Reopening::closed(const std::string& time, uint64_t line, bool inBody) {
    closeTime_ = time;
    closeLine_ = line;
    if (!inBody) return;
    closeInBody_ = true;
    reopened_ = false;
}

void Reopening::gave(PieceKind kind) {
    ++pieces_;
    kindBeforeLast_ = lastKind_;
    lastKind_ = kind;
}

bool Reopening::isAfterTheClose(const std::string& time) const {
    return isoTime(time) > isoTime(closeTime_);
}

std::optional<std::string> Reopening::check(uint64_t line, bool evidence) {
    if (closeTime_.empty() || reopened_) return std::nullopt;
    const bool afterEndDateLine =
        closeInBody_ && pieces_ >= 2 && kindBeforeLast_ == PieceKind::Close;
    if (!evidence && !afterEndDateLine) return std::nullopt;
    reopened_ = true;
    reopenLine_ = line;
    return "the log was closed at " + closeTime_ + " (line " + std::to_string(closeLine_) +
           ") and reopened: what was written after the reopening carries no mark of it but a "
           "later module line's time or End Date line, and that close is not the end of the run";
}

std::optional<std::string> ModuleNames::add(const std::string& name) {
    const char second = secondCharacter(name);
    Sharing& sharing = bySecondCharacter_[second];
    if (sharing.names.count(name) != 0 || keptBytes_ >= kKeptNameBytes) return std::nullopt;
    sharing.names.insert(name);
    keptBytes_ += name.size();
    if (sharing.first.empty()) {
        sharing.first = name;
        return std::nullopt;
    }
    const size_t others = sharing.names.size() - 2;
    return "the modules " + sharing.first +
           (others ? " (and " + std::to_string(others) + " more)" : "") + " and " + name +
           " share their second character " + characterName(second) +
           ": when one writes right after the other no module line is written, and its entries "
           "stand under the other's name";
}

}  // namespace qvrxdiag::logreader
