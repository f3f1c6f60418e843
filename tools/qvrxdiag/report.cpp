#include "report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json_text.h"
#include "steps.h"

namespace qvrxdiag {
namespace {

using Json = nlohmann::ordered_json;

// A minimum, not a limit: padded fills up to it with dots, and a longer title simply pushes the
// verdict to the right.
constexpr size_t kTitleWidth = 66;  // the step's number, label and bound, with the dots
constexpr size_t kFieldWidth = 33;  // the adapter fields' names

// The steps run plus those in notRun; settings.left is not added. With 5 run and 2 in notRun it is
// 7, the total shown beside each step's number.
size_t planned(const Report& report) { return report.steps.size() + report.notRun.size(); }

size_t countStatus(const Report& report, StepStatus status) {
    return static_cast<size_t>(
        std::count_if(report.steps.begin(), report.steps.end(),
                      [status](const StepReport& step) { return step.status == status; }));
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Text already as wide as the column comes back unshortened, so a long value shifts the line
// instead of losing its end.
std::string padded(std::string text, size_t width, char fill = ' ') {
    if (text.size() < width) text.append(width - text.size(), fill);
    return text;
}

// Each line of `text` indented by `indent`.
std::string indented(const std::string& text, const std::string& indent) {
    // A final newline adds no empty line and a missing one is supplied: "a\n\nb" gives three
    // lines, the middle one just the indent, and "a\n" gives one.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += indent + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// A number other than 0 and 1 counts as yes but stays visible: -1 gives "Yes (value -1)".
std::string dhcpText(int32_t value) {
    if (value == 0) return "No";
    if (value == 1) return "Yes";
    return "Yes (value " + std::to_string(value) + ")";
}

std::string adapterLines(const std::vector<Adapter>& adapters) {
    std::string out;
    // Set by a stepping record, so that the note on what the library tells is printed once after
    // the list, and not at all for a list of restart records alone.
    bool stepping = false;
    auto field = [&out](const char* name, const std::string& value) {
        out += "          " + padded(name, kFieldWidth) + value + "\n";
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& adapter = adapters[i];
        out += "        adapter " + std::to_string(i + 1) +
               (adapter.restart ? ", from the restart call\n" : ", from a stepping call\n");
        // The two kinds of record show different fields here; gateway and DHCP below are common to
        // both.
        if (adapter.restart) {
            field("description", adapter.description);
            field("IPv4 address", adapter.ipv4Address);
        } else {
            stepping = true;
            field("adapter name", adapter.name);
            // Without a parsed number the raw text is quoted instead, so the reader still sees
            // what came.
            field("hardware address, first 4 bytes",
                  adapter.addressNumber ? hardwareBytes(*adapter.addressNumber)
                                        : "unreadable: \"" + adapter.addressText + "\"");
        }
        field("gateway", adapter.gateway);
        field("DHCP", dhcpText(adapter.dhcp));
    }
    if (stepping)
        out +=
            "        (the library tells the first adapter's IPv4 address and description,\n"
            "        and of the others their name and the first 4 bytes of their hardware "
            "address)\n";
    return out;
}

const char* statusName(StepStatus status) {
    // There is no default case, so that a compiler can warn when a new status has no name here.
    // The return after the switch serves a value outside the enumeration.
    switch (status) {
        case StepStatus::ok:
            return "ok";
        case StepStatus::failed:
            return "failed";
        case StepStatus::notAsDocumented:
            return "not-as-documented";
    }
    return "";
}

const char* errorKindName(ErrorKind kind) {
    switch (kind) {
        // summaryObject asks for a name only when the kind is not none, so this empty text does
        // not reach the JSON.
        case ErrorKind::none:
            return "";
        case ErrorKind::libraryNotLoadable:
            return "library-not-loadable";
        case ErrorKind::exportsMissing:
            return "exports-missing";
        case ErrorKind::socketsNotStarted:
            return "sockets-not-started";
    }
    return "";
}

std::vector<std::string> names(const std::vector<StepId>& steps) {
    std::vector<std::string> out;
    out.reserve(steps.size());
    for (const StepId id : steps) out.emplace_back(stepName(id));
    return out;
}

// "a, b, c"
std::string joined(const std::vector<StepId>& steps) {
    // An empty list gives an empty string, which textClosing and leftOut's caller avoid printing
    // by testing for it first.
    std::string text;
    for (const StepId id : steps) text += (text.empty() ? "" : ", ") + std::string(stepName(id));
    return text;
}

// Null tells a program that there is nothing to say, where an empty string could pass for a value.
Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

template <typename T>
Json valueOrNull(const std::optional<T>& value) {
    // A value that is present but 0 or false is kept as such; only an empty optional becomes null.
    return value ? Json(*value) : Json(nullptr);
}

Json adapterJson(const Adapter& adapter) {
    // The outer braces hold one pair whose first element is a string, which the JSON library takes
    // as an object with one key, not as an array. The value of "record" tells a reader which other
    // keys to expect.
    Json object = {{"record", adapter.restart ? "restart" : "stepping"}};
    if (adapter.restart) {
        object["ipv4_address"] = adapter.ipv4Address;
        object["description"] = adapter.description;
    } else {
        object["adapter_name"] = adapter.name;
        // When there is no parsed number, both this and the number are null, and address_text
        // still carries the text.
        object["hardware_address_first_4_bytes"] =
            adapter.addressNumber ? Json(hardwareBytes(*adapter.addressNumber)) : Json(nullptr);
        object["hardware_address_number"] = valueOrNull(adapter.addressNumber);
        object["address_text"] = adapter.addressText;
    }
    object["gateway"] = adapter.gateway;
    // Any value but 0 counts as enabled, in line with dhcpText; dhcp_value keeps the number
    // itself.
    object["dhcp_enabled"] = adapter.dhcp != 0;
    object["dhcp_value"] = adapter.dhcp;
    return object;
}

Json stepObject(const StepReport& step, size_t number) {
    Json object = {
        {"schema", kJsonSchema},
        {"type", "step"},
        {"number", number},
        {"step", stepName(step.id)},
        {"label", step.label},
        {"bound", textOrNull(step.bound)},
        {"export", textOrNull(stepExport(step.id))},
        {"called", step.called},
        {"result", step.called ? Json(step.result) : Json(nullptr)},
        {"status", statusName(step.status)},
        {"meaning", step.meaning},
        {"problems", step.problems},
        {"printed", textOrNull(step.printed)},
        {"duration_ms", std::chrono::duration<double, std::milli>(step.duration).count()}};
    if (step.port) object["port"] = *step.port;
    if (step.bytes) object["bytes"] = *step.bytes;
    if (step.host) {
        object["host"] = *step.host;
        object["round_trip_ms"] = valueOrNull(step.roundTripMs);
    }
    if (step.id == StepId::firewallState) {
        object["firewall_enabled"] = valueOrNull(step.firewallEnabled);
        object["platform_code"] = valueOrNull(step.platformCode);
    }
    if (!step.peer.empty()) {
        object["peer"] = step.peer;
        object["round"] = step.round;
        if (step.id != StepId::peerPing) {
            object["round_trip_ms"] = valueOrNull(step.peerRoundTripMs);
            object["wrong_answer"] = step.wrongAnswer;
        }
        if (step.id == StepId::peerReceive) object["hold_ms"] = valueOrNull(step.holdMs);
        if (step.id == StepId::peerReplyCheck) object["port_unreachable"] = step.portUnreachable;
    }
    if (step.adapterWalk) {
        Json adapters = Json::array();
        for (const Adapter& adapter : step.adapters) adapters.push_back(adapterJson(adapter));
        object["adapters"] = std::move(adapters);
    }
    return object;
}

// Everything but the steps: the summary object of --json-lines, and the
// document of --json around its steps.
Json summaryObject(const Report& report, const char* type, const Json* steps) {
    Json library = {{"requested", report.library.requested},
                    {"path", textOrNull(report.library.path)},
                    {"file", textOrNull(report.library.file)},
                    {"version", textOrNull(report.library.version)},
                    {"version_source", textOrNull(report.library.versionSource)}};
    Json error = nullptr;
    if (report.errorKind != ErrorKind::none)
        error = {{"kind", errorKindName(report.errorKind)},
                 {"message", report.error},
                 {"searched", textOrNull(report.searched)},
                 {"missing_exports", report.missingExports}};
    Json exports = Json::array();
    for (const ExportCheck& check : libraryCheck(report))
        exports.push_back({{"export", check.exportName},
                           {"ordinal", check.ordinal},
                           {"calls", check.calls},
                           {"problems", check.problems}});
    Json findingList = Json::array();
    for (const Finding& finding : findings(report))
        findingList.push_back({{"finding", findingName(finding.code)},
                               {"title", finding.title},
                               {"seen", finding.seen},
                               {"cause", finding.cause},
                               {"action", textOrNull(finding.action)},
                               {"steps", names(finding.steps)},
                               {"peer", textOrNull(finding.peer)}});
    Json object = {
        {"schema", kJsonSchema},
        {"type", type},
        {"tool",
         {{"name", "qvrxdiag"}, {"version", report.toolVersion}, {"target", report.target}}},
        {"library", std::move(library)},
        {"log_directory", report.settings.logDirectory.empty()
                              ? Json(nullptr)
                              : Json{{"path", report.settings.logDirectory},
                                     {"writable", report.settings.logDirectoryProblem.empty()},
                                     {"problem", textOrNull(report.settings.logDirectoryProblem)}}},
        {"ping_host", report.settings.pingHost},
        {"port", valueOrNull(report.settings.port)},
        {"peers", report.settings.peers},
        {"rounds", report.settings.rounds},
        {"left_out", names(report.settings.left)},
        {"interrupted", report.interrupted},
        {"interrupted_during", textOrNull(report.interruptedDuring)},
        {"not_run", names(report.notRun)},
        {"error", std::move(error)},
        {"steps_planned", planned(report)},
        {"steps_run", report.steps.size()},
        {"steps_ok", countStatus(report, StepStatus::ok)},
        {"steps_failed", countStatus(report, StepStatus::failed)},
        {"steps_not_as_documented", countStatus(report, StepStatus::notAsDocumented)}};
    if (steps) object["steps"] = *steps;
    object["library_check"] = {{"passed", libraryCheckPassed(report)}, {"exports", exports}};
    object["findings"] = std::move(findingList);
    object["exit_status"] = exitStatus(report);
    object["summary"] = summaryLine(report);
    return object;
}

}  // namespace

std::string summaryLine(const Report& report) {
    // With an error kind the counts, the library check and the findings are all left out of the
    // line.
    if (report.errorKind != ErrorKind::none) return "no step run: " + report.error;
    std::string line;
    if (report.interrupted)
        line = "interrupted" +
               (report.interruptedDuring.empty() ? "" : " during " + report.interruptedDuring) +
               "; ";
    const size_t run = report.steps.size();
    const size_t ok = countStatus(report, StepStatus::ok);
    const size_t failedSteps = countStatus(report, StepStatus::failed);
    const size_t wrong = countStatus(report, StepStatus::notAsDocumented);
    // With 5 steps run, 1 in notRun and 1 failed the line reads "5 of 6 steps run: 4 ok, 1
    // failed", and with none in notRun it begins "5 steps run".
    line += run == planned(report)
                ? plural(run, "step", "steps") + " run"
                : std::to_string(run) + " of " + plural(planned(report), "step", "steps") + " run";
    // With no step run there is nothing to break down, and ok == run would otherwise claim "all
    // ok" for 0 of 0.
    if (run > 0) {
        if (ok == run) {
            line += ": all ok";
        } else {
            line += ": " + std::to_string(ok) + " ok";
            if (failedSteps) line += ", " + std::to_string(failedSteps) + " failed";
            if (wrong) line += ", " + std::to_string(wrong) + " not as documented";
        }
    }
    line += libraryCheckPassed(report) ? "; library check passed" : "; library check FAILED";
    const size_t found = findings(report).size();
    line += found == 0 ? "; no findings" : "; " + plural(found, "finding", "findings");
    return line;
}

namespace {

// Lists longer than this become a count.
constexpr size_t kMostListed = 3;

// The steps --only or --skip left out, in one short line: the shorter of
// the two lists.
std::string leftOut(const Settings& settings) {
    const std::vector<StepId>& left = settings.left;
    if (left.size() <= kMostListed) return joined(left);
    // The peer steps count only when there are peers.
    std::vector<StepId> run;
    size_t steps = 0;
    for (const StepDefinition& definition : stepDefinitions()) {
        if (definition.id >= StepId::peerSend && settings.peers.empty()) continue;
        ++steps;
        if (std::find(left.begin(), left.end(), definition.id) == left.end())
            run.push_back(definition.id);
    }
    return std::to_string(left.size()) + " of " + std::to_string(steps) + " steps" +
           (run.empty() ? "" : "; run: " + joined(run));
}

}  // namespace

std::string textHead(const Report& report) {
    std::string out = "qvrxdiag " + report.toolVersion + " (" + report.target + ")\n";
    const LibraryFile& library = report.library;
    if (library.path.empty()) {
        out += "library        " + library.requested + "\n";
    } else {
        out += "library        " + library.path + "\n";
        if (library.file != library.path) out += "               the file " + library.file + "\n";
        out += "               version " +
               (library.version.empty() ? "unknown (the file tells none)"
                                        : library.version + " (" + library.versionSource + ")") +
               "\n";
    }
    if (report.errorKind != ErrorKind::none) return out;
    const Settings& settings = report.settings;
    out += "log directory  " + settings.logDirectory +
           (settings.logDirectoryProblem.empty()
                ? "\n"
                : " (no file may be created there: " + settings.logDirectoryProblem + ")\n");
    out += "echo host      " + settings.pingHost + "\n";
    if (settings.port) out += "UDP port       " + std::to_string(*settings.port) + "\n";
    for (const std::string& peer : settings.peers)
        out += "peer           " + peer + ", " + plural(settings.rounds, "round", "rounds") + "\n";
    if (!settings.left.empty()) out += "left out       " + leftOut(settings) + "\n";
    return out + "\n";
}

// Reads just the label and the bound and ends without a newline, so it can be shown before the
// step has a result; textStepEnd begins with a space and finishes the line.
std::string textStepStart(const StepReport& step, size_t number, size_t total) {
    std::string counter = std::to_string(number) + "/" + std::to_string(total);
    // Right-aligns the counter in five columns, enough for two-digit totals: "3/13" gets one space
    // in front and "10/13" none.
    if (counter.size() < 5) counter.insert(0, 5 - counter.size(), ' ');
    const std::string title =
        counter + "  " + step.label + (step.bound.empty() ? "" : ", " + step.bound) + " ";
    return padded(title, kTitleWidth, '.');
}

// "ok", "FAILED", "NOT AS DOCUMENTED": the first word of a step's end.
const char* verdictWord(StepStatus status) {
    switch (status) {
        case StepStatus::ok:
            return "ok";
        case StepStatus::failed:
            return "FAILED";
        case StepStatus::notAsDocumented:
            return "NOT AS DOCUMENTED";
    }
    return "";
}

std::string textStepEnd(const StepReport& step) {
    // The verdict first: the export's raw result is labelled, so that it
    // does not read like an exit code.
    std::string out = std::string(" ") + verdictWord(step.status) +
                      (step.called ? ", result " + std::to_string(step.result) : ", not called") +
                      ": " + step.meaning + "\n";
    for (const std::string& problem : step.problems)
        out += "        not as documented: " + problem + "\n";
    // Cuts newlines and spaces off the end of what was printed. Output that is empty or made of
    // nothing else gives npos, and the block is left out.
    const size_t printedEnd = step.printed.find_last_not_of("\n ");
    if (printedEnd != std::string::npos)
        out +=
            "        printed:\n" + indented(step.printed.substr(0, printedEnd + 1), "          ");
    // Depends on the walk, not on the list: with no adapters adapterLines returns an empty string
    // and adds nothing.
    if (step.adapterWalk) out += adapterLines(step.adapters);
    return out;
}

std::string textClosing(const Report& report) {
    std::string out;
    // The error path returns before the library check and the findings, but still ends on a
    // "result:" line like the normal one.
    if (report.errorKind != ErrorKind::none) {
        out += "cannot run: " + report.error + "\n";
        if (!report.searched.empty()) out += "  searched: " + report.searched + "\n";
        return out + "result: " + summaryLine(report) + "\n";
    }
    if (report.interrupted) {
        // This local hides the function names() for the rest of the block. It is empty when the
        // interrupt left no step undone, and the "not run" part is then dropped.
        const std::string names = joined(report.notRun);
        out += "\ninterrupted (Ctrl-C)" +
               (report.interruptedDuring.empty() ? "" : " during " + report.interruptedDuring) +
               (names.empty() ? "" : "; not run: " + names) + "\n";
    }

    const std::vector<ExportCheck> checks = libraryCheck(report);
    std::string notCalled;
    size_t notCalledCount = 0;
    for (const ExportCheck& check : checks) {
        // An export with no calls is neither passed nor failed here; it is counted and named for
        // the "not called" line below.
        if (check.calls != 0) continue;
        ++notCalledCount;
        notCalled += (notCalled.empty() ? "" : ", ") + check.exportName;
    }
    if (libraryCheckPassed(report)) {
        out += "\nlibrary check: passed: every export called answered as documented\n";
    } else {
        out += "\nlibrary check: FAILED\n";
        // An export with several problems gets a line for each, with its name repeated.
        for (const ExportCheck& check : checks)
            for (const std::string& problem : check.problems)
                out += "    " + check.exportName + ", step " + problem + "\n";
    }
    // Four or more uncalled exports become a count such as "4 of 13 exports"; one to three are
    // named, and none gives no line. The words on left-out steps need settings.left to hold
    // something.
    if (notCalledCount > kMostListed)
        out += "    not called: " + std::to_string(notCalledCount) + " of " +
               std::to_string(checks.size()) + " exports" +
               (report.settings.left.empty() ? "" : ", their steps left out") + "\n";
    else if (!notCalled.empty())
        out += "    not called: " + notCalled + "\n";

    const std::vector<Finding> found = findings(report);
    out += found.empty() ? "\nfindings about this machine: none\n"
                         : "\nfindings about this machine: " + std::to_string(found.size()) + "\n";
    for (size_t i = 0; i < found.size(); ++i) {
        const Finding& finding = found[i];
        out += "  " + std::to_string(i + 1) + ". " + finding.title + " (" +
               findingName(finding.code) + ")\n";
        out += "       seen:   " + finding.seen + "\n";
        out += "       cause:  " + finding.cause + "\n";
        // Action and steps may be empty and then have no line; what was seen and the cause are
        // printed in any case.
        if (!finding.action.empty()) out += "       to do:  " + finding.action + "\n";
        if (!finding.steps.empty()) out += "       steps:  " + joined(finding.steps) + "\n";
    }
    return out + "\nresult: " + summaryLine(report) + "\n";
}

std::string textReport(const Report& report) {
    std::string out = textHead(report);
    // Numbers start at 1 and the total includes notRun, so an interrupted run of 5 out of 7 stops
    // at "5/7".
    for (size_t i = 0; i < report.steps.size(); ++i)
        out +=
            textStepStart(report.steps[i], i + 1, planned(report)) + textStepEnd(report.steps[i]);
    return out + textClosing(report);
}

// The number is the caller's to keep: it should start at 1 and follow the order of the steps, as
// jsonDocument numbers them.
std::string jsonStep(const StepReport& step, size_t number) {
    return asciiJsonLine(stepObject(step, number));
}

std::string jsonSummary(const Report& report) {
    return asciiJsonLine(summaryObject(report, "summary", nullptr));
}

// Uses the same step objects as jsonStep, so a step looks alike in both forms; the "report" type
// tells the whole document from a bare summary.
std::string jsonDocument(const Report& report) {
    Json steps = Json::array();
    for (size_t i = 0; i < report.steps.size(); ++i)
        steps.push_back(stepObject(report.steps[i], i + 1));
    return asciiJsonLine(summaryObject(report, "report", &steps));
}

}  // namespace qvrxdiag
