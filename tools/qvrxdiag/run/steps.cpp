#include "steps.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "explain.h"
#include "peer_steps.h"
#include "plain_udp.h"
#include "ulmavexa.h"

namespace qvrxdiag {
namespace {

// Hosts keep entries of level 2 and above, and write their own at level 2.
constexpr int32_t kLogLevel = 2;
constexpr int32_t kEntryLevel = 2;
constexpr char kModuleName[] = "qvrxdiag";
constexpr char kModuleVersion[] = QVRXDIAG_VERSION;

constexpr char kDatagram[] = "qvrxdiag datagram";
constexpr int32_t kDatagramSize = sizeof kDatagram - 1;
constexpr int32_t kReceiveTimeout = 5;  // seconds
constexpr int kPeerWaitMs = 2000;
constexpr uint32_t kEchoFailedRoundTrip = 255;
// The echo waits 5 s for its reply; a failure well before then did not wait.
constexpr long long kEchoRejectedBeforeMs = 4500;

// The answer departs from the documented one; the meaning stays what the
// step makes of the answer, if it made anything of it.
void undocumented(StepReport* step, const std::string& problem) {
    step->status = StepStatus::notAsDocumented;
    step->problems.push_back(problem);
    if (step->meaning.empty()) step->meaning = "not as documented: " + problem;
}

// The result of a family whose only results are `okValue` and `failedValue`.
void twoResults(StepReport* step, int32_t result, int32_t okValue, int32_t failedValue,
                const char* okMeaning, const char* failedMeaning) {
    step->result = result;
    if (result == okValue)
        succeed(step, okMeaning);
    else if (result == failedValue)
        fail(step, failedMeaning);
    else
        undocumented(step, "returned " + std::to_string(result) + ", which " +
                               stepExport(step->id) + " never returns (" + std::to_string(okValue) +
                               " or " + std::to_string(failedValue) + ")");
}

// A log step that failed because KelvoranLog.txt is a file the library
// will not use says so.
void noteRefusedLog(const Host& host, StepReport* step) {
    if (step->status != StepStatus::failed || !host.refusedLogFile) return;
    step->logRefused = host.refusedLogFile();
    if (!step->logRefused.empty())
        step->meaning += ": KelvoranLog.txt " + step->logRefused + ", which the library refuses";
}

void writeEntry(const Host& host, StepReport* step, const std::string& message) {
    twoResults(step,
               host.api.QVRXWriteLog(kEntryLevel, message.c_str(), kModuleName, kModuleVersion),
               QVRX_LOG_OK, QVRX_LOG_FAILED, "entry written", "entry not written");
    noteRefusedLog(host, step);
}

// Runs `call` with the process's standard output and standard error going
// into temporary files, and returns what was printed: the library prints on
// the host's stdout, and a command it runs may print on stderr.
template <typename Call>
std::string captureOutput(Call call) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int savedOut = capture ? dup(fileno(stdout)) : -1;
    const int savedError = capture ? dup(fileno(stderr)) : -1;
    if (savedOut < 0 || savedError < 0 || dup2(fileno(capture), fileno(stdout)) < 0 ||
        dup2(fileno(capture), fileno(stderr)) < 0) {
        if (savedOut >= 0) {
            dup2(savedOut, fileno(stdout));
            close(savedOut);
        }
        if (savedError >= 0) {
            dup2(savedError, fileno(stderr));
            close(savedError);
        }
        if (capture) std::fclose(capture);
        call();
        return "";
    }
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, fileno(stdout));
    dup2(savedError, fileno(stderr));
    close(savedOut);
    close(savedError);
    std::string printed;
    std::rewind(capture);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        printed.append(buffer, n);
    std::fclose(capture);
    // A Windows console's line ends, as the text report writes its own.
    for (size_t at; (at = printed.find("\r\n")) != std::string::npos;) printed.erase(at, 1);
    return printed;
}

// --- the log ---

void setLogLevel(const Host& host, StepReport* step) {
    step->result = host.api.QVRXSetLogLevel(kLogLevel);
    if (step->result == QVRX_LOG_OK)
        succeed(step, "entries of level 2 and above are kept");
    else
        undocumented(step,
                     "returned " + std::to_string(step->result) + ": QVRXSetLogLevel never fails");
}

