// The two verdicts of a run: whether the library answered as it documents
// (the library check), and what the answers tell about the machine (the
// findings), each finding with its likely cause and what to do.
#include <algorithm>

#include "explain.h"
#include "peer_steps.h"
#include "report.h"
#include "steps.h"
#include "ulmavexa.h"
#include "ulmavexa_exports.h"

namespace qvrxdiag {
namespace {

// The row's position is its key: finding() and findingName() index this table with the code's
// numeric value and do not compare the row's own code. A new code must therefore get its row at
// the same place as in the FindingCode enum, or every later finding takes a wrong title and name.
// The trailing `true` is set on the peer rows alone.
const std::vector<FindingKind> kFindingKinds = {
    {FindingCode::logDirectoryNotWritable, "log-directory-not-writable",
     "log directory not writable"},
    {FindingCode::logDirectoryNotRecorded, "log-directory-not-recorded",
     "log directory not recorded"},
    {FindingCode::logDiskFull, "log-disk-full", "no space left for the log"},
    {FindingCode::logFileRefused, "log-file-refused", "log file refused"},
    {FindingCode::adapterDumpFailed, "adapter-dump-failed", "adapter configuration not dumped"},
    {FindingCode::noAdapter, "no-adapter", "no adapter besides loopback"},
    {FindingCode::noIpv4Address, "no-ipv4-address", "no IPv4 address"},
    {FindingCode::noDefaultGateway, "no-default-gateway", "no default gateway"},
    {FindingCode::firewallOn, "firewall-on", "firewall on"},
    {FindingCode::firewallUnreadable, "firewall-unreadable", "firewall state unreadable"},
    {FindingCode::portInUse, "port-in-use", "port in use"},
    {FindingCode::datagramsLost, "datagrams-lost", "datagrams lost on loopback"},
    {FindingCode::echoBlocked, "echo-blocked", "ICMP echo blocked"},
    {FindingCode::noEchoReply, "no-echo-reply", "no echo reply"},
    {FindingCode::echoRejected, "echo-rejected", "ICMP echo rejected"},
    {FindingCode::hostUnresolved, "host-unresolved", "host name not resolved"},
    {FindingCode::socketsNotStarted, "sockets-not-started", "sockets library not started"},
    {FindingCode::stepFailed, "step-failed", "step failed"},
    {FindingCode::peerUnreachable, "peer-unreachable", "peer unreachable", true},
    {FindingCode::peerInboundBlocked, "peer-inbound-blocked", "inbound UDP blocked", true},
    {FindingCode::peerNoUdp, "peer-no-udp", "no UDP to the peer", true},
    {FindingCode::peerDatagramsLost, "peer-datagrams-lost", "datagrams lost to the peer", true},
    {FindingCode::peerEchoBlocked, "peer-echo-blocked", "ICMP echo to the peer blocked", true},
    {FindingCode::peerWrongAnswer, "peer-wrong-answer", "wrong answer from the peer", true},
};

// Accepts null, so the result of stepOf() can be passed straight in, and a step absent from the
// report counts as not failed. When this returns true the pointer may be dereferenced.
bool failed(const StepReport* step) { return step && step->status == StepStatus::failed; }

bool isLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "localhost";
}

// Builds a finding about this machine: the title comes from the table, and the last field, the
// peer, stays empty. findings() compares that field, so such a finding can account only for steps
// that have no peer. `steps` names the steps the finding explains, which keeps them from being
// reported again as step-failed.
Finding finding(FindingCode code, std::string seen, const explain::Cause& cause,
                std::vector<StepId> steps) {
    return {code,
            kFindingKinds[static_cast<size_t>(code)].title,
            std::move(seen),
            cause.cause,
            cause.action,
            std::move(steps),
            {}};
}

// What more than one family of findings asks, worked out once.
struct Facts {
    // Held by reference, so a Facts must not outlive the report it was made from; findings() keeps
    // both within one call.
    const Report& report;
    bool firewallOn = false;  // the library reports the firewall on
    bool portTaken = false;   // the port probe found the port taken
};

Facts factsOf(const Report& report) {
    Facts facts{report};
    const StepReport* firewall = stepOf(report, StepId::firewallState);
    // A step that is absent, or that did not learn the state, leaves this false: the firewall is
    // mentioned as a possible cause only when the library said it is on.
    facts.firewallOn = firewall && firewall->firewallEnabled.value_or(false);
    const StepReport* probe = stepOf(report, StepId::portProbe);
    // `called` is tested first because the result of a step whose call was not made is no answer
    // from the library.
    facts.portTaken = probe && probe->called && probe->result == QVRX_PORT_NOT_BINDABLE;
    return facts;
}

// A cause the firewall may have a part in.
explain::Cause withFirewall(explain::Cause cause, const Facts& facts) {
    // Adds a hint to the cause and leaves the action as it is. The finding is reported either way,
    // since the firewall being on does not prove that it blocked anything.
    if (facts.firewallOn) cause.cause += " (the firewall is on)";
    return cause;
}

// The steps that write in the log directory and failed; `used` tells
// whether any such step ran at all.
std::vector<StepId> failedInLogDirectory(const Report& report, bool* used) {
    // `used` is set by a step that succeeded as well as by one that failed, so a caller can tell
    // "nothing failed" from "nothing tried to write"; the returned list is empty in both cases.
    std::vector<StepId> explained;
    *used = false;
    for (const StepReport& step : report.steps) {
        if (!definitionOf(step.id).writesInLogDirectory) continue;
        *used = true;
        if (failed(&step)) explained.push_back(step.id);
    }
    return explained;
}

// A full disk and a directory that takes no files are separate findings, and both may appear with
// the same list of steps. Each needs `used`: a problem with the directory does not matter to a run
// whose steps never wrote there. The list may be empty, when the problem was seen but no writing
// step failed.
void logDirectoryFindings(const Facts& facts, std::vector<Finding>* out) {
    const Settings& settings = facts.report.settings;
    bool used = false;
    std::vector<StepId> explained = failedInLogDirectory(facts.report, &used);
    if (!settings.logDiskProblem.empty() && used)
        out->push_back(finding(FindingCode::logDiskFull,
                               settings.logDirectory + ": " + settings.logDiskProblem,
                               explain::logDiskFull(), explained));
    if (!settings.logDirectoryProblem.empty()) {
        if (used)
            out->push_back(finding(FindingCode::logDirectoryNotWritable,
                                   "no file may be created in " + settings.logDirectory + ": " +
                                       settings.logDirectoryProblem,
                                   explain::logDirectoryNotWritable(), explained));
    }
    const StepReport* init = stepOf(facts.report, StepId::initLog);
    // Only a log that was created can have a wrong record, so a failed creation is left to the
    // findings above or to step-failed.
    if (init && init->status == StepStatus::ok && !init->recordProblem.empty())
        out->push_back(
            finding(FindingCode::logDirectoryNotRecorded,
                    "the log was created in " + settings.logDirectory +
                        ", but the library's record does not name it: " + init->recordProblem,
                    explain::logDirectoryNotRecorded(), {init->id}));
}

// A log step that failed because KelvoranLog.txt is a file the library
// will not use: one finding for all of them.
void logFileFindings(const Facts& facts, std::vector<Finding>* out) {
    // The steps are picked by their `logRefused` text, not by their status. When several carry
    // one, the text of the last is shown and all of their ids are listed.
    std::vector<StepId> explained;
    std::string refused;
    for (const StepReport& step : facts.report.steps) {
        if (step.logRefused.empty()) continue;
        explained.push_back(step.id);
        refused = step.logRefused;
    }
    if (!explained.empty())
        out->push_back(
            finding(FindingCode::logFileRefused,
                    "KelvoranLog.txt in " + facts.report.settings.logDirectory + " " + refused,
                    explain::logFileRefused(), explained));
}

void adapterDumpFindings(const Facts& facts, std::vector<Finding>* out) {
    const StepReport* dump = stepOf(facts.report, StepId::dumpAdapterInfo);
    const Settings& settings = facts.report.settings;
    // The dump writes in the log directory too, so when the directory or its disk has a problem,
    // logDirectoryFindings() already lists the failed dump. A second finding would send the reader
    // after the wrong cause.
    if (failed(dump) && settings.logDirectoryProblem.empty() && settings.logDiskProblem.empty())
        out->push_back(finding(FindingCode::adapterDumpFailed,
                               explain::kConfigurationCommand + std::string(": ") + dump->meaning,
                               explain::dumpFailed(dump->result), {dump->id}));
}

void adapterFindings(const Facts& facts, std::vector<Finding>* out) {
    const StepReport* walk = stepOf(facts.report, StepId::adapterWalk);
    if (failed(walk)) {
        out->push_back(finding(FindingCode::noAdapter,
                               "the adapter walk's restart call listed no adapter",
                               explain::noAdapter(), {walk->id}));
        // Without any adapter, the address and gateway checks below would only repeat the same
        // trouble in other words.
        return;
    }
    // A walk whose answer was not as documented is not used for findings, since its data may not
    // mean what it seems to; that answer goes to the library check instead.
    if (!walk || walk->status != StepStatus::ok || walk->adapters.empty()) return;
    const Adapter& first = walk->adapters.front();
    const bool anyGateway =
        std::any_of(walk->adapters.begin(), walk->adapters.end(),
                    [](const Adapter& a) { return !a.gateway.empty() && a.gateway != "0.0.0.0"; });
    // Only the first adapter's IPv4 address is told: without it, and
    // without a gateway anywhere, no adapter is known to have one.
    if (first.restart && first.ipv4Address == "0.0.0.0" && !anyGateway)
        out->push_back(finding(FindingCode::noIpv4Address,
                               "the first adapter, \"" + first.description +
                                   "\", has no IPv4 address (0.0.0.0), and no adapter a "
                                   "gateway; the library tells only the first adapter's "
                                   "IPv4 address",
                               explain::noIpv4Address(), {walk->id}));
    if (!anyGateway)
        out->push_back(finding(FindingCode::noDefaultGateway,
                               "no adapter has a gateway (every one shows 0.0.0.0)",
                               explain::noDefaultGateway(), {walk->id}));
}

void firewallFindings(const Facts& facts, std::vector<Finding>* out) {
    // The step list is empty because a firewall that is on is a state, not a failed step. It still
    // counts as a finding, so a run whose steps were all ok does not end with the clean status.
    if (facts.firewallOn)
        out->push_back(finding(FindingCode::firewallOn, "the library reports the firewall on",
                               explain::firewallOn(), {}));
    const StepReport* firewall = stepOf(facts.report, StepId::firewallState);
    if (!failed(firewall)) return;
    // What the library printed is preferred to the step's meaning, with its trailing line ends
    // cut: "error 5\n" is quoted as "error 5". Text of line ends only gives empty quotes, because
    // npos + 1 is 0.
    const std::string& printed = firewall->printed;
    out->push_back(
        finding(FindingCode::firewallUnreadable,
                printed.empty() ? firewall->meaning
                                : "the library printed \"" +
                                      printed.substr(0, printed.find_last_not_of('\n') + 1) + "\"",
                explain::firewallUnreadable(firewall->platformCode.value_or(0)), {firewall->id}));
}

void portFindings(const Facts& facts, std::vector<Finding>* out) {
    if (!facts.portTaken) return;
    // Not null here, since `portTaken` is set only from this step. The finding also reads the
    // step's `port`, which the probe must have recorded.
    const StepReport* probe = stepOf(facts.report, StepId::portProbe);
    // The probe is listed first; failed datagram steps join it only under --port, because
    // otherwise each step takes a free port of its own and the taken one does not concern them.
    std::vector<StepId> explained{probe->id};
    // With --port the datagram steps use that port too.
    for (const StepId id : {StepId::sendMessage, StepId::receiveMessage})
        if (facts.report.settings.port && failed(stepOf(facts.report, id))) explained.push_back(id);
    out->push_back(finding(FindingCode::portInUse,
                           "UDP port " + std::to_string(*probe->port) + " is taken",
                           explain::portInUse(*probe->port), explained));
}

void datagramFindings(const Facts& facts, std::vector<Finding>* out) {
    // A port taken that the datagram steps used too explains their failures.
    if (facts.portTaken && facts.report.settings.port) return;
    // portFindings() has already claimed the failures when the early return above is taken, so the
    // two families never list the same datagram step.
    std::vector<StepId> lost;
    const StepReport* send = stepOf(facts.report, StepId::sendMessage);
    const StepReport* receive = stepOf(facts.report, StepId::receiveMessage);
    // A send that returned a negative number is no loss on the way, so it is not counted here and
    // ends up as step-failed unless another finding lists it. A send that returned 0 or more and
    // still failed is a datagram that did not arrive.
    if (failed(send) && send->called && send->result >= 0) lost.push_back(send->id);
    if (failed(receive) && receive->called) lost.push_back(receive->id);
    if (!lost.empty())
        out->push_back(finding(FindingCode::datagramsLost,
                               "a datagram between the library and the tool's peer on 127.0.0.1 "
                               "did not arrive",
                               withFirewall(explain::loopbackDatagramsLost(), facts), lost));
}

void echoFindings(const Facts& facts, std::vector<Finding>* out) {
    const StepReport* ping = stepOf(facts.report, StepId::ping);
    if (!failed(ping)) return;
    const std::string& host = facts.report.settings.pingHost;
    // A result without a case here adds nothing, and findings() then reports the failed ping as
    // step-failed, so no failure goes unmentioned.
    switch (ping->result) {
        case QVRX_PING_NO_ECHO_LIBRARY:
        case QVRX_PING_NO_ENTRY_POINTS:
        case QVRX_PING_NO_HANDLE:
            out->push_back(finding(FindingCode::echoBlocked,
                                   "no echo could be sent: " + ping->meaning,
                                   explain::echoUnavailable(ping->result), {ping->id}));
            break;
        case QVRX_PING_NO_REPLY:
            // The library gives one result for silence and for an early error; `echoRejected`
            // separates them. The advice differs: in one case something answered or the sending
            // failed, in the other nothing came within the 5 s.
            if (ping->echoRejected)
                out->push_back(
                    finding(FindingCode::echoRejected,
                            "the echo to " + host +
                                " failed well before its 5 s: an ICMP error came back, or the "
                                "request could not be sent",
                            withFirewall(explain::echoRejected(host, isLoopback(host)), facts),
                            {ping->id}));
            else
                out->push_back(finding(
                    FindingCode::noEchoReply, host + " sent no echo reply within 5 s",
                    withFirewall(explain::noEchoReply(isLoopback(host)), facts), {ping->id}));
            break;
        case QVRX_PING_UNRESOLVED:
            out->push_back(finding(FindingCode::hostUnresolved, host + " did not resolve",
                                   explain::hostUnresolved(), {ping->id}));
            break;
        case QVRX_PING_NO_SOCKETS:
            out->push_back(finding(FindingCode::socketsNotStarted, ping->meaning,
                                   explain::socketsNotStarted(), {ping->id}));
            break;
    }
}

// The families of findings about the machine, in the order the report
// lists them.
using FindingFamily = void (*)(const Facts& facts, std::vector<Finding>* out);
// Each family only appends, so this order is the order of the numbered findings in the report.
// Families avoid double reports by testing the facts themselves, not by looking at what earlier
// ones added.
constexpr FindingFamily kFamilies[] = {
    logDirectoryFindings, logFileFindings, adapterDumpFindings, adapterFindings,
    firewallFindings,     portFindings,    datagramFindings,    echoFindings,
};

}  // namespace

