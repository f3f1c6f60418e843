// The one option parser of qvrxdiag's commands: each command gives a table
// of its options, the rules and the help's layout are the parser's. An
// option with a value takes it as --name=VALUE or --name VALUE, never empty;
// a flag takes none; -h and --help (and "/?" where the target says so) win
// over anything after them; "--" ends the options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvrxdiag::cli {

// How the usage line shows an option.
enum class Usage {
    optional,    // [--name VALUE]
    required,    // --name VALUE: the command needs it
    orPrevious,  // [--previous | --name]: the two exclude each other
    action       // on a line of its own, with --help: the command does nothing else
};

struct Option {
    const char* name;       // "--port"
    char shortName;         // 'V' for -V; 0 for none
    const char* label;      // the value in the help, "N"; null for a flag
    const char* valueName;  // what the complaints call the value, "a port number N"
    std::string help;       // what --help says of it; a "\n" goes on in the next line
    // Takes the value ("" for a flag); returns why it is wrong, if it is.
    std::function<std::optional<std::string>(const std::string& value)> take;
    Usage usage = Usage::optional;
};

// Whether "/?" asks for the help too, as on Windows.
extern const bool kSlashHelp;

// A flag's `take`: sets `*given`.
std::function<std::optional<std::string>(const std::string&)> flag(bool* given);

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

// The usage lines of `command` ("qvrxdiag log FILE"), each option as its
// Usage says, the first line starting with `lead` ("usage: "), the next
// lines as far in as the first's options.
std::string usageLines(const std::string& lead, const std::string& command,
                       const std::vector<Option>& options);

// One line for each option (and the help's own, which says `helpHelp`), its
// help text in a column of its own.
std::string optionLines(const std::vector<Option>& options, const std::string& helpHelp);

}  // namespace qvrxdiag::cli