// The library ignores a record it cannot write, so its result does not
// tell whether a later QVRXInitLog will find this log: the record does.
void checkLogRecord(const Host& host, StepReport* step) {
    if (!host.readLogRecord) return;
    std::string problem;
    const std::optional<std::string> recorded = host.readLogRecord(&problem);
    if (recorded && *recorded == host.logDirectory) {
        step->meaning = "log created, its directory recorded";
        return;
    }
    if (recorded)
        problem = recorded->empty() ? "the record is empty (the directory did not fit into it)"
                                    : "the record names " + *recorded;
    step->recordProblem = problem;
    step->meaning = "log created, but its directory is not recorded: " + problem;
}

void initLog(const Host& host, StepReport* step) {
    twoResults(step, host.api.QVRXInitLog(), QVRX_LOG_OK, QVRX_LOG_FAILED, "log created",
               "the log could not be created or its directory not recorded");
    if (step->status == StepStatus::ok) checkLogRecord(host, step);
    noteRefusedLog(host, step);
}

void writeFirstEntry(const Host& host, StepReport* step) {
    writeEntry(host, step, "diagnostic run started");
}

void writeLibraryEntry(const Host& host, StepReport* step) {
    writeEntry(host, step, "library: " + host.library);
}

void writeLastEntry(const Host& host, StepReport* step) {
    writeEntry(host, step,
               host.interrupted ? "diagnostic run interrupted" : "diagnostic run finished");
}

void seekLogToEnd(const Host& host, StepReport* step) {
    twoResults(step, host.api.QVRXSeekLogFileToEnd(), QVRX_LOG_OK, QVRX_LOG_FAILED,
               "log stream positioned at its end",
               "no log stream open, or it could not be positioned");
    noteRefusedLog(host, step);
}

void closeLog(const Host& host, StepReport* step) {
    twoResults(step, host.api.QVRXCloseLog(), QVRX_CLOSE_OK, QVRX_CLOSE_FAILED,
               "log closed, or none was open", "the log stream could not be closed");
}

// --- the adapter configuration dump ---

void dumpAdapterInfo(const Host& host, StepReport* step) {
    int32_t status = 0;
    step->printed = captureOutput([&] { status = host.api.QVRXDumpAdapterInfo(); });
    step->result = status;
    // The result does not tell whether the copy worked: no log, no copy.
    const std::string refused = host.refusedLogFile ? host.refusedLogFile() : "";
    if (status == QVRX_ADAPTER_DUMP_OK && !refused.empty())
        succeed(step, "the output of " + std::string(explain::kConfigurationCommand) +
                          " went into no log: KelvoranLog.txt " + refused +
                          ", which the library refuses");
    else if (status == QVRX_ADAPTER_DUMP_OK)
        succeed(step, "the output of " + std::string(explain::kConfigurationCommand) +
                          " was copied into the log");
    else
        fail(step, explain::dumpMeaning(status));
}

// --- the adapter walk ---

constexpr char kUntouched = '\x7f';
constexpr int32_t kUntouchedDhcp = -99;

struct Delivery {
    char address[16];
    char gateway[16];
    char label[260];
    int32_t dhcp;
    int32_t reserved;

    Delivery() {
        std::memset(address, kUntouched, sizeof address);
        std::memset(gateway, kUntouched, sizeof gateway);
        std::memset(label, kUntouched, sizeof label);
        dhcp = kUntouchedDhcp;
        reserved = 0;
    }
    bool untouched() const {
        const Delivery fresh;
        return std::memcmp(address, fresh.address, sizeof address) == 0 &&
               std::memcmp(gateway, fresh.gateway, sizeof gateway) == 0 &&
               std::memcmp(label, fresh.label, sizeof label) == 0 && dhcp == kUntouchedDhcp;
    }
};

// A text of the caller's buffer, or nothing when it has no terminator.
template <size_t Size>
std::optional<std::string> terminated(const char (&buffer)[Size]) {
    const void* end = std::memchr(buffer, '\0', Size);
    if (!end) return std::nullopt;
    return std::string(buffer, static_cast<const char*>(end));
}