// Makes one entry per export of the library, called or not, then adds up the calls and problems of
// the steps. Several steps may use the same export, so its count can exceed 1; an entry left at 0
// is what the text report lists as not called.
std::vector<ExportCheck> libraryCheck(const Report& report) {
    std::vector<ExportCheck> checks;
// ULMAVEXA_EXPORTS applies this macro to each export in its list, so the table follows that list
// without a second one to maintain here. `#name` turns the export's name into the string that
// stepExport() is compared with.
#define QVRXDIAG_CHECK_EXPORT(ordinal, name) checks.push_back({#name, ordinal, 0, {}});
    ULMAVEXA_EXPORTS(QVRXDIAG_CHECK_EXPORT)
#undef QVRXDIAG_CHECK_EXPORT
    for (const StepReport& step : report.steps) {
        if (!step.called) continue;
        for (ExportCheck& check : checks) {
            if (check.exportName != stepExport(step.id)) continue;
            ++check.calls;
            // The step's name goes in front because the entry is per export: with several steps on
            // one export, the reader could not tell which of them had the problem.
            for (const std::string& problem : step.problems)
                check.problems.push_back(stepName(step.id) + std::string(": ") + problem);
        }
    }
    return checks;
}

bool libraryCheckPassed(const Report& report) {
    // Goes by the steps' status. A failed step does not fail the check, since a failure reported
    // as documented is a correct answer; it shows up among the findings instead. With no steps the
    // check passes.
    return std::none_of(report.steps.begin(), report.steps.end(), [](const StepReport& step) {
        return step.status == StepStatus::notAsDocumented;
    });
}

