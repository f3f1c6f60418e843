// qvrxdiag: loads the library by file name, as a host does, runs the usual
// host sequence against it and reports what each call returned, what that
// says of the library and what it says of the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_kind.h"
#include "explain.h"
#include "library.h"
#include "log_reader.h"
#include "metrics.h"
#include "options.h"
#include "peer_command.h"
#include "plain_udp.h"
#include "report.h"
#include "steps.h"
#include "target.h"

namespace {

using qvrxdiag::Options;
using qvrxdiag::Output;
using qvrxdiag::Report;
using qvrxdiag::StepReport;

constexpr int kExitUsage = static_cast<int>(qvrxdiag::ExitStatus::usage);

using Clock = std::chrono::steady_clock;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: qvrxdiag [--library PATH] [--log-dir DIR] [--ping HOST] [--port N]\n"
                 "                [--only STEP,... | --skip STEP,...] [--json | --json-lines]\n"
                 "                [--metrics FILE] [--peer ADDR:PORT]... [--peers FILE]\n"
                 "                [--rounds N]\n"
                 "       qvrxdiag --version | --help\n"
                 "       qvrxdiag log FILE [--json] [--module NAME] [--dumps]\n"
                 "       qvrxdiag peer --listen ADDR:PORT [--allow CIDR,...] [--rate N]\n"
                 "                     [--metrics FILE]\n"
                 "\n"
                 "Loads the ulmavexa library by file name, as a host does, runs a host's\n"
                 "usual calls against it and reports each as it starts and ends, then\n"
                 "whether the library answered as it documents (the library check) and\n"
                 "what the answers tell about this machine (the findings). `qvrxdiag log`\n"
                 "reads a log back (`qvrxdiag log --help`).\n"
                 "\n"
                 "  --library PATH   library to load (default: %s, beside qvrxdiag\n"
                 "                   or where the system's loader finds it)\n"
                 "  --log-dir DIR    make the log KelvoranLog.txt and the adapter dump's\n"
                 "                   qvrxtemp.dat in DIR (default: the current directory)\n"
                 "  --ping HOST      host to send the ICMP echo to (default: 127.0.0.1)\n"
                 "  --port N         UDP port for the port probe and the datagram steps\n"
                 "                   (default: a free port for each); datagrams stay on 127.0.0.1\n"
                 "  --only STEP,...  run only these steps (in their own order)\n"
                 "  --skip STEP,...  run all steps but these\n"
                 "  --json           one JSON document on standard output, at the end\n"
                 "  --json-lines     one JSON object per step as it ends, then a summary object\n"
                 "  --metrics FILE   also write the run's metrics into FILE, in Prometheus's\n"
                 "                   text format, for the node exporter's textfile collector\n"
                 "  --peer ADDR:PORT after the machine's steps, test the path to a machine\n"
                 "                   running `qvrxdiag peer` there, both ways (up to %zu)\n"
                 "  --peers FILE     the peers, one ADDR:PORT a line (# starts a comment)\n"
                 "  --rounds N       the peer steps' rounds for each peer (default: %u)\n"
                 "  -V, --version    qvrxdiag's version, the library's full path and version\n"
                 "  -h, --help       this text%s\n"
                 "Options with a value also take it as --option=VALUE. Ctrl-C ends the step in\n"
                 "progress as soon as its call returns, closes the log, reports what was\n"
                 "measured and exits with 130; a second Ctrl-C ends qvrxdiag at once.\n"
                 "\n"
                 "Steps, in order:\n",
                 QVRXDIAG_LIBRARY, qvrxdiag::kMostPeers, Options{}.rounds,
                 qvrxdiag::target::kSlashHelp ? " (also /?)" : "");
    for (const qvrxdiag::StepDefinition& step : qvrxdiag::stepDefinitions())
        std::fprintf(out, "  %-19s %-22s %s\n", step.name,
                     *step.exportName ? step.exportName : "(the tool's own)", step.summary);
    std::fputs("\nExit status:\n", out);
    for (const qvrxdiag::ExitStatusMeaning& status : qvrxdiag::exitStatuses())
        std::fprintf(out, "  %-4d %s\n", static_cast<int>(status.status), status.meaning);
}

void printText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Prints the report of a run that could not start and returns its status.
// stderr always tells why; with JSON, stdout still gets its one document or
// summary object.
// With --metrics, writes the run's metrics into `path` (absolute), or says
// why it could not.
void writeMetrics(const Options& options, const std::string& path, Clock::time_point started,
                  Report* report) {
    if (path.empty()) return;
    qvrxdiag::RunTiming timing;
    timing.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    timing.endedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string reason;
    if (qvrxdiag::target::replaceFile(path, qvrxdiag::metricsText(*report, timing), &reason))
        return;
    report->metricsUnwritten = true;
    std::fprintf(stderr, "qvrxdiag: cannot write the metrics file %s: %s\n",
                 options.metricsFile.c_str(), reason.c_str());
}

