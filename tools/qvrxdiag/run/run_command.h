// The diagnostic run as a command: `qvrxdiag [OPTION...]`.
#pragma once

#include <string>
#include <vector>

namespace qvrxdiag {

// Runs the diagnostics as `args` (without the program's name) say and
// returns the exit status. `otherUsage` holds the usage lines of qvrxdiag's
// other commands, for --help.
int runCommand(const std::vector<std::string>& args, const std::string& otherUsage);

// What --help prints, its options' lines written from the option table.
std::string helpText(const std::string& otherUsage);

}  // namespace qvrxdiag
