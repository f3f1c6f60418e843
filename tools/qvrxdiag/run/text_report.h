// The report as text for a person, in the pieces the run prints as it goes:
// the head, each step's start and end, and the closing part (the library
// check, the findings, the summary line). Texts go out as the library gave
// them.
#pragma once

#include <string>

#include "report.h"

namespace qvrxdiag {

std::string textHead(const Report& report);
std::string textStepStart(const StepReport& step, size_t number, size_t total);
std::string textStepEnd(const StepReport& step);
std::string textClosing(const Report& report, const Verdicts& verdicts);
std::string textReport(const Report& report, const Verdicts& verdicts);  // all of it
// The summary line: "14 steps run: all ok; library check passed; no findings".
std::string summaryLine(const Report& report, const Verdicts& verdicts);

}  // namespace qvrxdiag
