/*
 * Turns a report and its verdicts into JSON, with the same builders behind all three output forms.
 * A step goes through stepObject and the rest through summaryObject; jsonDocument puts the step
 * objects inside the summary, while jsonStep and jsonSummary give them out singly for a run that
 * prints as it goes. Nothing is kept between calls, so the caller of jsonStep must count the steps
 * itself. The ordered JSON type writes keys in the order they are added, so moving an assignment
 * moves the key in the output.
 */
#include "json_report.h"

#include <nlohmann/json.hpp>

#include "json_text.h"
#include "steps.h"
#include "text_report.h"

namespace qvrxdiag {
namespace {

using Json = nlohmann::ordered_json;

// The switch has no default case, so a compiler that warns about unhandled enumerators points here
// when a status is added. The empty string is reached only by a status without a case.
const char* statusName(StepStatus status) {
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

// The empty text for none does not get into the output: summaryObject writes a null error for that
// kind without calling this.
const char* errorKindName(ErrorKind kind) {
    switch (kind) {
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

template <typename T>
Json valueOrNull(const std::optional<T>& value) {
    // Both branches are made Json explicitly because the conditional operator needs a common type.
    // The test is on the optional, so a value of 0 is written as 0 and not as null.
    return value ? Json(*value) : Json(nullptr);
}

// The keys depend on the record, so a reader must look at that one first: the address is a text
// under ipv4_address in a restart record, but hardware bytes and a number in a stepping one.
Json adapterJson(const Adapter& adapter) {
    Json object = {{"record", adapter.restart ? "restart" : "stepping"}};
    if (adapter.restart) {
        object["ipv4_address"] = adapter.ipv4Address;
        object["description"] = adapter.description;
    } else {
        object["adapter_name"] = adapter.name;
        object["hardware_address_first_4_bytes"] =
            adapter.addressNumber ? Json(hardwareBytes(*adapter.addressNumber)) : Json(nullptr);
        object["hardware_address_number"] = valueOrNull(adapter.addressNumber);
        object["address_text"] = adapter.addressText;
    }
    object["gateway"] = adapter.gateway;
    // Any value but 0 counts as enabled, and the raw number is kept beside it: 2 gives true and 2.
    object["dhcp_enabled"] = adapter.dhcp != 0;
    object["dhcp_value"] = adapter.dhcp;
    return object;
}

Json stepObject(const StepReport& step, size_t number) {
    // A step that was not called gets a null result, so that a stored number is not read as the
    // export's answer. The duration is converted to fractional milliseconds: 1500 microseconds
    // become 1.5.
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
    // Chosen by step and not by value: both keys appear for this step even when null, which tells
    // a state that could not be read from a step that has none.
    if (step.id == StepId::firewallState) {
        object["firewall_enabled"] = valueOrNull(step.firewallEnabled);
        object["platform_code"] = valueOrNull(step.platformCode);
    }
    if (!step.peer.empty()) {
        object["peer"] = step.peer;
        object["round"] = step.round;
        // The ping to a peer is left out because round_trip_ms comes from the host block above;
        // assigning it again would replace that value with peerRoundTripMs.
        if (step.id != StepId::peerPing) {
            object["round_trip_ms"] = valueOrNull(step.peerRoundTripMs);
            object["wrong_answer"] = step.wrongAnswer;
        }
        if (step.id == StepId::peerReceive) object["hold_ms"] = valueOrNull(step.holdMs);
        if (step.id == StepId::peerReplyCheck) object["port_unreachable"] = step.portUnreachable;
    }
    // The flag decides, not the list, so a walk that delivered no adapter still gives an empty
    // array.
    if (step.adapterWalk) {
        Json adapters = Json::array();
        for (const Adapter& adapter : step.adapters) adapters.push_back(adapterJson(adapter));
        object["adapters"] = std::move(adapters);
    }
    return object;
}

// Everything but the steps: the summary object of --json-lines, and the
// document of --json around its steps.
Json summaryObject(const Report& report, const Verdicts& verdicts, const char* type,
                   const Json* steps) {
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
    for (const ExportCheck& check : verdicts.exports)
        exports.push_back({{"export", check.exportName},
                           {"ordinal", check.ordinal},
                           {"calls", check.calls},
                           {"problems", check.problems}});
    Json findingList = Json::array();
    for (const Finding& finding : verdicts.findings)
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
        {"steps_planned", stepsPlanned(report)},
        {"steps_run", report.steps.size()},
        {"steps_ok", stepsWith(report, StepStatus::ok)},
        {"steps_failed", stepsWith(report, StepStatus::failed)},
        {"steps_not_as_documented", stepsWith(report, StepStatus::notAsDocumented)}};
    // Added at this point so that the steps stand before the library check and the findings. The
    // summary of --json-lines passes a null pointer and gets no such key, though it still has the
    // step counts.
    if (steps) object["steps"] = *steps;
    object["library_check"] = {{"passed", verdicts.libraryCheckPassed}, {"exports", exports}};
    object["findings"] = std::move(findingList);
    object["exit_status"] = exitStatus(report, verdicts);
    object["summary"] = summaryLine(report, verdicts);
    return object;
}

}  // namespace

std::string jsonStep(const StepReport& step, size_t number) {
    return asciiJsonLine(stepObject(step, number));
}

std::string jsonSummary(const Report& report, const Verdicts& verdicts) {
    return asciiJsonLine(summaryObject(report, verdicts, "summary", nullptr));
}

// Steps are numbered from 1 in the report's order, so index 0 becomes number 1. Each keeps its own
// schema and type keys, just as jsonStep writes it for the same number.
std::string jsonDocument(const Report& report, const Verdicts& verdicts) {
    Json steps = Json::array();
    for (size_t i = 0; i < report.steps.size(); ++i)
        steps.push_back(stepObject(report.steps[i], i + 1));
    return asciiJsonLine(summaryObject(report, verdicts, "report", &steps));
}

}  // namespace qvrxdiag
