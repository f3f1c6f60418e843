#include "command_line.h"

#include <algorithm>
#include <utility>

namespace qvrxdiag::cli {

const bool kSlashHelp = QVRXDIAG_SLASH_HELP;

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

// Usage lines stay within this width.
constexpr size_t kUsageWidth = 80;

std::string withValue(const Option& option) {
    return std::string(option.name) + (option.label ? std::string(" ") + option.label : "");
}

// Two options that exclude each other, when both were given.
std::optional<std::string> excluded(const std::vector<Option>& options,
                                    const std::vector<bool>& taken) {
    for (size_t i = 1; i < options.size(); ++i)
        if (options[i].usage == Usage::orPrevious && taken[i] && taken[i - 1])
            return std::string(options[i - 1].name) + " and " + options[i].name +
                   " exclude each other";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse(const std::vector<std::string>& args,
                                 const std::vector<Option>& options, bool slashHelp,
                                 bool operandsAllowed, Parsed* parsed) {
    bool optionsEnded = false;
    std::vector<bool> taken(options.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& given = args[i];
        if (!optionsEnded && isHelp(given, slashHelp)) {
            parsed->help = true;
            return std::nullopt;
        }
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
            if (value.empty()) return arg + " needs " + option->valueName;
        }
        if (auto problem = option->take(value)) return problem;
        taken[static_cast<size_t>(option - options.data())] = true;
    }
    return excluded(options, taken);
}

std::function<std::optional<std::string>(const std::string&)> flag(bool* given) {
    return [given](const std::string&) -> std::optional<std::string> {
        *given = true;
        return std::nullopt;
    };
}

std::string usageLines(const std::string& lead, const std::string& command,
                       const std::vector<Option>& options) {
    std::vector<std::string> items;
    std::string actions;
    for (const Option& option : options) {
        if (option.usage == Usage::action) {
            actions += std::string(option.name) + " | ";
        } else if (option.usage == Usage::required) {
            items.push_back(withValue(option));
        } else if (option.usage == Usage::orPrevious && !items.empty()) {
            items.back().pop_back();
            items.back() += " | " + withValue(option) + "]";
        } else {
            items.push_back("[" + withValue(option) + "]");
        }
    }
    std::string out = lead + command;
    size_t lineStart = 0;
    const std::string indent(lead.size() + command.size() + 1, ' ');
    for (const std::string& item : items) {
        if (out.size() - lineStart + 1 + item.size() > kUsageWidth) {
            out += "\n" + indent;
            lineStart = out.size() - indent.size();
            out += item;
        } else {
            out += " " + item;
        }
    }
    out += "\n";
    if (!actions.empty())
        out += std::string(lead.size(), ' ') + command + " " + actions + "--help\n";
    return out;
}

std::string optionLines(const std::vector<Option>& options, const std::string& helpHelp) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.reserve(options.size() + 1);
    for (const Option& option : options)
        lines.emplace_back(
            std::string("  ") +
                (option.shortName ? std::string("-") + option.shortName + ", " : "") +
                withValue(option),
            option.help);
    lines.emplace_back("  -h, --help", helpHelp);
    size_t column = 0;
    for (const auto& line : lines) column = std::max(column, line.first.size() + 2);
    std::string out;
    for (const auto& [left, help] : lines) {
        out += left + std::string(column - left.size(), ' ');
        for (const char c : help)
            out += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        out += "\n";
    }
    return out;
}

}  // namespace qvrxdiag::cli
