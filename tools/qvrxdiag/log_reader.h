// qvrxdiag log, the command: reads a KelvoranLog.txt (log_parser.h) and
// lists what it holds (log_listing.h), as a stream, in bounded memory. It
// reads the file's bytes only; no library is loaded.
#pragma once

#include <string>
#include <vector>

namespace qvrxdiag::logreader {

struct LogCommandOptions {
    std::string file;
    bool json = false;   // JSON Lines instead of text
    std::string module;  // only sections and entries of this module; empty: all
    bool dumps = false;  // with each dump's text
};

// Reads `options.file` and prints its listing. Returns the exit status: 0
// read and nothing hidden, 1 read with warnings, 2 a file that cannot be
// read (anything but a regular file included).
int runLogCommand(const LogCommandOptions& options);

// `qvrxdiag log ...`: `args` are the arguments after "log"; `slashHelp` as
// for qvrxdiag. Returns the exit status: as above, and 2 for bad arguments.
int runLogCommand(const std::vector<std::string>& args, bool slashHelp);

}  // namespace qvrxdiag::logreader
