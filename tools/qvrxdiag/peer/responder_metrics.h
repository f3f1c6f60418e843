// The responder's metrics, for the textfile collector, like the run's
// (docs/monitoring.md): what it received from each source, what it refused
// and why, and when it started.
#pragma once

#include <string>

#include "responder.h"

namespace qvrxdiag::peer {

// `startedAt` in Unix time, seconds.
std::string responderMetrics(const Responder& responder, double startedAt);

}  // namespace qvrxdiag::peer
