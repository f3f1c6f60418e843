// The diagnostic run: loads the library by file name, as a host does, runs
// the usual host sequence against it and reports what each call returned,
// what that says of the library and what it says of the machine.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binary_kind.h"
#include "explain.h"
#include "json_report.h"
#include "library.h"
#include "metrics.h"
#include "options.h"
#include "plain_udp.h"
#include "report.h"
#include "run_command.h"
#include "steps.h"
#include "target.h"
#include "text_report.h"

namespace qvrxdiag {
namespace {

constexpr int kExitUsage = static_cast<int>(ExitStatus::usage);

using Clock = std::chrono::steady_clock;

constexpr int kExitOutput = static_cast<int>(ExitStatus::outputUnwritten);

void sayOutputFailed(int error) {
    std::fprintf(stderr, "qvrxdiag: cannot write on standard output: %s\n", std::strerror(error));
}

// Writes `text` on standard output at once. The first failed or short
// write (a full disk) is told; the run then ends with its own status.
void printText(const std::string& text, Report* report) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return;
    if (!report->outputUnwritten) sayOutputFailed(errno);
    report->outputUnwritten = true;
}

// For what is printed without a report: standard output flushed, and the
// status it calls for when that failed; nothing when it did not.
std::optional<int> outputFailure() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return std::nullopt;
    sayOutputFailed(errno);
    return kExitOutput;
}

// What the run keeps from its start to its report.
struct Run {
    Clock::time_point started = Clock::now();
    Options options;
    std::string metricsPath;  // --metrics FILE made absolute; empty without it
    std::string reportPath;   // --report FILE made absolute; empty without it
    Report report;
};

// With --metrics, writes the run's metrics into its file, or says why it
// could not.
void writeMetrics(Run* run, const Verdicts& verdicts) {
    if (run->metricsPath.empty()) return;
    RunTiming timing;
    timing.seconds = std::chrono::duration<double>(Clock::now() - run->started).count();
    timing.endedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string reason;
    if (target::replaceFile(run->metricsPath, metricsText(run->report, verdicts, timing), &reason))
        return;
    run->report.metricsUnwritten = true;
    std::fprintf(stderr, "qvrxdiag: cannot write the metrics file %s: %s\n",
                 run->options.metricsFile.c_str(), reason.c_str());
}

// With --report, writes the JSON document into its file, after the metrics,
// whose failure it then tells; or says why it could not.
void writeReport(Run* run, const Verdicts& verdicts) {
    if (run->reportPath.empty()) return;
    std::string reason;
    if (target::replaceFile(run->reportPath, jsonDocument(run->report, verdicts), &reason)) return;
    run->report.reportUnwritten = true;
    std::fprintf(stderr, "qvrxdiag: cannot write the report file %s: %s\n",
                 run->options.reportFile.c_str(), reason.c_str());
}

// The end of every run: its verdicts, worked out once, go into the metrics
// and then the report's last part; returns the exit status. A run that
// could not start has no text beyond what stderr told.
int finish(Run* run) {
    Report& report = run->report;
    const Verdicts verdicts = verdictsOf(report);
    writeMetrics(run, verdicts);
    writeReport(run, verdicts);
    // A report that fails to go out from here on changes the status the
    // metrics file and the report file hold, if they could be written.
    const bool filesFinal = report.outputUnwritten || report.metricsUnwritten;
    switch (run->options.output) {
        case Output::text:
            if (report.errorKind == ErrorKind::none)
                printText(textClosing(report, verdicts), &report);
            break;
        case Output::json:
            printText(jsonDocument(report, verdicts), &report);
            break;
        case Output::jsonLines:
            printText(jsonSummary(report, verdicts), &report);
            break;
    }
    if (report.outputUnwritten && !filesFinal) {
        writeMetrics(run, verdicts);
        writeReport(run, verdicts);
    }
    return exitStatus(report, verdicts);
}

// Ends a run that could not start: stderr always tells why; with JSON,
// stdout still gets its one document or summary object.
int cannotRun(Run* run, ErrorKind kind, const std::string& error) {
    run->report.errorKind = kind;
    run->report.error = error;
    std::fprintf(stderr, "qvrxdiag: %s\n", error.c_str());
    if (!run->report.searched.empty())
        std::fprintf(stderr, "  searched: %s\n", run->report.searched.c_str());
    return finish(run);
}

std::string lacksExports(const std::string& library, const std::vector<std::string>& missing) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    return "the library " + library + " lacks the export" + (missing.size() > 1 ? "s " : " ") +
           names;
}

