// The two verdicts of a run: whether the library answered as it documents
// (the library check), and what the answers tell about the machine (the
// findings), each finding with its likely cause and what to do.
#include <algorithm>
#include <cstdio>

#include "explain.h"
#include "report.h"
#include "ulmavexa.h"
#include "ulmavexa_exports.h"

namespace qvrxdiag {
namespace {

// The steps that write into the log's directory: the log's, and the dump's
// temporary file.
const char* const kDirectorySteps[] = {"init-log",        "write-log-start",   "write-log-library",
                                       "seek-log-to-end", "dump-adapter-info", "write-log-end",
                                       "close-log"};

// Null when the run has no such step. The pointer leads into report.steps and is good only while
// that vector stays unchanged.
const StepReport* stepNamed(const Report& report, const std::string& name) {
    for (const StepReport& step : report.steps)
        if (step.name == name) return &step;
    return nullptr;
}

// A step that is not in the run counts as not failed, so callers can pass stepNamed's result
// straight in.
bool failed(const StepReport* step) { return step && step->status == StepStatus::failed; }

bool isLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "localhost";
}

// The steps listed are those the finding accounts for. findings() reads them to decide which
// failures still need an entry, so a step left out here is reported a second time as unexplained.
Finding finding(FindingCode code, const char* title, std::string seen,
                const explain::Cause& cause, std::vector<std::string> steps) {
    return {findingId(code), title, std::move(seen), cause.cause, cause.action, std::move(steps)};
}

// Appends in a fixed order: directory, dump, adapters, firewall, ports, datagrams, ping. The
// firewall's state is read before the datagrams and the ping because their causes mention it.
void addMachineFindings(const Report& report, std::vector<Finding>* out) {
    const Settings& settings = report.settings;
    if (!settings.logDirectoryProblem.empty()) {
        std::vector<std::string> explained;
        // Separates "a step that writes there is in the run" from "such a step failed". A run of
        // ping alone gets no directory finding; a run with init-log gets one even if that step
        // passed.
        bool used = false;
        for (const char* name : kDirectorySteps) {
            const StepReport* step = stepNamed(report, name);
            used = used || step;
            // Only failed steps are listed, since only they need explaining.
            if (failed(step)) explained.emplace_back(name);
        }
        if (used)
            out->push_back(
                finding(FindingCode::logDirectoryNotWritable, "log directory not writable",
                        "no file may be created in " + settings.logDirectory + ": " +
                            settings.logDirectoryProblem,
                        {"the log KelvoranLog.txt and the adapter dump's qvrxtemp.dat are made in "
                         "the current directory, which this user may not write to",
                         "run qvrxdiag in a directory you may write to, or name one with "
                         "--log-dir DIR"},
                        explained));
    }

    const StepReport* dump = stepNamed(report, "dump-adapter-info");
    // With a directory that cannot be written to, the dump's failure is already covered above, and
    // a second finding would blame the wrong thing.
    if (failed(dump) && settings.logDirectoryProblem.empty())
        out->push_back(finding(FindingCode::adapterDumpFailed, "adapter configuration not dumped",
                               explain::kConfigurationCommand + std::string(": ") + dump->meaning,
                               explain::dumpFailed(dump->result), {dump->name}));

    const StepReport* walk = stepNamed(report, "adapter-walk");
    if (failed(walk)) {
        // A failed walk has no adapters to look at, so the address and gateway checks belong to
        // the other branch.
        out->push_back(finding(FindingCode::noAdapter, "no adapter besides loopback",
                               "the adapter walk's restart call listed no adapter",
                               explain::noAdapter(), {walk->name}));
    } else if (walk && walk->status == StepStatus::ok && !walk->adapters.empty()) {
        // front() needs the non-empty check in the condition above.
        const Adapter& first = walk->adapters.front();
        const bool anyGateway = std::any_of(
            walk->adapters.begin(), walk->adapters.end(),
            [](const Adapter& a) { return !a.gateway.empty() && a.gateway != "0.0.0.0"; });
        // Only the first adapter's IPv4 address is told: without it, and
        // without a gateway anywhere, no adapter is known to have one.
        if (first.restart && first.ipv4Address == "0.0.0.0" && !anyGateway)
            out->push_back(finding(FindingCode::noIpv4Address, "no IPv4 address",
                                   "the first adapter, \"" + first.description +
                                       "\", has no IPv4 address (0.0.0.0), and no adapter a "
                                       "gateway; the library tells only the first adapter's "
                                       "IPv4 address",
                                   explain::noIpv4Address(), {walk->name}));
        // Independent of the address check: a machine with neither gets both findings, both naming
        // the adapter walk.
        if (!anyGateway)
            out->push_back(finding(FindingCode::noDefaultGateway, "no default gateway",
                                   "no adapter has a gateway (every one shows 0.0.0.0)",
                                   explain::noDefaultGateway(), {walk->name}));
    }

    const StepReport* firewall = stepNamed(report, "firewall-state");
    // Without the step, or without a value from it, the firewall counts as not on, and no cause
    // below claims that it is.
    const bool firewallOn = firewall && firewall->firewallEnabled.value_or(false);
    if (firewallOn)
        out->push_back(finding(FindingCode::firewallOn, "firewall on", "the library reports the firewall on",
                               explain::firewallOn(), {}));
    // Separate from the state above: here the question itself failed, and the finding names the
    // step.
    if (failed(firewall)) {
        char code[16] = "";
        if (firewall->platformCode)
            std::snprintf(code, sizeof code, "0x%08lx",
                          static_cast<unsigned long>(*firewall->platformCode));
        // What the library printed is preferred to the step's meaning, with its trailing newlines
        // cut so the closing quote follows the text. If it holds newlines only, npos + 1 wraps to
        // 0 and nothing is left between the quotes.
        out->push_back(finding(
            FindingCode::firewallUnreadable, "firewall state unreadable",
            firewall->printed.empty()
                ? firewall->meaning
                : "the library printed \"" +
                      firewall->printed.substr(0, firewall->printed.find_last_not_of('\n') + 1) +
                      "\"",
            explain::firewallUnreadable(firewall->platformCode.value_or(0)), {firewall->name}));
    }

    const StepReport* probe = stepNamed(report, "port-probe");
    // The result counts only if the probe was really called.
    const bool portTaken = probe && probe->called && probe->result == QVRX_PORT_NOT_BINDABLE;
    std::vector<std::string> lostDatagrams;
    if (portTaken) {
        // The probe is listed even if its status is not failed, which does no harm: the list is
        // only searched for failed steps.
        std::vector<std::string> explained{probe->name};
        // With --port the datagram steps use that port too.
        for (const char* name : {"send-message", "receive-message"})
            if (settings.port && failed(stepNamed(report, name))) explained.emplace_back(name);
        out->push_back(finding(FindingCode::portInUse, "port in use",
                               "UDP port " + std::to_string(*probe->port) + " is taken",
                               explain::portInUse(*probe->port), explained));
    }
    // Skipped when the taken port is also the datagram steps' port: portInUse has then explained
    // their failures.
    if (!(portTaken && settings.port)) {
        const StepReport* send = stepNamed(report, "send-message");
        const StepReport* receive = stepNamed(report, "receive-message");
        // A result of 0 or more means the library's call went through but the datagram did not
        // arrive. A negative one is an error of the call, no sign of loss, and is left to
        // findings() as an unexplained failure.
        if (failed(send) && send->called && send->result >= 0) lostDatagrams.push_back(send->name);
        // The receive step needs no look at its result: called and failed is enough.
        if (failed(receive) && receive->called) lostDatagrams.push_back(receive->name);
    }
    if (!lostDatagrams.empty()) {
        // One finding serves both directions and lists whichever steps lost a datagram. The cause
        // is a local copy, so the firewall hint can be added to it.
        explain::Cause cause = explain::loopbackDatagramsLost();
        if (firewallOn) cause.cause += " (the firewall is on)";
        out->push_back(finding(FindingCode::datagramsLost, "datagrams lost on loopback",
                               "a datagram between the library and the tool's peer on 127.0.0.1 "
                               "did not arrive",
                               cause, lostDatagrams));
    }

    const StepReport* ping = stepNamed(report, "ping");
    if (failed(ping)) {
        const std::string& host = settings.pingHost;
        // A result without a case adds nothing here, and findings() then reports the ping as a
        // failure of unknown cause.
        switch (ping->result) {
            case QVRX_PING_NO_ECHO_LIBRARY:
            case QVRX_PING_NO_ENTRY_POINTS:
            case QVRX_PING_NO_HANDLE:
                // The three results share one finding, as no request left the machine;
                // echoUnavailable tells them apart by the code.
                out->push_back(finding(FindingCode::echoBlocked, "ICMP echo blocked",
                                       "no echo could be sent: " + ping->meaning,
                                       explain::echoUnavailable(ping->result), {ping->name}));
                break;
            case QVRX_PING_NO_REPLY: {
                explain::Cause cause = explain::noEchoReply(isLoopback(host));
                if (firewallOn) cause.cause += " (the firewall is on)";
                out->push_back(finding(FindingCode::noEchoReply, "no echo reply",
                                       host + " sent no echo reply within 5 s, or an ICMP error "
                                              "came back for the request",
                                       cause, {ping->name}));
                break;
            }
            case QVRX_PING_UNRESOLVED:
                // Cause and action are written here, as they do not depend on the platform.
                out->push_back(finding(FindingCode::hostUnresolved, "host name not resolved",
                                       host + " did not resolve",
                                       {"no such name, or no name server could be reached",
                                        "check the name, or give an address with --ping"},
                                       {ping->name}));
                break;
            case QVRX_PING_NO_SOCKETS:
                out->push_back(finding(FindingCode::socketsNotStarted, "sockets library not started",
                                       ping->meaning, explain::socketsNotStarted(), {ping->name}));
                break;
        }
    }
}

}  // namespace

