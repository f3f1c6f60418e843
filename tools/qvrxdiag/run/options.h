// qvrxdiag's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"

namespace qvrxdiag {

enum class Action { run, help, version };
enum class Output { text, json, jsonLines };

struct Options {
    Action action = Action::run;
    Output output = Output::text;
    std::string library;       // the file name to load
    std::string logDirectory;  // empty: the current directory
    std::string pingHost = "127.0.0.1";
    std::optional<int32_t> port;
    std::vector<StepId> only;        // --only: the steps to run, empty for all
    std::vector<StepId> skip;        // --skip: the steps to leave out
    std::string metricsFile;         // --metrics: where the metrics go; empty for none
    std::string reportFile;          // --report: where the JSON report goes; empty for none
    std::vector<std::string> peers;  // --peer and --peers: "ADDR:PORT", each once
    uint32_t rounds = 3;             // --rounds
};

// The flags that the table gives and parseOptions() reads.
struct Given {
    bool json = false;
    bool jsonLines = false;
    bool version = false;
};

// qvrxdiag's options, in the order --help lists them: each writes into
// `options` or `given`.
std::vector<cli::Option> optionTable(Options* options, Given* given);

// The most peers one run tries, and the most rounds.
constexpr size_t kMostPeers = 16;
constexpr uint32_t kMostRounds = 100;

// Reads `args` (without the program's name) into `options`, which holds the
// defaults. Returns why the arguments are wrong, or nothing when they are right.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, bool slashHelp,
                                        Options* options);

// Whether the step runs under `options`.
bool selected(const Options& options, StepId id);

}  // namespace qvrxdiag
