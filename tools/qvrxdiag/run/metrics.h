// The run as Prometheus metrics: the text exposition format (0.0.4) that
// the node exporter's and windows_exporter's textfile collectors read. The
// names, labels and meanings are a contract, like the JSON's
// (docs/monitoring.md).
#pragma once

#include <string>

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

// A label value or a # HELP text in the format's escapes.
std::string escapedLabelValue(const std::string& text);

}  // namespace qvrxdiag
