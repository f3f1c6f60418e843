// The steps of a run: a host's usual calls, in the order a host makes them,
// each judged against what the library documents for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "report.h"

namespace qvrxdiag {

// What the steps call and with what.
struct Host {
    loader::Exports api;
    std::string library;  // as given to the loader: its log entry names it so
    std::string pingHost = "127.0.0.1";
    std::optional<int32_t> port;  // --port; otherwise a free port per step
    bool interrupted = false;     // the last entry then says so
};

struct StepDefinition {
    const char* name;        // "ping"
    const char* exportName;  // "QVRXPing"
    const char* summary;     // for --help: "echo the host"
    // Sets the label and the bound, which may name the host's settings.
    void (*describe)(const Host& host, StepReport* step);
    // Makes the call and fills in the rest.
    void (*run)(const Host& host, StepReport* step);
};

// Every step, in the order of a run.
const std::vector<StepDefinition>& stepDefinitions();
std::vector<std::string> stepNames();

// The report of `definition` before it runs: name, export, label, bound.
StepReport planStep(const StepDefinition& definition, const Host& host);

// True for a dotted IPv4 address, "10.200.0.5".
bool isDottedIPv4(const std::string& text);
// The number of "857870594" or "-12", when it is a signed 32-bit number in
// decimal and nothing else.
std::optional<int32_t> decimalInt32(const std::string& text);

}  // namespace qvrxdiag
