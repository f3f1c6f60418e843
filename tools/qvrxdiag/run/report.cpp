// What the report's writers share.
#include <algorithm>
#include <cstdio>

#include "report.h"

namespace qvrxdiag {

// Answers the writers' questions about a report by scanning its step lists afresh, and formats an
// adapter's number as bytes.
size_t stepsPlanned(const Report& report) { return report.steps.size() + report.notRun.size(); }

// Peer steps repeat per peer and round; this finds the first. The pointer lasts only until
// report.steps changes.
const StepReport* stepOf(const Report& report, StepId id) {
    for (const StepReport& step : report.steps)
        if (step.id == id) return &step;
    return nullptr;
}

size_t stepsWith(const Report& report, StepStatus status) {
    return static_cast<size_t>(
        std::count_if(report.steps.begin(), report.steps.end(),
                      [status](const StepReport& step) { return step.status == status; }));
}

std::string hardwareBytes(int32_t number) {
    // Unsigned, so the last shift brings in zeros: -2 gives "FE-FF-FF-FF".
    const uint32_t bits = static_cast<uint32_t>(number);
    char text[16];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X", bits & 0xFF, (bits >> 8) & 0xFF,
                  (bits >> 16) & 0xFF, bits >> 24);
    return text;
}

}  // namespace qvrxdiag
