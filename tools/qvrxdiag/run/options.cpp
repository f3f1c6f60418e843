/*
 * Turns the command line into an Options value and answers whether a step is to run. parseOptions
 * gives cli::parse the table from optionTable; its rows carry functions that store a value in
 * Options or set a flag in a local Given, and those flags become an action and an output form once
 * parsing has succeeded. Where a function returns an optional string, that string is the problem,
 * and an empty optional means success. Options may be partly filled when a problem is returned.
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

std::string allStepNames() {
    std::string text;
    for (const StepDefinition& step : stepDefinitions())
        text += (text.empty() ? "" : ", ") + std::string(step.name);
    return text;
}

// "a,b,c" into its steps.
std::optional<std::string> stepList(const std::string& option, const std::string& value,
                                    std::vector<StepId>* steps) {
    // Emptied first, so when an option is repeated its last list replaces the earlier one.
    steps->clear();
    size_t start = 0;
    for (;;) {
        // For "a,bc" the first comma is at 1, which gives "a", and the search goes on from 2; no
        // further comma means that the rest, "bc", is the last name. A doubled or trailing comma
        // leaves an empty name, which is refused.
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
        // A step named twice is stored twice, which changes nothing in selected, as that only asks
        // whether the step is there.
        steps->push_back(*id);
        if (comma == std::string::npos) return std::nullopt;
        start = comma + 1;
    }
}

std::optional<int32_t> portNumber(const std::string& text) {
    // With at most five digits the number cannot exceed 99999, so std::stoi cannot overflow; signs
    // and spaces are refused as well. "00080" is accepted as 80, while "70000" gets through here
    // and fails the range test below.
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
    // Peers are compared and stored in the text built from the parsed endpoint, not as typed. The
    // variable can share the namespace's name because a name before :: is looked up only among
    // namespaces, types and templates.
    const std::string peer = peer::endpointText(*endpoint);
    // Looked for before the limit is tested, so naming a known peer again is accepted even when
    // the list is full.
    if (std::find(peers->begin(), peers->end(), peer) != peers->end()) return std::nullopt;
    if (peers->size() == kMostPeers)
        return where + ": more than " + std::to_string(kMostPeers) + " peers";
    peers->push_back(peer);
    return std::nullopt;
}

// One peer a line; blank lines and what follows a '#' do not count.
std::optional<std::string> readPeers(const std::string& file, std::vector<std::string>* peers) {
    // Binary mode leaves line ends as they are on every platform; the carriage return of a CRLF
    // line is trimmed below with the blanks.
    std::ifstream in(file, std::ios::binary);
    if (!in) return "--peers: cannot read " + file;
    std::string line;
    // The number goes up for blank and comment lines too, so a message names the line as an editor
    // counts it.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.resize(comment);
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

// The options of the peer steps.
std::vector<cli::Option> peerOptions(Options* options) {
    using Problem = std::optional<std::string>;
    // The functions hold the Options pointer, so that object must outlive the table. The default
    // shown for the rounds is read from a fresh Options and follows a change made there.
    return {
        {"--peer", 0, "ADDR:PORT", "an ADDR:PORT",
         "after the machine's steps, test the path to a machine running\n`qvrxdiag peer` there, "
         "both ways (repeatable, up to " +
             std::to_string(kMostPeers) + " peers)",
         [options](const std::string& value) { return addPeer(value, "--peer", &options->peers); }},
        {"--peers", 0, "FILE", "a FILE", "the peers, one ADDR:PORT a line (# starts a comment)",
         [options](const std::string& value) { return readPeers(value, &options->peers); }},
        {"--rounds", 0, "N", "a number N",
         "the peer steps' rounds for each peer (default: " + std::to_string(Options{}.rounds) + ")",
         [options](const std::string& value) -> Problem {
             if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
                 std::stoul(value) < 1 || std::stoul(value) > kMostRounds)
                 return "--rounds: '" + value + "' is no number from 1 to " +
                        std::to_string(kMostRounds);
             options->rounds = static_cast<uint32_t>(std::stoul(value));
             return std::nullopt;
         }},
    };
}

std::vector<cli::Option> optionTable(Options* options, Given* given) {
    using Problem = std::optional<std::string>;
    // Makes a function that stores the value unchecked. The inner lambda copies the pointer; a
    // capture by reference would dangle once the outer call has returned.
    auto text = [](std::string* into) {
        return [into](const std::string& value) -> Problem {
            *into = value;
            return std::nullopt;
        };
    };
    std::vector<cli::Option> table = {
        {"--library", 0, "PATH", "a PATH",
         std::string("library to load (default: ") + QVRXDIAG_LIBRARY +
             ", beside qvrxdiag\nor where the system's loader finds it)",
         text(&options->library)},
        {"--log-dir", 0, "DIR", "a DIR",
         "make the log KelvoranLog.txt and the adapter dump's\nqvrxtemp.dat in DIR (default: "
         "the current directory)",
         text(&options->logDirectory)},
        {"--ping", 0, "HOST", "a HOST", "host to send the ICMP echo to (default: 127.0.0.1)",
         text(&options->pingHost)},
        {"--port", 0, "N", "a port number N",
         "UDP port for the port probe and the datagram steps\n(default: a free port for each); "
         "datagrams stay on 127.0.0.1",
         [options](const std::string& value) -> Problem {
             options->port = portNumber(value);
             if (!options->port) return "--port: '" + value + "' is no port number from 1 to 65535";
             return std::nullopt;
         }},
        {"--only", 0, "STEP,...", "step names, separated by commas",
         "run only these steps (in their own order)",
         [options](const std::string& value) { return stepList("--only", value, &options->only); }},
        {"--skip", 0, "STEP,...", "step names, separated by commas", "run all steps but these",
         [options](const std::string& value) { return stepList("--skip", value, &options->skip); },
         cli::Usage::orPrevious},
        {"--json", 0, nullptr, nullptr, "one JSON document on standard output, at the end",
         cli::flag(&given->json)},
        {"--json-lines", 0, nullptr, nullptr,
         "one JSON object per step as it ends, then a summary object", cli::flag(&given->jsonLines),
         cli::Usage::orPrevious},
        {"--metrics", 0, "FILE", "a FILE",
         "also write the run's metrics into FILE, in Prometheus's\ntext format, for the node "
         "exporter's textfile collector",
         text(&options->metricsFile)},
        {"--report", 0, "FILE", "a FILE",
         "also write the report as --json prints it into FILE,\nreplaced at once (for a run whose "
         "output nobody keeps)",
         text(&options->reportFile)},
    };
    for (cli::Option& option : peerOptions(options)) table.push_back(std::move(option));
    table.push_back({"--version", 'V', nullptr, nullptr,
                     "qvrxdiag's version, the library's full path and version",
                     cli::flag(&given->version), cli::Usage::action});
    return table;
}

std::optional<std::string> parseOptions(const std::vector<std::string>& args, bool slashHelp,
                                        Options* options) {
    Given given;
    cli::Parsed parsed;
    // The rows write through a pointer to `given` while parsing, so it is declared outside this
    // statement; the table itself is a temporary that ends with it.
    if (auto problem = cli::parse(args, optionTable(options, &given), slashHelp, false, &parsed))
        return problem;
    // Help is handled first and ends the work, so it wins over --version, and the output form is
    // left untouched.
    if (parsed.help) {
        options->action = Action::help;
        return std::nullopt;
    }
    if (given.version) options->action = Action::version;
    // The single document wins if both flags are set; with neither of them the report is text.
    options->output = given.json        ? Output::json
                      : given.jsonLines ? Output::jsonLines
                                        : Output::text;
    return std::nullopt;
}

// A non-empty --only list decides alone, and --skip is then not looked at. An empty list can stand
// for an option not given because stepList accepts no list without a name. With neither option
// each step is selected.
bool selected(const Options& options, StepId id) {
    if (!options.only.empty()) return known(options.only, id);
    return !known(options.skip, id);
}

}  // namespace qvrxdiag
