// qvrxdiag: loads the library by file name, as a host does, runs the usual
// host sequence against it and reports what each call returned.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "plain_udp.h"
#include "report.h"
#include "ulmavexa.h"

namespace {

using qvrxdiag::Outcome;

constexpr int kExitOk = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitNoLibrary = 2;  // also bad arguments

// Hosts keep entries of level 2 and above, and write their own at level 2.
constexpr int32_t kLogLevel = 2;
constexpr int32_t kEntryLevel = 2;
constexpr char kModuleName[] = "qvrxdiag";
constexpr char kModuleVersion[] = QVRXDIAG_VERSION;

struct Host {
    std::string library;
    loader::Exports api;
    std::string pingHost = "127.0.0.1";
};

// One call of the run. Later families are added as more rows of kSteps.
struct Step {
    const char* name;   // in --json
    const char* label;  // in the text report
    Outcome (*run)(const Host& host);
};

// The family's two documented results; anything else is reported as such
// but, not being the failure value, does not fail the step.
Outcome classify(int32_t result, int32_t okValue, int32_t failedValue, const char* okMeaning,
                 const char* failedMeaning) {
    if (result == okValue) return {result, true, okMeaning, ""};
    if (result == failedValue) return {result, false, failedMeaning, ""};
    return {result, true, "unexpected result for this call", ""};
}

Outcome writeEntry(const Host& host, const std::string& message) {
    return classify(
        host.api.QVRXWriteLog(kEntryLevel, message.c_str(), kModuleName, kModuleVersion),
        QVRX_LOG_OK, QVRX_LOG_FAILED, "entry written", "entry could not be written");
}

// --- UDP, port probe and ICMP echo ---
// The datagram steps use the tool's own plain socket on loopback as the
// peer, so that only one library call runs at a time.

constexpr char kDatagram[] = "qvrxdiag datagram";
constexpr int32_t kReceiveTimeout = 5;  // seconds

Outcome probePort(const Host& host) {
    const uint16_t port = plainudp::freePort();
    if (port == 0) return {-1, false, "the tool could not find a free port to probe"};
    const int32_t result = host.api.QVRXGetLocalPortStatus(port);
    const std::string where = "UDP port " + std::to_string(port) + " on 127.0.0.1";
    if (result == QVRX_PORT_BINDABLE) return {result, true, where + " can be bound"};
    if (result == QVRX_PORT_NOT_BINDABLE) return {result, true, where + " is taken"};
    if (result == QVRX_PORT_FAILED) return {result, false, "no socket could be created"};
    return {result, true, "unexpected result for this call"};
}

Outcome sendDatagram(const Host& host) {
    const plainudp::Socket peer = plainudp::open("127.0.0.1", 0);
    if (peer == plainudp::kNoSocket) return {-1, false, "the tool could not open its peer socket"};
    const uint16_t port = plainudp::localPort(peer);
    const int32_t result = host.api.QVRXSendMessage(kDatagram, "127.0.0.1", port, 0);
    std::string arrived;
    const bool received = result >= 0 && plainudp::receive(peer, &arrived, 2000);
    plainudp::close(peer);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (result == QVRX_UDP_FAILED) return {result, false, "the datagram could not be sent"};
    if (!received) return {result, false, "sent to " + where + ", but the peer received nothing"};
    if (arrived != kDatagram) return {result, false, "the peer received other bytes"};
    return {result, true, std::to_string(result) + " bytes sent to the peer at " + where};
}

Outcome receiveDatagram(const Host& host) {
    const uint16_t port = plainudp::freePort();
    if (port == 0) return {-1, false, "the tool could not find a free port to receive on"};
    char buffer[64] = {};
    int32_t length = sizeof buffer;
    int32_t result = 0;
    {
        // The library binds its socket during the call, so the peer keeps
        // sending until the call has returned.
        const plainudp::RepeatingSender peer(kDatagram, port, "127.0.0.1",
                                             std::chrono::milliseconds(10));
        result = host.api.QVRXReceiveMessage(0, port, kReceiveTimeout, buffer, &length);
    }
    const std::string where = "port " + std::to_string(port);
    if (result == QVRX_UDP_FAILED)
        return {result, false,
                "no datagram received on " + where + " within " + std::to_string(kReceiveTimeout) +
                    " s"};
    if (std::string(buffer, static_cast<size_t>(result)) != kDatagram)
        return {result, false, "other bytes received on " + where};
    return {result, true, std::to_string(result) + " bytes received from the peer on " + where};
}

Outcome pingHost(const Host& host) {
    uint32_t roundTrip = 0;
    const int32_t code = host.api.QVRXPing(host.pingHost.c_str(), &roundTrip);
    const std::string& name = host.pingHost;
    switch (code) {
        case QVRX_PING_OK:
            return {code, true,
                    "echo reply from " + name + " in " + std::to_string(roundTrip) + " ms"};
        case QVRX_PING_NO_ECHO_LIBRARY:
            return {code, false, "the echo library could not be loaded"};
        case QVRX_PING_UNRESOLVED:
            return {code, false, "the host " + name + " did not resolve"};
        case QVRX_PING_NO_ENTRY_POINTS:
            return {code, false, "the echo library lacks an entry point"};
        case QVRX_PING_NO_HANDLE:
            return {code, false, "no echo handle could be opened"};
        case QVRX_PING_NO_BUFFER:
            return {code, false, "no reply buffer could be allocated"};
        case QVRX_PING_NO_REPLY:
            return {code, false, "no echo reply from " + name + " within 5000 ms"};
        case QVRX_PING_NO_SOCKETS:
            return {code, false, "the sockets library did not start"};
    }
    return {code, false, "unexpected result for this call"};
}

// --- adapter walk and firewall query ---

// Runs `call` with the process's standard output going into a temporary file
// and returns what was printed; the library prints on the host's stdout.
template <typename Call>
std::string captureStdout(Call call) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = capture ? dup(fileno(stdout)) : -1;
    if (saved < 0 || dup2(fileno(capture), fileno(stdout)) < 0) {
        if (saved >= 0) close(saved);
        if (capture) std::fclose(capture);
        call();
        return "";
    }
    call();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string printed;
    std::rewind(capture);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        printed.append(buffer, n);
    std::fclose(capture);
    return printed;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// A restart call, then stepping calls of 1 until the list ends: every adapter
// once, as a table. The restart call delivers the first adapter's IPv4
// address and description, stepping calls the number made of the hardware
// address's first four bytes and the adapter's name: the table shows what
// the library delivered.
Outcome walkAdapters(const Host& host) {
    constexpr int kMostAdapters = 1000;  // a bound, should a list never end
    std::string table = padded("#", 4) + padded("label", 40) + padded("address", 17) +
                        padded("gateway", 17) + "dhcp\n";
    int32_t first = 0;
    int count = 0;
    for (int32_t step = 0; count < kMostAdapters; step = 1) {
        char address[16] = {};
        char gateway[16] = {};
        char label[260] = {};
        int32_t dhcp = 0;
        int32_t reserved = 0;
        const int32_t result =
            host.api.QVRXGetAdapterInfo(step, address, gateway, &reserved, label, &dhcp);
        if (step == 0) first = result;
        if (result != QVRX_ADAPTER_OK) break;
        ++count;
        table += padded(std::to_string(count), 4) + padded(label, 40) + padded(address, 17) +
                 padded(gateway, 17) + std::to_string(dhcp) + "\n";
    }
    if (first != QVRX_ADAPTER_OK)
        return {first, false, "the adapter list could not be fetched (see the log)", ""};
    return {first, true, std::to_string(count) + (count == 1 ? " adapter" : " adapters"), table};
}

Outcome queryFirewall(const Host& host) {
    int32_t result = QVRX_FIREWALL_FAILED;
    const std::string printed = captureStdout([&] { result = host.api.QVRXIsFirewallEnabled(); });
    Outcome outcome = classify(result, QVRX_FIREWALL_ENABLED, QVRX_FIREWALL_FAILED,
                               "the firewall is enabled", "the firewall state could not be read");
    if (result == QVRX_FIREWALL_DISABLED) outcome = {result, true, "the firewall is disabled", ""};
    if (!printed.empty()) outcome.details = "library printed: " + printed;
    return outcome;
}

const Step kSteps[] = {
    {"set-log-level", "set the log level",
     [](const Host& host) {
         return classify(host.api.QVRXSetLogLevel(kLogLevel), QVRX_LOG_OK, QVRX_LOG_FAILED,
                         "level 2: entries of level 2 and above are kept", "log level not taken");
     }},
    {"init-log", "create the log",
     [](const Host& host) {
         return classify(host.api.QVRXInitLog(), QVRX_LOG_OK, QVRX_LOG_FAILED,
                         "log created (KelvoranLog.txt in the current directory)",
                         "log could not be created or its directory not recorded");
     }},
    {"write-log-start", "write the first entry",
     [](const Host& host) { return writeEntry(host, "diagnostic run started"); }},
    {"write-log-library", "write the library entry",
     [](const Host& host) { return writeEntry(host, "library: " + host.library); }},
    {"seek-log-to-end", "seek the log to its end",
     [](const Host& host) {
         return classify(host.api.QVRXSeekLogFileToEnd(), QVRX_LOG_OK, QVRX_LOG_FAILED,
                         "log stream positioned at its end",
                         "no log stream open, or it could not be positioned");
     }},
    // file dump and adapter configuration dump
    {"dump-adapter-info", "dump the adapter config",
     [](const Host& host) -> Outcome {
         const int32_t status = host.api.QVRXDumpAdapterInfo();
         if (status == QVRX_ADAPTER_DUMP_OK)
             return {status, true, "adapter configuration copied into the log"};
         if (status == QVRX_ADAPTER_DUMP_NO_INTERPRETER)
             return {status, false, "no command interpreter started, or no system directory"};
         return {status, false,
                 "the configuration tool ended with status " + std::to_string(status) +
                     "; nothing copied, qvrxtemp.dat left in place"};
     }},

    // adapter walk and firewall query
    {"adapter-walk", "walk the adapters", walkAdapters},
    {"firewall-state", "query the firewall", queryFirewall},

    // UDP, port probe and ICMP echo
    {"port-probe", "probe a free UDP port", probePort},
    {"send-message", "send a datagram", sendDatagram},
    {"receive-message", "receive a datagram", receiveDatagram},
    {"ping", "ping the host", pingHost},
    {"write-log-end", "write the last entry",
     [](const Host& host) { return writeEntry(host, "diagnostic run finished"); }},
    {"close-log", "close the log",
     [](const Host& host) {
         return classify(host.api.QVRXCloseLog(), QVRX_CLOSE_OK, QVRX_CLOSE_FAILED,
                         "log closed, or none was open", "log stream could not be closed");
     }},
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: qvrxdiag [--library PATH] [--ping HOST] [--json] [--help]\n"
                 "\n"
                 "Loads the ulmavexa library by file name, as a host does, runs a host's\n"
                 "usual calls against it and reports what each returned. The log\n"
                 "KelvoranLog.txt is created in the current directory.\n"
                 "\n"
                 "  --library PATH  library to load (default: %s, beside qvrxdiag\n"
                 "                  or where the system's loader finds it)\n"
                 "  --ping HOST     host to send the ICMP echo to (default: 127.0.0.1);\n"
                 "                  the datagram steps always stay on loopback\n"
                 "  --json          report as one JSON object on standard output, in\n"
                 "                  7-bit ASCII; bytes of the library's texts that are\n"
                 "                  not UTF-8 become U+FFFD\n"
                 "  -h, --help      show this text\n"
                 "--library=PATH and --ping=HOST work too.\n"
                 "\n"
                 "Steps, in order:\n",
                 QVRXDIAG_LIBRARY);
    for (const Step& step : kSteps) std::fprintf(out, "  %-19s %s\n", step.name, step.label);
    std::fputs(
        "\n"
        "Exit status:\n"
        "  0  every step ok\n"
        "  1  a step failed (marked [FAILED]; the last line names them)\n"
        "  2  the library could not be loaded, an export is missing, or the\n"
        "     arguments are wrong; no step was run\n",
        out);
}

