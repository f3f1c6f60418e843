// qvrxdiag log, the command: reads a KelvoranLog.txt (log_parser.h) and
// lists what it holds (log_listing.h), as a stream, in bounded memory. It
// reads the file's bytes only; no library is loaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace qvrxdiag::logreader {

// `qvrxdiag log`'s command line.
struct LogCommand {
    bool help = false;
    std::string file;
    bool json = false;   // JSON Lines instead of text
    std::string module;  // only sections and entries of this module; empty: all
    bool dumps = false;  // with each dump's text
};

// The command's options, in the order --help lists them: each writes into
// `command`.
std::vector<cli::Option> logOptionTable(LogCommand* command);

// Reads `args` (the arguments after "log") into `command`. Returns why they
// are wrong, or nothing when they are right.
std::optional<std::string> parseLogCommand(const std::vector<std::string>& args, bool slashHelp,
                                           LogCommand* command);

// The command's usage lines, the first starting with `lead`.
std::string logUsage(const std::string& lead);

// What `qvrxdiag log --help` prints, its options' lines written from the
// option table.
std::string logHelpText();

// Reads `command.file` and prints its listing. Returns the exit status: 0
// read and nothing hidden, 1 read with warnings, 2 a file that cannot be
// read (anything but a regular file included).
int runLogCommand(const LogCommand& command);

// `qvrxdiag log ...`: `args` are the arguments after "log". Returns the
// exit status: as above, and 2 for bad arguments.
int runLogCommand(const std::vector<std::string>& args);

}  // namespace qvrxdiag::logreader
