// qvrxdiag's report: what each step returned, as text for a person or as one
// JSON object for a script. Kept apart from the run so that tests can feed
// it any bytes the platform's texts may hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvrxdiag {

struct Outcome {
    int32_t result;
    bool ok;  // false only for the family's failure value
    std::string meaning;
    std::string details{};  // further lines, shown below the step
};

struct StepReport {
    std::string name;   // in --json
    std::string label;  // in the text report
    Outcome outcome;
};

struct Report {
    std::string version;  // qvrxdiag's own
    std::string library;  // as given to the loader
    std::string error;    // why the run stopped before its first step, or empty
    std::vector<StepReport> steps;
};

bool allOk(const Report& report);

// "all 14 steps ok", "2 of 14 steps failed: ping the host, ...", or the error.
std::string summaryLine(const Report& report);

// The step lines, the indented details and the summary line. Texts go out as
// the library gave them (bytes of the system's code page).
std::string textReport(const Report& report);

// One JSON object on one line, ended by a line feed. Every text becomes a
// JSON string; each byte sequence in it that is not valid UTF-8 (code-page
// texts of adapters, for instance) is replaced by one U+FFFD, and everything
// outside ASCII is written as a \u escape, so the output is valid JSON in
// 7-bit ASCII whatever the texts held.
std::string jsonReport(const Report& report);

}  // namespace qvrxdiag
