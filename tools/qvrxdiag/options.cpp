#include "options.h"

#include <algorithm>

#include "steps.h"

namespace qvrxdiag {
namespace {

bool known(const std::vector<StepId>& steps, StepId id) {
    return std::find(steps.begin(), steps.end(), id) != steps.end();
}

std::string allStepNames() {
    std::string text;
    for (const StepDefinition& step : stepDefinitions())
        text += (text.empty() ? "" : ", ") + std::string(step.name);
    return text;
}

// "a,b,c" into its steps.
std::optional<std::string> stepList(const std::string& option, const std::string& value,
                                    std::vector<StepId>* steps) {
    steps->clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string name =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) return option + " needs step names, separated by commas";
        const std::optional<StepId> id = stepNamed(name);
        if (!id) {
            std::string problem = option + ": no step is named '";
            problem += name + "' (the steps: " + allStepNames() + ")";
            return problem;
        }
        steps->push_back(*id);
        if (comma == std::string::npos) return std::nullopt;
        start = comma + 1;
    }
}

std::optional<int32_t> portNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int32_t port = std::stoi(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::optional<std::string> parseOptions(const std::vector<std::string>& args, bool slashHelp,
                                        Options* options) {
    bool json = false;
    bool jsonLines = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // --name=VALUE is --name VALUE.
        std::optional<std::string> attached;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            attached = arg.substr(arg.find('=') + 1);
            arg.erase(arg.find('='));
        }
        auto value = [&]() -> std::optional<std::string> {
            if (attached) return attached;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto needs = [&](const char* what) { return arg + " needs " + what; };
        auto flag = [&](bool* set) -> std::optional<std::string> {
            if (attached) return arg + " takes no value";
            *set = true;
            return std::nullopt;
        };

        if (arg == "-h" || arg == "--help" || (slashHelp && arg == "/?")) {
            options->action = Action::help;
            return std::nullopt;
        }
        std::optional<std::string> problem;
        bool set = false;
        if (arg == "-V" || arg == "--version") {
            problem = flag(&set);
            if (set) options->action = Action::version;
        } else if (arg == "--json") {
            problem = flag(&json);
        } else if (arg == "--json-lines") {
            problem = flag(&jsonLines);
        } else if (arg == "--library") {
            const auto path = value();
            if (!path || path->empty()) return needs("a PATH");
            options->library = *path;
        } else if (arg == "--log-dir") {
            const auto directory = value();
            if (!directory || directory->empty()) return needs("a DIR");
            options->logDirectory = *directory;
        } else if (arg == "--ping") {
            const auto host = value();
            if (!host || host->empty()) return needs("a HOST");
            options->pingHost = *host;
        } else if (arg == "--port") {
            const auto text = value();
            if (!text) return needs("a port number N");
            options->port = portNumber(*text);
            if (!options->port) return "--port: '" + *text + "' is no port number from 1 to 65535";
        } else if (arg == "--only" || arg == "--skip") {
            const auto list = value();
            if (!list) return needs("step names, separated by commas");
            problem = stepList(arg, *list, arg == "--only" ? &options->only : &options->skip);
        } else {
            return "unexpected argument '" + args[i] + "'";
        }
        if (problem) return problem;
    }
    if (json && jsonLines) return "--json and --json-lines exclude each other";
    if (!options->only.empty() && !options->skip.empty())
        return "--only and --skip exclude each other";
    options->output = json ? Output::json : jsonLines ? Output::jsonLines : Output::text;
    return std::nullopt;
}

bool selected(const Options& options, StepId id) {
    if (!options.only.empty()) return known(options.only, id);
    return !known(options.skip, id);
}

}  // namespace qvrxdiag