void fillLibrary(const loader::Library& library, LibraryFile* file) {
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
    const std::string advice = otherBuildAdvice(binaryKind(requested), explain::kTarget);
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
        const std::optional<int> failed = outputFailure();
        std::fprintf(stderr, "qvrxdiag: %s\n  searched: %s\n",
                     loadError(library, options.library).c_str(), library.searched().c_str());
        return failed.value_or(static_cast<int>(ExitStatus::noLibrary));
    }
    fillLibrary(library, &report->library);
    const LibraryFile& file = report->library;
    std::printf("library %s\n", file.path.c_str());
    if (file.file != file.path) std::printf("  the file %s\n", file.file.c_str());
    if (file.version.empty())
        std::printf("library version unknown (the file tells none)\n");
    else
        std::printf("library version %s (%s)\n", file.version.c_str(), file.versionSource.c_str());
    return outputFailure().value_or(0);
}

// A step of the run: one of the machine's, or a peer step of one peer's round.
struct Planned {
    StepId id;
    plainudp::Endpoint peer;
    uint32_t round = 0;  // 0 for the machine's steps
};

// The machine's steps, then for each peer its rounds of the peer steps.
std::vector<Planned> plan(const Options& options, Report* report) {
    std::vector<Planned> steps;
    std::vector<StepId> peerSteps;
    for (const StepDefinition& definition : stepDefinitions()) {
        const bool peerStep = definition.id >= StepId::peerSend;
        if (!selected(options, definition.id)) {
            // Without peers the peer steps are none of the run's.
            if (!peerStep || !options.peers.empty()) report->settings.left.push_back(definition.id);
        } else if (peerStep) {
            peerSteps.push_back(definition.id);
        } else {
            steps.push_back({definition.id, {}, 0});
        }
    }
    for (const std::string& peer : options.peers)
        for (uint32_t round = 1; round <= options.rounds; ++round)
            for (const StepId id : peerSteps)
                steps.push_back({id, *peer::parseEndpoint(peer), round});
    return steps;
}

// Runs the planned steps, printing each as it starts and ends. After a
// Ctrl-C the steps left are not run, but for those that close the log, so
// the log ends as a host's does.
void runSteps(const Options& options, const std::vector<Planned>& selected, Host* host,
              Report* report) {
    const bool text = options.output == Output::text;
    target::watchInterrupts();
    PeerRound& round = *host->peerRound;
    for (const Planned& planned : selected) {
        const StepId id = planned.id;
        const StepDefinition& definition = definitionOf(id);
        if (planned.round != 0 && (!(round.peer == planned.peer) || round.round != planned.round))
            round = {planned.peer, planned.round, {}, false, {}};
        if (target::interrupted() && !definition.closesLog) {
            report->notRun.push_back(id);
            continue;
        }
        // A Ctrl-C from here on comes during the step.
        const bool interruptedBefore = target::interrupted();
        host->interrupted = interruptedBefore;
        StepReport step = planStep(id, *host);
        target::setWaitNote(step.label + (step.bound.empty() ? "" : ", " + step.bound));
        const size_t number = report->steps.size() + 1;
        if (text) printText(textStepStart(step, number, selected.size()), report);
        runStep(*host, &step);
        if (id == StepId::dumpAdapterInfo && explain::dumpInterrupted(step.result))
            target::markInterrupted();
        if (!interruptedBefore && target::interrupted()) report->interruptedDuring = step.label;
        // The steps that directory problems make fail say so where they fail.
        if (definition.writesInLogDirectory && step.status == StepStatus::failed) {
            if (!report->settings.logDirectoryProblem.empty())
                step.meaning += " (the log directory is not writable)";
            else if (!report->settings.logDiskProblem.empty())
                step.meaning += " (no space left on the log directory's device)";
        }
        if (text) printText(textStepEnd(step), report);
        if (options.output == Output::jsonLines) printText(jsonStep(step, number), report);
        report->steps.push_back(std::move(step));
    }
    target::setWaitNote("");
    report->interrupted = target::interrupted();
    report->terminated = target::terminated();
}

// Sets the host up after the library loaded: the log directory, the
// tool's own sockets. Returns the exit status when the run cannot go on.
std::optional<int> prepare(Run* run, Host* host) {
    const Options& options = run->options;
    host->library = options.library;
    host->pingHost = options.pingHost;
    host->port = options.port;
    if (!options.logDirectory.empty()) {
        std::string reason;
        if (!target::changeDirectory(options.logDirectory, &reason)) {
            std::fprintf(stderr, "qvrxdiag: --log-dir %s: %s\n", options.logDirectory.c_str(),
                         reason.c_str());
            return kExitUsage;
        }
    }
    if (!plainudp::start())
        return cannotRun(run, ErrorKind::socketsNotStarted,
                         "the tool's own sockets could not be started");
    Settings& settings = run->report.settings;
    settings.logDirectory = target::currentDirectory();
    host->logDirectory = settings.logDirectory;
    host->readLogRecord = target::recordedLogDirectory;
    host->echoErrorStatus = target::echoErrorStatus;
    host->refusedLogFile = target::refusedLogFile;
    settings.logDirectoryProblem = target::createProblem();
    // A full device may still take an empty file, or refuse even that:
    // either way the log's writes fail for want of space.
    settings.logDiskProblem = target::diskFullProblem();
    if (!settings.logDiskProblem.empty()) settings.logDirectoryProblem.clear();
    return std::nullopt;
}