std::vector<Finding> findings(const Report& report) {
    std::vector<Finding> out;
    const Facts facts = factsOf(report);
    // The families and addPeerFindings() must run before the loop below, which treats every
    // failure not yet listed in `out` as unexplained.
    for (const FindingFamily family : kFamilies) family(facts, &out);
    addPeerFindings(report, &out);
    // A failure none of the findings explains is one of its own.
    for (const StepReport& step : report.steps) {
        if (step.status != StepStatus::failed) continue;
        // The peer is compared as well as the step, because the same step can run for several
        // peers: a finding about one peer must not hide the same step's failure with another.
        // `out` also holds the findings this loop adds, so a second failure of the same step and
        // peer gives no second step-failed.
        const bool explained = std::any_of(out.begin(), out.end(), [&](const Finding& f) {
            return f.peer == step.peer &&
                   std::find(f.steps.begin(), f.steps.end(), step.id) != f.steps.end();
        });
        if (!explained)
            out.push_back({FindingCode::stepFailed,
                           step.label + " failed",
                           step.meaning,
                           "not known to qvrxdiag",
                           "KelvoranLog.txt may tell more",
                           {step.id},
                           step.peer});
    }
    return out;
}

Verdicts verdictsOf(const Report& report) {
    return {libraryCheck(report), libraryCheckPassed(report), findings(report)};
}