// Reads one delivered record into `adapter`; what is not as documented goes
// into the step's problems.
void readDelivery(const Delivery& delivery, bool restart, size_t number, StepReport* step,
                  Adapter* adapter) {
    const std::string which = "adapter " + std::to_string(number) + ": ";
    const auto address = terminated(delivery.address);
    const auto gateway = terminated(delivery.gateway);
    const auto label = terminated(delivery.label);
    if (!address || !gateway || !label) {
        undocumented(step, which + "a text without its terminator in the buffer");
        return;
    }
    adapter->restart = restart;
    adapter->gateway = *gateway;
    adapter->dhcp = delivery.dhcp;
    if (!isDottedIPv4(*gateway)) undocumented(step, which + "the gateway is no IPv4 address");
    if (delivery.dhcp != 0 && delivery.dhcp != 1)
        undocumented(step, which + "the DHCP value is " + std::to_string(delivery.dhcp) +
                               ", neither 0 nor 1");
    if (restart) {
        adapter->ipv4Address = *address;
        adapter->description = *label;
        if (!isDottedIPv4(*address))
            undocumented(step, which + "the restart call's address is no IPv4 address");
    } else {
        adapter->name = *label;
        adapter->addressText = *address;
        adapter->addressNumber = decimalInt32(*address);
        if (!adapter->addressNumber)
            undocumented(step, which + "a stepping call's address text is no 32-bit number");
    }
}

// A restart call, then stepping calls of 1 until the list ends: every adapter once.
void walkAdapters(const Host& host, StepReport* step) {
    constexpr size_t kMostAdapters = 1000;  // a bound, should a list never end
    step->adapterWalk = true;
    bool ended = false;
    for (int32_t stepSize = 0; !ended && step->adapters.size() < kMostAdapters; stepSize = 1) {
        Delivery delivery;
        const int32_t result =
            host.api.QVRXGetAdapterInfo(stepSize, delivery.address, delivery.gateway,
                                        &delivery.reserved, delivery.label, &delivery.dhcp);
        if (stepSize == 0) step->result = result;
        if (result != QVRX_ADAPTER_OK && result != QVRX_ADAPTER_FAILED) {
            undocumented(step, "returned " + std::to_string(result) + ", neither 0 nor -1");
            return;
        }
        if (result == QVRX_ADAPTER_FAILED) {
            if (!delivery.untouched())
                undocumented(step, "a call that delivered nothing changed its outputs");
            ended = true;
            continue;
        }
        if (delivery.reserved != 0) undocumented(step, "the reserved argument was written");
        Adapter adapter;
        readDelivery(delivery, stepSize == 0, step->adapters.size() + 1, step, &adapter);
        step->adapters.push_back(adapter);
    }
    if (!ended) undocumented(step, "the list did not end after 1000 adapters");
    const bool clean = step->status == StepStatus::ok;
    if (step->result == QVRX_ADAPTER_FAILED) {
        if (clean) step->status = StepStatus::failed;
        step->meaning = "no adapter listed";
        return;
    }
    const size_t count = step->adapters.size();
    step->meaning = std::to_string(count) + (count == 1 ? " adapter" : " adapters");
}

// --- the firewall query ---

// The code in a line "... failed: 0x80070005", if the text has one.
std::optional<uint32_t> printedCode(const std::string& printed) {
    const size_t at = printed.find("failed: 0x");
    if (at == std::string::npos) return std::nullopt;
    unsigned long code = 0;
    if (std::sscanf(printed.c_str() + at, "failed: 0x%8lx", &code) != 1) return std::nullopt;
    return static_cast<uint32_t>(code);
}

void queryFirewall(const Host& host, StepReport* step) {
    int32_t result = QVRX_FIREWALL_FAILED;
    step->printed = captureOutput([&] { result = host.api.QVRXIsFirewallEnabled(); });
    step->result = result;
    const bool saysOn = step->printed.find("The firewall is on.") != std::string::npos;
    const bool saysOff = step->printed.find("The firewall is off.") != std::string::npos;
    if (result == QVRX_FIREWALL_ENABLED) {
        succeed(step, "the firewall is enabled");
        step->firewallEnabled = true;
        if (!saysOn) undocumented(step, "enabled, but the line \"The firewall is on.\" is missing");
    } else if (result == QVRX_FIREWALL_DISABLED) {
        succeed(step, "the firewall is disabled");
        step->firewallEnabled = false;
        if (!saysOff)
            undocumented(step, "disabled, but the line \"The firewall is off.\" is missing");
    } else if (result == QVRX_FIREWALL_FAILED) {
        step->platformCode = printedCode(step->printed);
        fail(step, "the firewall state could not be read");
        if (!step->platformCode) undocumented(step, "failed, but printed no failure code");
    } else {
        undocumented(step, "returned " + std::to_string(result) + ", none of 1, 0 and -1");
    }
}