int cannotRun(Report* report, const Options& options, qvrxdiag::ErrorKind kind,
              const std::string& error, const std::string& metricsPath, Clock::time_point started) {
    report->errorKind = kind;
    report->error = error;
    std::fprintf(stderr, "qvrxdiag: %s\n", error.c_str());
    if (!report->searched.empty())
        std::fprintf(stderr, "  searched: %s\n", report->searched.c_str());
    writeMetrics(options, metricsPath, started, report);
    if (options.output == Output::json) printText(qvrxdiag::jsonDocument(*report));
    if (options.output == Output::jsonLines) printText(qvrxdiag::jsonSummary(*report));
    return qvrxdiag::exitStatus(*report);
}

std::string lacksExports(const std::string& library, const std::vector<std::string>& missing) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    return "the library " + library + " lacks the export" + (missing.size() > 1 ? "s " : " ") +
           names;
}

void fillLibrary(const loader::Library& library, qvrxdiag::LibraryFile* file) {
    const loader::FileIdentity identity = library.identify();
    file->path = identity.path;
    file->file = identity.file;
    file->version = identity.version;
    file->versionSource = identity.versionSource;
}

// Why the library did not load, and which qvrxdiag would load it when the
// file is another build.
std::string loadError(const loader::Library& library, const std::string& requested) {
    std::string reason = library.error();
    const std::string advice =
        qvrxdiag::otherBuildAdvice(qvrxdiag::binaryKind(requested), qvrxdiag::explain::kTarget);
    if (!advice.empty()) {
        // The system's sentence goes on with the advice.
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        reason += (reason.empty() ? "" : "; ") + advice;
    }
    return "cannot load the library " + requested + (reason.empty() ? "" : ": " + reason);
}

int printVersion(Report* report, const Options& options) {
    std::printf("qvrxdiag %s (%s)\n", report->toolVersion.c_str(), report->target.c_str());
    const loader::Library library(options.library);
    if (!library.loaded()) {
        std::fflush(stdout);
        std::fprintf(stderr, "qvrxdiag: %s\n  searched: %s\n",
                     loadError(library, options.library).c_str(), library.searched().c_str());
        return static_cast<int>(qvrxdiag::ExitStatus::noLibrary);
    }
    fillLibrary(library, &report->library);
    const qvrxdiag::LibraryFile& file = report->library;
    std::printf("library %s\n", file.path.c_str());
    if (file.file != file.path) std::printf("  the file %s\n", file.file.c_str());
    if (file.version.empty())
        std::printf("library version unknown (the file tells none)\n");
    else
        std::printf("library version %s (%s)\n", file.version.c_str(), file.versionSource.c_str());
    return 0;
}

// A step of the run: a machine's step, or a peer step of one peer's round.
struct Planned {
    qvrxdiag::StepId id;
    plainudp::Endpoint peer;
    uint32_t round = 0;  // 0 for the machine's steps
};

// The machine's steps, then for each peer its rounds of the peer steps.
std::vector<Planned> plan(const Options& options, Report* report) {
    std::vector<Planned> steps;
    std::vector<qvrxdiag::StepId> peerSteps;
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions()) {
        const bool peerStep = definition.id >= qvrxdiag::StepId::peerSend;
        if (!qvrxdiag::selected(options, definition.id)) {
            if (!peerStep || !options.peers.empty()) report->settings.left.push_back(definition.id);
        } else if (peerStep) {
            peerSteps.push_back(definition.id);
        } else {
            steps.push_back({definition.id, {}, 0});
        }
    }
    for (const std::string& peer : options.peers)
        for (uint32_t round = 1; round <= options.rounds; ++round)
            for (const qvrxdiag::StepId id : peerSteps)
                steps.push_back({id, *qvrxdiag::peer::parseEndpoint(peer), round});
    return steps;
}