void shortUsage() {
    std::fputs("usage: qvrxdiag [--library PATH] [--ping HOST] [--json] [--help]\n", stderr);
}

struct Options {
    std::string library = QVRXDIAG_LIBRARY;
    std::string pingTarget = "127.0.0.1";
    bool json = false;
};

// An option that needs a value came last.
int missingValue(const char* option, const char* what) {
    std::fprintf(stderr, "qvrxdiag: %s needs a %s\n", option, what);
    shortUsage();
    return kExitNoLibrary;
}

// Reads the command line into `options`. Empty when the run is to go on;
// else the exit status to end with, the help or the complaint printed.
std::optional<int> parseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            return kExitOk;
        } else if (std::strcmp(arg, "--json") == 0) {
            options->json = true;
        } else if (std::strcmp(arg, "--library") == 0) {
            if (i + 1 == argc) return missingValue("--library", "PATH");
            options->library = argv[++i];
        } else if (std::strncmp(arg, "--library=", 10) == 0) {
            options->library = arg + 10;
        } else if (std::strcmp(arg, "--ping") == 0) {
            if (i + 1 == argc) return missingValue("--ping", "HOST");
            options->pingTarget = argv[++i];
        } else if (std::strncmp(arg, "--ping=", 7) == 0) {
            options->pingTarget = arg + 7;
        } else {
            std::fprintf(stderr, "qvrxdiag: unexpected argument '%s'\n", arg);
            shortUsage();
            return kExitNoLibrary;
        }
    }
    return std::nullopt;
}