// --- UDP and the port probe ---
// The datagram steps use the tool's own plain socket on loopback as the
// peer, so that only one library call runs at a time.

int32_t portFor(const Host& host) {
    return host.port ? *host.port : static_cast<int32_t>(plainudp::freePort());
}

void probePort(const Host& host, StepReport* step) {
    const int32_t port = portFor(host);
    if (port == 0) {
        step->called = false;
        fail(step, "the tool found no free port to probe");
        return;
    }
    step->port = port;
    step->result = host.api.QVRXGetLocalPortStatus(static_cast<uint32_t>(port));
    const std::string where = "UDP port " + std::to_string(port) + " on 127.0.0.1";
    if (step->result == QVRX_PORT_BINDABLE)
        succeed(step, where + " can be bound");
    else if (step->result == QVRX_PORT_NOT_BINDABLE)
        succeed(step, where + " is taken");
    else if (step->result == QVRX_PORT_FAILED)
        fail(step, "no socket could be created");
    else
        undocumented(step, "returned " + std::to_string(step->result) + ", none of 1, 0 and -1");
}

void sendDatagram(const Host& host, StepReport* step) {
    const plainudp::Socket peer =
        plainudp::open("127.0.0.1", static_cast<uint16_t>(host.port ? *host.port : 0));
    if (peer == plainudp::kNoSocket) {
        step->called = false;
        if (host.port) step->port = *host.port;
        fail(step, "the tool could not open its peer socket" +
                       (host.port ? " on port " + std::to_string(*host.port) : std::string()));
        return;
    }
    const int32_t port = plainudp::localPort(peer);
    step->port = port;
    step->result = host.api.QVRXSendMessage(kDatagram, "127.0.0.1", static_cast<uint32_t>(port), 0);
    std::string arrived;
    const bool received = step->result >= 0 && plainudp::receive(peer, &arrived, kPeerWaitMs);
    plainudp::close(peer);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (step->result == QVRX_UDP_FAILED) {
        fail(step, "the datagram could not be sent");
        return;
    }
    if (step->result != kDatagramSize) {
        undocumented(step, "returned " + std::to_string(step->result) + " for a datagram of " +
                               std::to_string(kDatagramSize) + " bytes");
        return;
    }
    step->bytes = step->result;
    if (!received) {
        fail(step, "sent to " + where + ", but the peer received nothing within 2 s");
        return;
    }
    if (arrived != kDatagram) {
        undocumented(step, "the peer received other bytes than were sent");
        return;
    }
    succeed(step, std::to_string(step->result) + " bytes sent to the peer at " + where);
}

void receiveDatagram(const Host& host, StepReport* step) {
    const int32_t port = portFor(host);
    if (port == 0) {
        step->called = false;
        fail(step, "the tool found no free port to receive on");
        return;
    }
    step->port = port;
    char buffer[64] = {};
    int32_t length = sizeof buffer;
    {
        // The library binds its socket during the call, so the peer keeps
        // sending until the call has returned.
        const plainudp::RepeatingSender peer(kDatagram, static_cast<uint16_t>(port), "127.0.0.1",
                                             std::chrono::milliseconds(10));
        step->result = host.api.QVRXReceiveMessage(0, static_cast<uint32_t>(port), kReceiveTimeout,
                                                   buffer, &length);
    }
    const std::string where = "port " + std::to_string(port);
    // A failed receive leaves the length as it was when the port could not
    // be bound, and sets it to 0 when nothing came in time.
    if (step->result == QVRX_UDP_FAILED && length == static_cast<int32_t>(sizeof buffer)) {
        fail(step, "no socket, or " + where + " could not be bound");
        return;
    }
    if (step->result == QVRX_UDP_FAILED) {
        fail(step, "no datagram received on " + where + " within " +
                       std::to_string(kReceiveTimeout) + " s");
        if (length != 0)
            undocumented(step, "failed with the length set to " + std::to_string(length));
        return;
    }
    if (step->result < 0 || step->result > static_cast<int32_t>(sizeof buffer) ||
        std::string(buffer, static_cast<size_t>(step->result)) != kDatagram) {
        undocumented(step, "returned " + std::to_string(step->result) +
                               ", which is not the peer's datagram of " +
                               std::to_string(kDatagramSize) + " bytes");
        return;
    }
    step->bytes = step->result;
    succeed(step, std::to_string(step->result) + " bytes received from the peer on " + where);
}

