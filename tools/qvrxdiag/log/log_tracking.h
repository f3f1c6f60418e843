// qvrxdiag log: what the parser keeps track of across pieces to name what
// the format hides: a log closed and reopened, and modules whose names
// share their second character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "log_parser.h"

namespace qvrxdiag::logreader {

// The latest close the file shows (the header's stamp or an End Date line)
// and whether a later piece shows that the log was reopened after it.
class Reopening {
public:
    // A close: the header's (line 7) or an End Date line below it.
    void closed(const std::string& time, uint64_t line, bool inBody);
    // A piece was given.
    void gave(PieceKind kind);
    // Whether a module line of `time` was written after the latest close.
    bool isAfterTheClose(const std::string& time) const;
    // Once per close: the warning's text when the piece just given, on
    // `line`, shows the reopening: when `evidence` says so, or when the
    // piece follows an End Date line.
    std::optional<std::string> check(uint64_t line, bool evidence);

    bool anyClose() const { return !closeTime_.empty(); }
    bool reopened() const { return reopened_; }
    uint64_t reopenLine() const { return reopenLine_; }

private:
    std::string closeTime_;
    uint64_t closeLine_ = 0;
    uint64_t reopenLine_ = 0;
    bool closeInBody_ = false;
    bool reopened_ = false;
    uint64_t pieces_ = 0;
    PieceKind lastKind_ = PieceKind::Entry;
    PieceKind kindBeforeLast_ = PieceKind::Entry;
};

// The module names of the sections so far, by their second character,
// which alone tells modules apart.
class ModuleNames {
public:
    // The warning's text when `name` joins another with its second
    // character, naming the first: one warning for each such name, since
    // one per pair grows with the square of the names.
    std::optional<std::string> add(const std::string& name);

private:
    struct Sharing {
        std::string first;
        std::set<std::string> names;
    };
    std::map<char, Sharing> bySecondCharacter_;
    size_t keptBytes_ = 0;
};

}  // namespace qvrxdiag::logreader
