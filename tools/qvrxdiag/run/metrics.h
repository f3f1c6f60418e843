// The run as Prometheus metrics: the text exposition format (0.0.4) that
// the node exporter's and windows_exporter's textfile collectors read. The
// names, labels and meanings are a contract, like the JSON's
// (docs/monitoring.md).
#pragma once

#include <string>
#include <utility>

#include "report.h"

namespace qvrxdiag {

// What the report itself does not hold.
struct RunTiming {
    double endedAt = 0;  // when the run ended, Unix time in seconds
    double seconds = 0;  // its wall time
};

// The metrics of `report`: UTF-8, LF line ends, every family with its
// # HELP and # TYPE, label values escaped; bytes that are not UTF-8 (a
// code-page path) become U+FFFD.
std::string metricsText(const Report& report, const Verdicts& verdicts, const RunTiming& timing);

// A text in the exposition format, family by family: each family's # HELP
// and # TYPE, then its samples, each with `runLabels` (label="value" pairs
// separated by commas; none when empty) after its own labels.
class MetricsText {
public:
    explicit MetricsText(std::string runLabels = "") : runLabels_(std::move(runLabels)) {}
    void family(const char* name, const char* help) { family(name, "gauge", help); }
    void family(const char* name, const char* type, const char* help);
    void sample(double value);
    void sample(const char* label, const std::string& labelValue, double value);
    // LABELS: label="value" pairs, each followed by a comma.
    void labelled(const std::string& labels, double value);
    const std::string& text() const { return out_; }

private:
    std::string runLabels_;
    std::string name_;
    std::string out_;
};

// A label value or a # HELP text in the format's escapes.
std::string escapedLabelValue(const std::string& text);

}  // namespace qvrxdiag