// Runs the planned steps, printing each as it starts and ends. After a
// Ctrl-C the steps left are not run, but for those that close the log, so
// the log ends as a host's does.
void runSteps(const Options& options, const std::vector<Planned>& selected, qvrxdiag::Host* host,
              Report* report) {
    const bool text = options.output == Output::text;
    qvrxdiag::target::watchInterrupts();
    qvrxdiag::PeerRound round;
    for (const Planned& planned : selected) {
        const qvrxdiag::StepId id = planned.id;
        const qvrxdiag::StepDefinition& definition = qvrxdiag::definitionOf(id);
        host->peerRound = nullptr;
        if (planned.round != 0) {
            if (!(round.peer == planned.peer) || round.round != planned.round)
                round = {planned.peer, planned.round, {}, false, {}};
            host->peerRound = &round;
        }
        if (qvrxdiag::target::interrupted() && !definition.closesLog) {
            report->notRun.push_back(id);
            continue;
        }
        // A Ctrl-C from here on comes during the step.
        const bool interruptedBefore = qvrxdiag::target::interrupted();
        host->interrupted = interruptedBefore;
        StepReport step = qvrxdiag::planStep(id, *host);
        qvrxdiag::target::setWaitNote(step.label + (step.bound.empty() ? "" : ", " + step.bound));
        const size_t number = report->steps.size() + 1;
        if (text) printText(qvrxdiag::textStepStart(step, number, selected.size()));
        qvrxdiag::runStep(*host, &step);
        if (id == qvrxdiag::StepId::dumpAdapterInfo &&
            qvrxdiag::explain::dumpInterrupted(step.result))
            qvrxdiag::target::markInterrupted();
        if (!interruptedBefore && qvrxdiag::target::interrupted())
            report->interruptedDuring = step.label;
        // The steps that directory problems make fail say so where they fail.
        if (definition.writesInLogDirectory && !report->settings.logDirectoryProblem.empty() &&
            step.status == qvrxdiag::StepStatus::failed)
            step.meaning += " (the log directory is not writable)";
        if (text) printText(qvrxdiag::textStepEnd(step));
        if (options.output == Output::jsonLines) printText(qvrxdiag::jsonStep(step, number));
        report->steps.push_back(std::move(step));
    }
    qvrxdiag::target::setWaitNote("");
    report->interrupted = qvrxdiag::target::interrupted();
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point started = Clock::now();
    if (argc > 1 && std::strcmp(argv[1], "log") == 0)
        return qvrxdiag::logreader::runLogCommand({argv + 2, argv + argc},
                                                  qvrxdiag::target::kSlashHelp);
    if (argc > 1 && std::strcmp(argv[1], "peer") == 0)
        return qvrxdiag::peer::runPeerCommand({argv + 2, argv + argc},
                                              qvrxdiag::target::kSlashHelp);

    Options options;
    options.library = QVRXDIAG_LIBRARY;
    if (const auto problem = qvrxdiag::parseOptions({argv + 1, argv + argc},
                                                    qvrxdiag::target::kSlashHelp, &options)) {
        std::fprintf(stderr, "qvrxdiag: %s\n", problem->c_str());
        std::fputs("usage: qvrxdiag [OPTION...]; qvrxdiag --help lists them\n", stderr);
        return kExitUsage;
    }
    if (options.action == qvrxdiag::Action::help) {
        usage(stdout);
        return 0;
    }

    Report report;
    report.toolVersion = QVRXDIAG_VERSION;
    report.target = qvrxdiag::explain::kTarget;
    report.library.requested = options.library;
    report.settings.pingHost = options.pingHost;
    report.settings.port = options.port;
    if (options.action == qvrxdiag::Action::version) return printVersion(&report, options);
    // Taken from where qvrxdiag was started, before --log-dir moves it.
    const std::string metricsPath = options.metricsFile.empty()
                                        ? std::string()
                                        : qvrxdiag::target::absolutePath(options.metricsFile);

    // The library first: a relative --library is taken from where qvrxdiag
    // was started, not from the log directory.
    loader::Library library(options.library);
    if (!library.loaded()) {
        report.searched = library.searched();
        return cannotRun(&report, options, qvrxdiag::ErrorKind::libraryNotLoadable,
                         loadError(library, options.library), metricsPath, started);
    }
    fillLibrary(library, &report.library);
    std::vector<std::string> missing;
    qvrxdiag::Host host;
    host.api = library.resolve(&missing);
    host.library = options.library;
    host.pingHost = options.pingHost;
    host.port = options.port;
    if (!missing.empty()) {
        library.unload();
        report.missingExports = missing;
        return cannotRun(&report, options, qvrxdiag::ErrorKind::exportsMissing,
                         lacksExports(options.library, missing), metricsPath, started);
    }
    if (!options.logDirectory.empty()) {
        std::string reason;
        if (!qvrxdiag::target::changeDirectory(options.logDirectory, &reason)) {
            std::fprintf(stderr, "qvrxdiag: --log-dir %s: %s\n", options.logDirectory.c_str(),
                         reason.c_str());
            return kExitUsage;
        }
    }
    if (!plainudp::start())
        return cannotRun(&report, options, qvrxdiag::ErrorKind::socketsNotStarted,
                         "the tool's own sockets could not be started", metricsPath, started);
    report.settings.logDirectory = qvrxdiag::target::currentDirectory();
    host.logDirectory = report.settings.logDirectory;
    host.readLogRecord = qvrxdiag::target::recordedLogDirectory;
    host.echoErrorStatus = qvrxdiag::target::echoErrorStatus;
    report.settings.logDirectoryProblem = qvrxdiag::target::createProblem();

    report.settings.peers = options.peers;
    report.settings.rounds = options.rounds;
    const std::vector<Planned> selected = plan(options, &report);
    if (options.output == Output::text) printText(qvrxdiag::textHead(report));
    runSteps(options, selected, &host, &report);
    library.unload();
    writeMetrics(options, metricsPath, started, &report);

    switch (options.output) {
        case Output::text:
            printText(qvrxdiag::textClosing(report));
            break;
        case Output::json:
            printText(qvrxdiag::jsonDocument(report));
            break;
        case Output::jsonLines:
            printText(qvrxdiag::jsonSummary(report));
            break;
    }
    return qvrxdiag::exitStatus(report);
}
