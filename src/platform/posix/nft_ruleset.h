// The firewall stand-in's reading of the packet filter's ruleset.
#pragma once

#include <string>

namespace uvx::posix {

// Whether an input-hook base chain of `ruleset` (nft's JSON output) has
// the policy drop, or it or a chain it jumps or goes to (at any depth) a
// drop or reject rule, also inside a verdict map; false when the text is
// not nft's JSON.
bool readInputFilter(const std::string& ruleset, bool* filtered);

}  // namespace uvx::posix