// Loads the library, runs the selected steps and reports them.
int loadAndRun(Run* run) {
    const Options& options = run->options;
    Report& report = run->report;
    // The library first: a relative --library is taken from where qvrxdiag
    // was started, not from the log directory.
    loader::Library library(options.library);
    if (!library.loaded()) {
        report.searched = library.searched();
        return cannotRun(run, ErrorKind::libraryNotLoadable, loadError(library, options.library));
    }
    fillLibrary(library, &report.library);
    std::vector<std::string> missing;
    Host host;
    host.api = library.resolve(&missing);
    if (!missing.empty()) {
        library.unload();
        report.missingExports = missing;
        return cannotRun(run, ErrorKind::exportsMissing, lacksExports(options.library, missing));
    }
    if (const std::optional<int> status = prepare(run, &host)) return *status;

    const std::vector<Planned> chosen = plan(options, &report);
    PeerRound round;  // the peer steps' round in progress
    host.peerRound = &round;
    if (options.output == Output::text) printText(textHead(report), &report);
    runSteps(options, chosen, &host, &report);
    library.unload();
    return finish(run);
}

}  // namespace

std::string helpText(const std::string& otherUsage) {
    Options ignored;
    Given alsoIgnored;
    const std::vector<cli::Option> options = optionTable(&ignored, &alsoIgnored);
    std::string text = cli::usageLines("usage: ", "qvrxdiag", options) + otherUsage +
                       "\n"
                       "Loads the ulmavexa library by file name, as a host does, runs a host's\n"
                       "usual calls against it and reports each as it starts and ends, then\n"
                       "whether the library answered as it documents (the library check) and\n"
                       "what the answers tell about this machine (the findings). `qvrxdiag log`\n"
                       "reads a log back (`qvrxdiag log --help`).\n"
                       "\n";
    text += cli::optionLines(options, cli::kSlashHelp ? "this text (also /?)" : "this text");
    text +=
        "Options with a value also take it as --option=VALUE. Ctrl-C ends the step in\n"
        "progress as soon as its call returns, closes the log, reports what was\n"
        "measured and exits with 130; a second Ctrl-C ends qvrxdiag at once. SIGTERM\n"
        "does the same, with 143.\n"
        "\n"
        "Steps, in order:\n";
    char line[160];
    for (const StepDefinition& step : stepDefinitions()) {
        std::snprintf(line, sizeof line, "  %-19s %-22s %s\n", step.name,
                      *step.exportName ? step.exportName : "(the tool's own)", step.summary);
        text += line;
    }
    text += "\nExit status:\n";
    for (const ExitStatusMeaning& status : exitStatuses()) {
        std::snprintf(line, sizeof line, "  %-4d %s\n", static_cast<int>(status.status),
                      status.meaning);
        text += line;
    }
    return text;
}

// FILE of --metrics or --report made absolute against the directory
// qvrxdiag started in, into `*path`; false, having said why, when FILE is
// relative and that directory has no name.
bool startPath(const std::string& file, const char* option, std::string* path) {
    if (file.empty()) return true;
    std::string reason;
    const std::optional<std::string> absolute = target::absolutePath(file, &reason);
    if (!absolute) {
        std::fprintf(stderr,
                     "qvrxdiag: %s %s: a relative FILE is taken from the directory "
                     "qvrxdiag started in, which has no name (%s); give FILE's full path\n",
                     option, file.c_str(), reason.c_str());
        return false;
    }
    *path = *absolute;
    return true;
}

int runCommand(const std::vector<std::string>& args, const std::string& otherUsage) {
    Run run;
    Options& options = run.options;
    options.library = QVRXDIAG_LIBRARY;
    if (const auto problem = parseOptions(args, cli::kSlashHelp, &options)) {
        std::fprintf(stderr, "qvrxdiag: %s\n", problem->c_str());
        std::fputs("usage: qvrxdiag [OPTION...]; qvrxdiag --help lists them\n", stderr);
        return kExitUsage;
    }
    if (options.action == Action::help) {
        std::fputs(helpText(otherUsage).c_str(), stdout);
        return outputFailure().value_or(0);
    }
    Report& report = run.report;
    report.toolVersion = QVRXDIAG_VERSION;
    report.target = explain::kTarget;
    report.library.requested = options.library;
    report.settings.pingHost = options.pingHost;
    report.settings.port = options.port;
    report.settings.peers = options.peers;
    report.settings.rounds = options.rounds;
    if (options.action == Action::version) return printVersion(&report, options);
    // Taken from where qvrxdiag was started, before --log-dir moves it;
    // never from wherever the run goes.
    if (!startPath(options.metricsFile, "--metrics", &run.metricsPath) ||
        !startPath(options.reportFile, "--report", &run.reportPath))
        return kExitUsage;
    return loadAndRun(&run);
}

}  // namespace qvrxdiag
