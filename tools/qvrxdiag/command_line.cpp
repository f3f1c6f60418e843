/*
 * Checks arguments against a table of options in one pass from left to right, handing each value
 * to its option's take callback. parseLogCommand supplies a table whose callbacks write straight
 * into the caller's LogCommand, then applies its own rule of exactly one FILE. The first problem
 * stops the pass and is returned as text, so options before it have already been stored by then.
 */
#include "command_line.h"

namespace qvrxdiag::cli {
namespace {

const Option* find(const std::vector<Option>& options, const std::string& arg) {
    for (const Option& option : options)
        if (arg == option.name ||
            (option.shortName && arg.size() == 2 && arg[0] == '-' && arg[1] == option.shortName))
            return &option;
    return nullptr;
}

bool isHelp(const std::string& arg, bool slashHelp) {
    return arg == "-h" || arg == "--help" || (slashHelp && arg == "/?");
}

}  // namespace

std::optional<std::string> parse(const std::vector<std::string>& args,
                                 const std::vector<Option>& options, bool slashHelp,
                                 bool operandsAllowed, Parsed* parsed) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& given = args[i];
        // Returning here leaves later arguments unchecked, but a mistake before the help option is
        // still reported. After "--" the same word is an operand.
        if (!optionsEnded && isHelp(given, slashHelp)) {
            parsed->help = true;
            return std::nullopt;
        }
        // A lone "-" is an operand, as is everything after "--".
        const bool looksLikeOption = !optionsEnded && given.size() > 1 && given[0] == '-';
        if (!looksLikeOption) {
            if (!operandsAllowed) return "unexpected argument '" + given + "'";
            parsed->operands.push_back(given);
            continue;
        }
        if (given == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=VALUE is --name VALUE.
        std::string arg = given;
        std::optional<std::string> attached;
        const size_t equals = arg.find('=');
        // Only the first '=' splits, so "--module=a=b" gives the value "a=b". A short option is
        // not split: "-V=1" is looked up whole.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.erase(equals);
        }
        const Option* option = find(options, arg);
        if (!option) return "unexpected argument '" + given + "'";
        std::string value;
        if (!option->valueName) {
            if (attached) return arg + " takes no value";
        } else {
            if (attached)
                value = *attached;
            else if (i + 1 < args.size())
                value = args[++i];
            // Catches "--module=", an empty next argument and a missing one alike. The next
            // argument is taken as it stands, even if it starts with a dash.
            if (value.empty()) return arg + " needs " + option->valueName;
        }
        if (auto problem = option->take(value)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> parseLogCommand(const std::vector<std::string>& args, bool slashHelp,
                                           LogCommand* command) {
    auto flag = [](bool* set) {
        return [set](const std::string&) -> std::optional<std::string> {
            *set = true;
            return std::nullopt;
        };
    };
    const std::vector<Option> options = {
        {"--json", 0, nullptr, flag(&command->json)},
        {"--dumps", 0, nullptr, flag(&command->dumps)},
        {"--module", 0, "a NAME",
         [command](const std::string& value) -> std::optional<std::string> {
             command->module = value;
             return std::nullopt;
         }},
    };
    Parsed parsed;
    if (auto problem = parse(args, options, slashHelp, true, &parsed)) return problem;
    command->help = parsed.help;
    // Help returns before the FILE checks, so asking for it needs no FILE.
    if (parsed.help) return std::nullopt;
    if (parsed.operands.empty()) return "which FILE?";
    if (parsed.operands.size() > 1)
        return "one FILE only: '" + parsed.operands[0] + "' and '" + parsed.operands[1] + "'";
    command->file = parsed.operands[0];
    return std::nullopt;
}

}  // namespace qvrxdiag::cli
