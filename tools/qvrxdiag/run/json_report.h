// The report as JSON for a script (docs/qvrxdiag-report.schema.json): one
// object a line, in 7-bit ASCII whatever bytes the texts hold.
#pragma once

#include <string>

#include "report.h"

namespace qvrxdiag {

// The version of the JSON layout.
constexpr int kJsonSchema = 2;

std::string jsonStep(const StepReport& step, size_t number);               // --json-lines, per step
std::string jsonSummary(const Report& report, const Verdicts& verdicts);   // --json-lines, last
std::string jsonDocument(const Report& report, const Verdicts& verdicts);  // --json

}  // namespace qvrxdiag