const std::vector<FindingKind>& findingKinds() { return kFindingKinds; }

// Gives the short name, such as "port-in-use", by position in the table, so `code` must be a value
// that has a row there.
const char* findingName(FindingCode code) { return kFindingKinds[static_cast<size_t>(code)].id; }

// The texts only describe the statuses; exitStatus() makes the choice, and a change to its rules
// must be carried over here by hand. The usage status is listed although exitStatus() does not
// return it.
const std::vector<ExitStatusMeaning>& exitStatuses() {
    static const std::vector<ExitStatusMeaning> statuses = {
        {ExitStatus::clean, "every check passed, no findings"},
        {ExitStatus::findings,
         "findings about the machine, or a step failed or answered not as documented"},
        {ExitStatus::usage, "wrong arguments"},
        {ExitStatus::noLibrary,
         "the library could not be loaded or lacks exports; no step was run"},
        {ExitStatus::metricsUnwritten,
         "the run passed or had findings, but the --metrics or --report FILE could not be "
         "written"},
        {ExitStatus::outputUnwritten, "the report could not be written on standard output"},
        {ExitStatus::interrupted, "interrupted (Ctrl-C)"},
        {ExitStatus::terminated, "ended by SIGTERM"},
    };
    return statuses;
}

int exitStatus(const Report& report, const Verdicts& verdicts) {
    // An interrupted run says so already; a report that could not be read
    // says nothing else, and one without the library nothing more; a
    // metrics file that could not be written is news to any other.
    ExitStatus status = ExitStatus::findings;
    // The first condition that holds wins. An interrupted run whose report file could not be
    // written either still ends with the interrupted or terminated status.
    if (report.interrupted) {
        status = report.terminated ? ExitStatus::terminated : ExitStatus::interrupted;
    } else if (report.outputUnwritten) {
        status = ExitStatus::outputUnwritten;
    } else if (report.errorKind == ErrorKind::libraryNotLoadable ||
               report.errorKind == ErrorKind::exportsMissing) {
        status = ExitStatus::noLibrary;
    } else if (report.metricsUnwritten || report.reportUnwritten) {
        // This comes before the check for a clean run, so it replaces both the clean and the
        // findings status: a caller that needs the file learns that it is missing even when
        // everything passed.
        status = ExitStatus::metricsUnwritten;
    } else if (report.errorKind == ErrorKind::none &&
               std::all_of(report.steps.begin(), report.steps.end(),
                           [](const StepReport& step) { return step.status == StepStatus::ok; }) &&
               verdicts.findings.empty()) {
        // Reached only without an error, with all steps ok and no findings. The errorKind test
        // matters because all_of is true for an empty list, so a run that could not start might
        // otherwise count as clean. Everything else, such as all steps ok but the firewall on,
        // keeps the findings status set at the start.
        status = ExitStatus::clean;
    }
    return static_cast<int>(status);
}

}  // namespace qvrxdiag
