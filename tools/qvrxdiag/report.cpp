#include "report.h"

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace qvrxdiag {

bool allOk(const Report& report) {
    if (!report.error.empty()) return false;
    for (const StepReport& step : report.steps)
        if (!step.outcome.ok) return false;
    return true;
}

std::string summaryLine(const Report& report) {
    if (!report.error.empty()) return "no step run: " + report.error;
    std::string failedLabels;
    size_t failed = 0;
    for (const StepReport& step : report.steps) {
        if (step.outcome.ok) continue;
        failedLabels += (failed ? ", " : "") + step.label;
        ++failed;
    }
    const std::string total = std::to_string(report.steps.size());
    if (failed == 0) return "all " + total + " steps ok";
    return std::to_string(failed) + " of " + total +
           (report.steps.size() == 1 ? " step" : " steps") + " failed: " + failedLabels;
}

std::string textReport(const Report& report) {
    constexpr size_t kLabelWidth = 26;
    std::string out = "qvrxdiag " + report.version + ", library " + report.library + "\n";
    for (const StepReport& step : report.steps) {
        std::string line = step.label + ' ';
        if (line.size() < kLabelWidth) line.append(kLabelWidth - line.size(), '.');
        std::string result = std::to_string(step.outcome.result);
        if (result.size() < 3) result.insert(0, 3 - result.size(), ' ');
        out += line;
        out += ' ';
        out += result;
        out += "  ";
        out += step.outcome.meaning;
        out += step.outcome.ok ? "\n" : "  [FAILED]\n";
        // Indented under the step, line by line.
        const std::string& details = step.outcome.details;
        size_t start = 0;
        while (start < details.size()) {
            size_t end = details.find('\n', start);
            if (end == std::string::npos) end = details.size();
            out += "    " + details.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    return out + summaryLine(report) + "\n";
}

std::string jsonReport(const Report& report) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const StepReport& step : report.steps) {
        nlohmann::ordered_json entry = {{"step", step.name},
                                        {"result", step.outcome.result},
                                        {"ok", step.outcome.ok},
                                        {"meaning", step.outcome.meaning}};
        if (!step.outcome.details.empty()) entry["details"] = step.outcome.details;
        steps.push_back(std::move(entry));
    }
    nlohmann::ordered_json object = {{"version", report.version}, {"library", report.library}};
    if (!report.error.empty()) object["error"] = report.error;
    object["steps"] = std::move(steps);
    object["ok"] = allOk(report);
    object["summary"] = summaryLine(report);
    return asciiJsonLine(object);
}

}  // namespace qvrxdiag
