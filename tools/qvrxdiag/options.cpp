/*
 * Turns the command line into an Options value and decides from it which steps run. parseOptions
 * gives cli::parse a table whose handlers write straight into Options, or into local flags that
 * are combined once parsing is done. A handler, like the helpers it calls, returns nothing on
 * success and a finished message on failure, so a problem travels up unchanged to the caller.
 * Rules that span several options are checked after the parse, and selected relies on them.
 */
#include "options.h"

#include <algorithm>
#include <fstream>

#include "command_line.h"
#include "protocol.h"
#include "steps.h"

namespace qvrxdiag {
namespace {

bool known(const std::vector<StepId>& steps, StepId id) {
    return std::find(steps.begin(), steps.end(), id) != steps.end();
}

// Built from stepDefinitions(), so the message about an unknown step lists a new step without a
// change here.
std::string allStepNames() {
    std::string text;
    for (const StepDefinition& step : stepDefinitions())
        text += (text.empty() ? "" : ", ") + std::string(step.name);
    return text;
}

// "a,b,c" into its steps.
std::optional<std::string> stepList(const std::string& option, const std::string& value,
                                    std::vector<StepId>* steps) {
    // The list is replaced, not extended, unlike the peers, which add up over --peer and --peers.
    steps->clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string name =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // This catches an empty value, "a,,b" and a trailing comma: for "a," the next start equals
        // the length, where substr still gives an empty string instead of throwing.
        if (name.empty()) return option + " needs step names, separated by commas";
        const std::optional<StepId> id = stepNamed(name);
        if (!id) {
            std::string problem = option + ": no step is named '";
            problem += name + "' (the steps: " + allStepNames() + ")";
            return problem;
        }
        // A step named twice is stored twice, which changes nothing, as known() only asks whether
        // it is there.
        steps->push_back(*id);
        if (comma == std::string::npos) return std::nullopt;
        start = comma + 1;
    }
}

std::optional<int32_t> portNumber(const std::string& text) {
    // At most five digits reach stoi, so it can't overflow. Leading zeros pass: "00080" is port
    // 80.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int32_t port = std::stoi(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Adds the peer "ADDR:PORT" once; `where` says where it was given.
std::optional<std::string> addPeer(const std::string& text, const std::string& where,
                                   std::vector<std::string>* peers) {
    const auto endpoint = peer::parseEndpoint(text);
    if (!endpoint) return where + ": '" + text + "' is no IPv4 address and port (10.77.0.2:47000)";
    const std::string peer = peer::endpointText(*endpoint);
    // Must stay ahead of the limit: a repeated peer is no error even when the list is full.
    if (std::find(peers->begin(), peers->end(), peer) != peers->end()) return std::nullopt;
    if (peers->size() == kMostPeers)
        return where + ": more than " + std::to_string(kMostPeers) + " peers";
    peers->push_back(peer);
    return std::nullopt;
}

// One peer a line; blank lines and what follows a '#' do not count.
std::optional<std::string> readPeers(const std::string& file, std::vector<std::string>* peers) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "--peers: cannot read " + file;
    std::string line;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        // The '\r' counts as blank because the file is read in binary, where lines ending in
        // "\r\n" keep it.
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        const size_t end = line.find_last_not_of(" \t\r");
        if (auto problem = addPeer(line.substr(start, end - start + 1),
                                   "--peers " + file + ", line " + std::to_string(number), peers))
            return problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parseOptions(const std::vector<std::string>& args, bool slashHelp,
                                        Options* options) {
    bool json = false;
    bool jsonLines = false;
    bool version = false;
    using Problem = std::optional<std::string>;
    // The handler keeps only the pointer, so the bool must outlive the table.
    auto flag = [](bool* set) {
        return [set](const std::string&) -> Problem {
            *set = true;
            return std::nullopt;
        };
    };
    auto text = [](std::string* into) {
        return [into](const std::string& value) -> Problem {
            *into = value;
            return std::nullopt;
        };
    };
    const std::vector<cli::Option> table = {
        {"--version", 'V', nullptr, flag(&version)},
        {"--json", 0, nullptr, flag(&json)},
        {"--json-lines", 0, nullptr, flag(&jsonLines)},
        {"--library", 0, "a PATH", text(&options->library)},
        {"--log-dir", 0, "a DIR", text(&options->logDirectory)},
        {"--ping", 0, "a HOST", text(&options->pingHost)},
        {"--metrics", 0, "a FILE", text(&options->metricsFile)},
        {"--port", 0, "a port number N",
         [options](const std::string& value) -> Problem {
             options->port = portNumber(value);
             if (!options->port) return "--port: '" + value + "' is no port number from 1 to 65535";
             return std::nullopt;
         }},
        {"--only", 0, "step names, separated by commas",
         [options](const std::string& value) { return stepList("--only", value, &options->only); }},
        {"--skip", 0, "step names, separated by commas",
         [options](const std::string& value) { return stepList("--skip", value, &options->skip); }},
        {"--peer", 0, "an ADDR:PORT",
         [options](const std::string& value) { return addPeer(value, "--peer", &options->peers); }},
        {"--peers", 0, "a FILE",
         [options](const std::string& value) { return readPeers(value, &options->peers); }},
        {"--rounds", 0, "a number N",
         [options](const std::string& value) -> Problem {
             if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
                 std::stoul(value) < 1 || std::stoul(value) > kMostRounds)
                 return "--rounds: '" + value + "' is no number from 1 to " +
                        std::to_string(kMostRounds);
             options->rounds = static_cast<uint32_t>(std::stoul(value));
             return std::nullopt;
         }},
    };
    cli::Parsed parsed;
    if (auto problem = cli::parse(args, table, slashHelp, false, &parsed)) return problem;
    // Help comes before the checks below, so --help is answered even next to options that exclude
    // each other.
    if (parsed.help) {
        options->action = Action::help;
        return std::nullopt;
    }
    // No return here: --version together with a forbidden pair still reports the pair.
    if (version) options->action = Action::version;
    if (json && jsonLines) return "--json and --json-lines exclude each other";
    if (!options->only.empty() && !options->skip.empty())
        return "--only and --skip exclude each other";
    options->output = json ? Output::json : jsonLines ? Output::jsonLines : Output::text;
    return std::nullopt;
}

// A non-empty `only` decides alone; otherwise every step not in `skip` runs, which with both lists
// empty means all of them. parseOptions refuses both being set, so `skip` is not silently ignored.
bool selected(const Options& options, StepId id) {
    if (!options.only.empty()) return known(options.only, id);
    return !known(options.skip, id);
}

}  // namespace qvrxdiag
