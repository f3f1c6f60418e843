// The steps of a run: a host's usual calls, in the order a host makes them,
// each judged against what the library documents for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library.h"
#include "plain_udp.h"
#include "protocol.h"
#include "report.h"

namespace qvrxdiag {

// One round of the peer steps: the request peer-send sent, which
// peer-receive waits for the answer to.
struct PeerRound {
    plainudp::Endpoint peer;
    uint32_t round = 1;
    peer::Request request;
    bool sent = false;
    std::chrono::steady_clock::time_point sentAt;
};

// What the steps call and with what.
struct Host {
    loader::Exports api;
    std::string library;  // as given to the loader: its log entry names it so
    std::string pingHost = "127.0.0.1";
    std::optional<int32_t> port;  // --port; otherwise a free port per step
    bool interrupted = false;     // the last entry then says so
    // Reads back the directory the log's creation recorded
    // (target::recordedLogDirectory; tests give their own), and the
    // directory it should name. Without a reader the step claims no record.
    std::optional<std::string> (*readLogRecord)(std::string* problem) = nullptr;
    std::string logDirectory;
    // The status an echo of the tool's own hears back from a dotted IPv4
    // address (target::echoErrorStatus); tests give their own.
    std::string (*echoErrorStatus)(const std::string& address) = nullptr;
    // What KelvoranLog.txt in the current directory is, when it is a file the
    // library refuses to use as the log: "is a symbolic link"
    // (target::refusedLogFile; tests give their own); empty otherwise.
    std::string (*refusedLogFile)() = nullptr;
    PeerRound* peerRound = nullptr;  // the peer steps' round in progress
};

// How a step's call ended, with what it means, for the step's line.
inline void succeed(StepReport* step, std::string meaning) {
    step->status = StepStatus::ok;
    step->meaning = std::move(meaning);
}

inline void fail(StepReport* step, std::string meaning) {
    step->status = StepStatus::failed;
    step->meaning = std::move(meaning);
}

// What a step is: its facts as data, and the call it makes.
struct StepDefinition {
    StepId id;
    const char* name;           // "ping": in --only, --skip and JSON
    const char* exportName;     // "QVRXPing"
    const char* label;          // "echo": planStep() adds the settings the label names
    const char* bound;          // how long it may block, "up to 5 s"; "" when it does not
    const char* summary;        // for --help: "send one ICMP echo to the host"
    bool writesInLogDirectory;  // the log's files or the dump's temporary file
    bool closesLog;             // runs after Ctrl-C too, so the log ends as a host's does
    // Makes the call and fills in the rest of the step's report.
    void (*run)(const Host& host, StepReport* step);
};

// Every step, in the order of a run (the order of StepId).
const std::vector<StepDefinition>& stepDefinitions();
const StepDefinition& definitionOf(StepId id);
const char* stepName(StepId id);
const char* stepExport(StepId id);
// The step --only and --skip call `name`, if there is one.
std::optional<StepId> stepNamed(const std::string& name);

// The report of `id` before it runs: its label and bound.
StepReport planStep(StepId id, const Host& host);
// Makes the call of a planned step, its duration measured.
void runStep(const Host& host, StepReport* step);

// True for a dotted IPv4 address, "10.200.0.5".
bool isDottedIPv4(const std::string& text);
// The number of "857870594" or "-12", when it is a signed 32-bit number in
// decimal and nothing else.
std::optional<int32_t> decimalInt32(const std::string& text);

}  // namespace qvrxdiag
