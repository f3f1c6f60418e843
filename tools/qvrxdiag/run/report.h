// qvrxdiag's report: what each step returned, what the run found about the
// library and about the machine; text_report.h and json_report.h write it
// for a person or a script. Kept apart from the run so that tests can feed
// it any outcome and any bytes the platform's texts may hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvrxdiag {

// Every step of a run, in the order of a run (steps.h holds what each is).
enum class StepId {
    setLogLevel,
    initLog,
    writeLogStart,
    writeLogLibrary,
    seekLogToEnd,
    dumpAdapterInfo,
    adapterWalk,
    firewallState,
    portProbe,
    sendMessage,
    receiveMessage,
    ping,
    writeLogEnd,
    closeLog,
    // For each peer, after the machine's steps, round by round.
    peerSend,
    peerReceive,
    peerReplyCheck,
    peerPing
};

enum class StepStatus {
    ok,              // the call did its work
    failed,          // it returned its documented failure: the machine's doing
    notAsDocumented  // its answer is not what the library documents
};

// One adapter as the walk delivered it. A restart call delivers the first
// adapter's IPv4 address and description, a stepping call the adapter's name
// and a number made of the first four bytes of its hardware address; both
// deliver the first gateway and the DHCP value.
struct Adapter {
    bool restart = true;
    std::string ipv4Address;               // restart
    std::string description;               // restart
    std::string name;                      // stepping
    std::string addressText;               // stepping: the number's text as delivered
    std::optional<int32_t> addressNumber;  // stepping: that text read, if it is a number
    std::string gateway;
    int32_t dhcp = 0;
};

struct StepReport {
    StepId id = StepId::setLogLevel;  // its name and export: stepName(), stepExport()
    std::string label;                // "echo 127.0.0.1"
    std::string bound;                // how long it may block, "up to 5 s"; empty when it does not
    bool called = true;               // false when the tool could not set the call up
    int32_t result = 0;               // the export's result, when called
    StepStatus status = StepStatus::ok;
    std::chrono::nanoseconds duration{0};  // the step's wall time, set by the run
    std::string meaning;
    std::vector<std::string> problems;  // how the answer departs from the documented one
    std::string printed;  // what the library or the command it ran printed during the call
    // Facts some steps give, typed for JSON.
    std::optional<int32_t> port;
    std::optional<int32_t> bytes;
    std::optional<std::string> host;
    std::optional<uint32_t> roundTripMs;
    bool echoRejected = false;  // code 7 well before the echo's wait ended
    std::string recordProblem;  // init-log: why the record does not name the log's directory
    std::string logRefused;     // a log step: what KelvoranLog.txt is, which the library refuses
    std::optional<bool> firewallEnabled;
    std::optional<uint32_t> platformCode;  // the code the library printed on a failure
    std::vector<Adapter> adapters;
    bool adapterWalk = false;  // `adapters` is this step's
    // The peer steps': the peer "10.77.0.2:47000", the round, and what came back.
    bool wrongAnswer = false;      // something came that is no answer of this version
    bool portUnreachable = false;  // the tool's own socket saw an ICMP port unreachable
    uint32_t round = 0;
    std::string peer;
    std::optional<double> peerRoundTripMs;  // the tool's own measure, less the hold
    std::optional<int32_t> holdMs;          // the hold the answer stated
};

// Every finding a run can make (findingName() gives its fixed id).
enum class FindingCode {
    logDirectoryNotWritable,
    logDirectoryNotRecorded,
    logDiskFull,
    logFileRefused,
    adapterDumpFailed,
    noAdapter,
    noIpv4Address,
    noDefaultGateway,
    firewallOn,
    firewallUnreadable,
    portInUse,
    datagramsLost,
    echoBlocked,
    noEchoReply,
    echoRejected,
    hostUnresolved,
    socketsNotStarted,
    stepFailed,
    // About the path to one peer; each names its peer.
    peerUnreachable,
    peerInboundBlocked,
    peerNoUdp,
    peerDatagramsLost,
    peerEchoBlocked,
    peerWrongAnswer
};