// A run that cannot start is reported on stderr, and also as JSON so a
// script reading stdout still gets one object.
int cannotRun(qvrxdiag::Report* report, bool json, const std::string& error) {
    std::fprintf(stderr, "qvrxdiag: %s\n", error.c_str());
    report->error = error;
    if (json) std::fputs(qvrxdiag::jsonReport(*report).c_str(), stdout);
    return kExitNoLibrary;
}

std::string lacksExports(const std::string& library, const std::vector<std::string>& missing) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    return "the library " + library + " lacks the export" + (missing.size() > 1 ? "s " : " ") +
           names;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = parseArguments(argc, argv, &options)) return *status;

    qvrxdiag::Report report{kModuleVersion, options.library, "", {}};
    if (!plainudp::start())
        return cannotRun(&report, options.json, "the tool's own sockets could not be started");
    loader::Library library(options.library);
    if (!library.loaded()) {
        const std::string& reason = library.error();
        return cannotRun(
            &report, options.json,
            "cannot load the library " + options.library + (reason.empty() ? "" : ": " + reason));
    }
    std::vector<std::string> missing;
    const Host host{options.library, library.resolve(&missing), options.pingTarget};
    if (!missing.empty()) {
        library.unload();
        return cannotRun(&report, options.json, lacksExports(options.library, missing));
    }

    for (const Step& step : kSteps) report.steps.push_back({step.name, step.label, step.run(host)});
    library.unload();

    const std::string out =
        options.json ? qvrxdiag::jsonReport(report) : qvrxdiag::textReport(report);
    std::fputs(out.c_str(), stdout);
    return qvrxdiag::allOk(report) ? kExitOk : kExitStepFailed;
}