// Built from the QVRXDIAG_FINDINGS list, as findingIds is, so an entry added there gets its case
// and its id together.
const char* findingId(FindingCode code) {
    switch (code) {
#define QVRXDIAG_FINDING_ID(name, id) \
    case FindingCode::name:           \
        return id;
        QVRXDIAG_FINDINGS(QVRXDIAG_FINDING_ID)
#undef QVRXDIAG_FINDING_ID
    }
    // Reached only by a value outside the list.
    return "";
}

// The ids come in the order of the list, whether or not a run produced them.
std::vector<std::string> findingIds() {
    return {
#define QVRXDIAG_FINDING_ID(name, id) id,
        QVRXDIAG_FINDINGS(QVRXDIAG_FINDING_ID)
#undef QVRXDIAG_FINDING_ID
    };
}

// Starts with a row for each export in ULMAVEXA_EXPORTS, so one that no step called still appears,
// with 0 calls. The steps are then counted into the rows by export name.
std::vector<ExportCheck> libraryCheck(const Report& report) {
    std::vector<ExportCheck> checks;
#define QVRXDIAG_CHECK_EXPORT(ordinal, name) checks.push_back({#name, ordinal, 0, {}});
    ULMAVEXA_EXPORTS(QVRXDIAG_CHECK_EXPORT)
#undef QVRXDIAG_CHECK_EXPORT
    for (const StepReport& step : report.steps) {
        // A step that was only planned made no call and must not raise the count.
        if (!step.called) continue;
        for (ExportCheck& check : checks) {
            if (check.exportName != step.exportName) continue;
            // Steps that share an export add up in one row. Their problems get the step's name in
            // front, as in "ping: ...", so they can still be told apart.
            ++check.calls;
            for (const std::string& problem : step.problems)
                check.problems.push_back(step.name + ": " + problem);
        }
    }
    return checks;
}