// --- the ICMP echo ---

void pingHost(const Host& host, StepReport* step) {
    // Code 255 leaves the round trip as it was: a value no measurement gives.
    constexpr uint32_t kUnwritten = 0xFEEDFACE;
    uint32_t roundTrip = kUnwritten;
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = host.api.QVRXPing(host.pingHost.c_str(), &roundTrip);
    const auto callMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    const std::string& name = host.pingHost;
    step->result = code;
    step->host = name;
    switch (code) {
        case QVRX_PING_OK:
            step->roundTripMs = roundTrip;
            succeed(step, "echo reply from " + name + " in " + std::to_string(roundTrip) + " ms");
            return;
        case QVRX_PING_UNRESOLVED:
            fail(step, name + " did not resolve");
            break;
        case QVRX_PING_NO_BUFFER:
            fail(step, "no reply buffer could be allocated");
            break;
        case QVRX_PING_NO_ECHO_LIBRARY:
        case QVRX_PING_NO_ENTRY_POINTS:
        case QVRX_PING_NO_HANDLE:
            fail(step, explain::pingMeaning(code));
            break;
        case QVRX_PING_NO_REPLY:
            // One code for both: the call's time tells an answer that was an
            // error (or a request that could not go out) from no answer.
            step->echoRejected = callMs < kEchoRejectedBeforeMs;
            if (!step->echoRejected) {
                fail(step, "no echo reply within 5 s");
                break;
            }
            {
                // The library tells no status; an echo of the tool's own may.
                const std::string status = host.echoErrorStatus && isDottedIPv4(name)
                                               ? host.echoErrorStatus(name)
                                               : std::string();
                fail(step, "an ICMP error came back, or the request could not be sent, after " +
                               std::to_string(callMs) + " ms" +
                               (status.empty() ? "" : " (" + status + ")"));
            }
            break;
        case QVRX_PING_NO_SOCKETS:
            fail(step, "the sockets library did not start");
            if (roundTrip != kUnwritten)
                undocumented(step, "the round trip was written after code 255");
            return;
        default:
            undocumented(step,
                         "returned " + std::to_string(code) + ", which QVRXPing never returns");
            return;
    }
    if (roundTrip != kEchoFailedRoundTrip)
        undocumented(step, "the round trip is " + std::to_string(roundTrip) + " after code " +
                               std::to_string(code) + ", not 255");
}

// The echo of the peer's address.
void peerPing(const Host& host, StepReport* step) {
    Host toPeer = host;
    toPeer.pingHost = plainudp::dotted(host.peerRound->peer.address);
    pingHost(toPeer, step);
}

