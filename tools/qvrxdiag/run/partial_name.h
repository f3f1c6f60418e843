// The temporary names the metrics file is written under before its
// rename: ".NAME.<process>-<n>.part" in FILE's directory, NAME being FILE's
// own name, cut so that the whole stays within the 255 bytes a file name
// may have. A collector reading "*.prom" never takes one.
#pragma once

#include <optional>
#include <string>

namespace qvrxdiag {

std::string partialName(const std::string& base, unsigned long process, unsigned attempt);
// The process that wrote `name`, when `name` is a temporary name of the
// file named `base`; nothing for any other name.
std::optional<unsigned long> partialOwner(const std::string& name, const std::string& base);

}  // namespace qvrxdiag