// Looks at the status alone. A failed step does not spoil this verdict: it speaks of the machine,
// while notAsDocumented speaks of the library.
bool libraryCheckPassed(const Report& report) {
    return std::none_of(report.steps.begin(), report.steps.end(), [](const StepReport& step) {
        return step.status == StepStatus::notAsDocumented;
    });
}

// The specific findings must be in the list before the loop below, which searches it for each
// failed step.
std::vector<Finding> findings(const Report& report) {
    std::vector<Finding> out;
    addMachineFindings(report, &out);
    // A failure none of the findings explains is one of its own.
    for (const StepReport& step : report.steps) {
        // Steps not as documented are left to the library check.
        if (step.status != StepStatus::failed) continue;
        // Matches by step name. Entries added by this loop are searched too, so a second failed
        // step of the same name adds no second entry.
        const bool explained = std::any_of(out.begin(), out.end(), [&](const Finding& f) {
            return std::find(f.steps.begin(), f.steps.end(), step.name) != f.steps.end();
        });
        if (!explained)
            out.push_back({findingId(FindingCode::stepFailed),
                           step.label + " failed",
                           step.meaning,
                           "not known to qvrxdiag",
                           "KelvoranLog.txt may tell more",
                           {step.name}});
    }
    return out;
}

// The order of the tests is the order of precedence: 130 for an interruption, 3 for a library that
// cannot be used, then the unwritten metrics file, then 1 for other errors, findings or steps that
// are not ok, and 0 for the rest.
int exitStatus(const Report& report) {
    // An interrupted run and one without the library say so already; a
    // metrics file that could not be written is news to any other.
    if (report.interrupted) return 130;
    if (report.errorKind == ErrorKind::libraryNotLoadable ||
        report.errorKind == ErrorKind::exportsMissing)
        return 3;
    if (report.metricsUnwritten) return kExitMetricsUnwritten;
    // Comes after the metrics test, so an unwritten metrics file hides any error other than the
    // two above.
    if (report.errorKind != ErrorKind::none) return 1;
    // Anything but ok counts, so a step that never ran also keeps the status from being 0. With no
    // steps at all this is true.
    const bool clean =
        std::all_of(report.steps.begin(), report.steps.end(),
                    [](const StepReport& step) { return step.status == StepStatus::ok; });
    // Every finding counts, even one that names no failed step: a run whose steps are all ok but
    // which finds the firewall on ends with 1.
    return clean && findings(report).empty() ? 0 : 1;
}

// Prints the number's four bytes with the lowest first, the order they have in memory on a
// little-endian machine. 857870594 is 0x33221102 and gives "02-11-22-33".
std::string hardwareBytes(int32_t number) {
    // Made unsigned so that the shifts bring in zeros. With -12, which is 0xFFFFFFF4, bits >> 24
    // is FF, where a signed shift would print eight digits.
    const uint32_t bits = static_cast<uint32_t>(number);
    // The text takes 11 characters and the closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X", bits & 0xFF, (bits >> 8) & 0xFF,
                  (bits >> 16) & 0xFF, bits >> 24);
    return text;
}

}  // namespace qvrxdiag