// In the order of StepId.
const std::vector<StepDefinition> kStepDefinitions = {
    {StepId::setLogLevel, "set-log-level", "QVRXSetLogLevel", "set the log level to 2", "",
     "set the log level to 2", false, false, setLogLevel},
    {StepId::initLog, "init-log", "QVRXInitLog", "create the log KelvoranLog.txt", "",
     "create the log", true, false, initLog},
    {StepId::writeLogStart, "write-log-start", "QVRXWriteLog", "write the first entry", "",
     "write the first entry", true, false, writeFirstEntry},
    {StepId::writeLogLibrary, "write-log-library", "QVRXWriteLog", "write the library entry", "",
     "write the library entry", true, false, writeLibraryEntry},
    {StepId::seekLogToEnd, "seek-log-to-end", "QVRXSeekLogFileToEnd", "seek the log to its end", "",
     "seek the log to its end", true, false, seekLogToEnd},
    {StepId::dumpAdapterInfo, "dump-adapter-info", "QVRXDumpAdapterInfo",
     "dump the adapter configuration", "waits for", "dump the adapter configuration into the log",
     true, false, dumpAdapterInfo},
    {StepId::adapterWalk, "adapter-walk", "QVRXGetAdapterInfo", "walk the adapters", "",
     "walk the adapters", false, false, walkAdapters},
    {StepId::firewallState, "firewall-state", "QVRXIsFirewallEnabled", "query the firewall", "",
     "query the firewall", false, false, queryFirewall},
    {StepId::portProbe, "port-probe", "QVRXGetLocalPortStatus", "probe a free UDP port", "",
     "probe a UDP port", false, false, probePort},
    {StepId::sendMessage, "send-message", "QVRXSendMessage", "send a datagram to the peer",
     "up to 2 s for the peer", "send a datagram to the tool's peer", false, false, sendDatagram},
    {StepId::receiveMessage, "receive-message", "QVRXReceiveMessage",
     "receive a datagram from the peer", "up to 6 s", "receive a datagram from the tool's peer",
     false, false, receiveDatagram},
    {StepId::ping, "ping", "QVRXPing", "echo", "up to 5 s", "send one ICMP echo to the host", false,
     false, pingHost},
    {StepId::writeLogEnd, "write-log-end", "QVRXWriteLog", "write the last entry", "",
     "write the last entry", true, true, writeLastEntry},
    {StepId::closeLog, "close-log", "QVRXCloseLog", "close the log", "", "close the log", true,
     true, closeLog},
    {StepId::peerSend, "peer-send", "QVRXSendMessage", "send a request to", "",
     "send a request to each --peer", false, false, peerSend},
    {StepId::peerReceive, "peer-receive", "QVRXReceiveMessage", "receive the answer from",
     "up to 2 s", "receive the peer's answer on the port the request named", false, false,
     peerReceive},
    {StepId::peerReplyCheck, "peer-reply-check", "", "the tool's own reply check with", "up to 1 s",
     "the tool's own: send from its own socket, wait for the reply", false, false, peerReplyCheck},
    {StepId::peerPing, "peer-ping", "QVRXPing", "echo the peer", "up to 5 s",
     "send one ICMP echo to the peer's address", false, false, peerPing},
};

}  // namespace

const std::vector<StepDefinition>& stepDefinitions() { return kStepDefinitions; }

const StepDefinition& definitionOf(StepId id) { return kStepDefinitions[static_cast<size_t>(id)]; }

const char* stepName(StepId id) { return definitionOf(id).name; }

const char* stepExport(StepId id) { return definitionOf(id).exportName; }

std::optional<StepId> stepNamed(const std::string& name) {
    for (const StepDefinition& definition : kStepDefinitions)
        if (name == definition.name) return definition.id;
    return std::nullopt;
}

StepReport planStep(StepId id, const Host& host) {
    const StepDefinition& definition = definitionOf(id);
    StepReport step;
    step.id = id;
    step.label = definition.label;
    step.bound = definition.bound;
    // The labels and bounds that name the host's settings or the target's command.
    if (id == StepId::dumpAdapterInfo)
        step.bound += std::string(" ") + explain::kConfigurationCommand;
    if (id == StepId::ping) {
        step.label += " " + host.pingHost;
        if (!isDottedIPv4(host.pingHost)) step.bound = "its name resolved, then " + step.bound;
    }
    if (id == StepId::portProbe && host.port)
        step.label = "probe UDP port " + std::to_string(*host.port);
    if (host.peerRound && definition.id >= StepId::peerSend) {
        const PeerRound& round = *host.peerRound;
        step.peer = peer::endpointText(round.peer);
        step.round = round.round;
        step.label += " " + step.peer + ", round " + std::to_string(round.round);
    }
    return step;
}

void runStep(const Host& host, StepReport* step) {
    const auto start = std::chrono::steady_clock::now();
    definitionOf(step->id).run(host, step);
    step->duration = std::chrono::steady_clock::now() - start;
}

bool isDottedIPv4(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        const size_t end = text.find('.', at);
        const std::string part = text.substr(at, end == std::string::npos ? end : end - at);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255)
            return false;
        ++parts;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return parts == 4 && std::count(text.begin(), text.end(), '.') == 3;
}

std::optional<int32_t> decimalInt32(const std::string& text) {
    const size_t digits = text.size() - (text.rfind('-', 0) == 0 ? 1 : 0);
    if (digits == 0 || digits > 10 ||
        text.find_first_not_of("0123456789", text.size() - digits) != std::string::npos)
        return std::nullopt;
    const long long value = std::stoll(text);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace qvrxdiag
