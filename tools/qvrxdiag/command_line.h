// The one option parser of qvrxdiag and `qvrxdiag log`: each command gives a
// table of its options, the rules are the parser's. An option with a value
// takes it as --name=VALUE or --name VALUE, never empty; a flag takes none;
// -h and --help (and "/?" where the target says so) win over anything after
// them; "--" ends the options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvrxdiag::cli {

struct Option {
    const char* name;       // "--port"
    char shortName;         // 'V' for -V; 0 for none
    const char* valueName;  // what --help and the complaints call the value, "a port number N";
                            // null for a flag
    // Takes the value ("" for a flag); returns why it is wrong, if it is.
    std::function<std::optional<std::string>(const std::string& value)> take;
};

struct Parsed {
    bool help = false;
    std::vector<std::string> operands;  // the arguments that are no option
};

// Reads `args` (without the program's name or the command) against
// `options`. Returns why they are wrong, or nothing when they are right.
// `operandsAllowed` false makes any operand "unexpected".
std::optional<std::string> parse(const std::vector<std::string>& args,
                                 const std::vector<Option>& options, bool slashHelp,
                                 bool operandsAllowed, Parsed* parsed);

// `qvrxdiag log`'s command line.
struct LogCommand {
    bool help = false;
    std::string file;
    bool json = false;
    std::string module;  // empty: every module
    bool dumps = false;
};
std::optional<std::string> parseLogCommand(const std::vector<std::string>& args, bool slashHelp,
                                           LogCommand* command);

}  // namespace qvrxdiag::cli