struct FindingKind {
    FindingCode code;
    const char* id;        // "no-default-gateway": fixed, for scripts
    const char* title;     // "no default gateway"; a failed step's own says which step
    bool perPeer = false;  // said of one peer: qvrxdiag_peer_finding, not qvrxdiag_finding
};
// Every finding code with its id and title, in the order above.
const std::vector<FindingKind>& findingKinds();
const char* findingName(FindingCode code);

// About the machine: what was seen, its likely cause, what to do.
struct Finding {
    FindingCode code = FindingCode::stepFailed;
    std::string title;          // "no default gateway"
    std::string seen;           // what the run saw
    std::string cause;          // its likely cause
    std::string action;         // what to do; empty where nothing is known
    std::vector<StepId> steps;  // the steps it explains
    std::string peer;           // the peer's "ADDR:PORT" for a peer finding, else empty
};

// About the library: how one export answered over the steps that called it.
struct ExportCheck {
    std::string exportName;
    int ordinal = 0;
    int calls = 0;
    std::vector<std::string> problems;  // "step: problem"
};

struct LibraryFile {
    std::string requested;  // as given to the loader
    std::string path;       // the file loaded, a full path; empty when none
    std::string file;       // the same with links resolved
    std::string version;    // empty when the file tells none
    std::string versionSource;
};

struct Settings {
    std::string logDirectory;
    std::string logDirectoryProblem;  // why no file may be created there; empty when one may
    std::string logDiskProblem;       // its device is full: what was seen; empty when not
    std::string pingHost;
    std::optional<int32_t> port;     // --port
    std::vector<StepId> left;        // steps left out by --only or --skip
    std::vector<std::string> peers;  // --peer and --peers, "ADDR:PORT"
    uint32_t rounds = 3;             // --rounds
};

enum class ErrorKind { none, libraryNotLoadable, exportsMissing, socketsNotStarted };

struct Report {
    std::string toolVersion;
    std::string target;  // "native", "win32", "win64"
    LibraryFile library;
    Settings settings;
    ErrorKind errorKind = ErrorKind::none;
    std::string error;                        // why the run stopped before its first step
    std::string searched;                     // where the loader looked, for a load error
    std::vector<std::string> missingExports;  // for exportsMissing
    std::vector<StepReport> steps;
    bool interrupted = false;
    bool terminated = false;        // the interruption was SIGTERM, not Ctrl-C
    std::string interruptedDuring;  // the step in progress at Ctrl-C, if any
    std::vector<StepId> notRun;     // steps the interruption left out
    bool metricsUnwritten = false;  // --metrics FILE could not be written
    bool reportUnwritten = false;   // --report FILE could not be written
    bool outputUnwritten = false;   // a write on standard output failed
};

// The verdicts (verdicts.cpp): whether the library answered as it
// documents, export by export, and what the run found about the machine.
std::vector<ExportCheck> libraryCheck(const Report& report);
bool libraryCheckPassed(const Report& report);
std::vector<Finding> findings(const Report& report);

// The verdicts of a run, worked out once when its steps are done and handed
// to every writer: the text, the JSON, the metrics and the exit status.
struct Verdicts {
    std::vector<ExportCheck> exports;
    bool libraryCheckPassed = true;
    std::vector<Finding> findings;
};
Verdicts verdictsOf(const Report& report);

// qvrxdiag's exit statuses, each once: --help and the docs' tables list them.
enum class ExitStatus {
    clean = 0,
    findings = 1,
    usage = 2,
    noLibrary = 3,
    metricsUnwritten = 4,
    outputUnwritten = 5,  // the run's: standard output could not be written
    cannotListen = 5,     // qvrxdiag peer's own: its --listen address cannot be had
    interrupted = 130,
    terminated = 143
};
struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;
};
const std::vector<ExitStatusMeaning>& exitStatuses();
int exitStatus(const Report& report, const Verdicts& verdicts);

// "02-11-22-33": the four bytes of a stepping call's number, in the order
// they have in the hardware address (the number is read little-endian).
std::string hardwareBytes(int32_t number);

// The steps a run meant to run (those it ran and those an interruption
// left out), and how many of those it ran ended with `status`.
size_t stepsPlanned(const Report& report);
size_t stepsWith(const Report& report, StepStatus status);
// The report of the step `id`, or null when it did not run.
const StepReport* stepOf(const Report& report, StepId id);

}  // namespace qvrxdiag
