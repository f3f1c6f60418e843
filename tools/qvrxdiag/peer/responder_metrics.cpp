#include "responder_metrics.h"

#include "metrics.h"

namespace qvrxdiag::peer {

std::string responderMetrics(const Responder& responder, double startedAt) {
    MetricsText metrics;
    metrics.family("qvrxdiag_peer_start_time_seconds", "gauge",
                   "When this qvrxdiag peer started, in Unix time.");
    metrics.sample(startedAt);
    metrics.family("qvrxdiag_peer_requests_total", "counter",
                   "Datagrams received from each source, answered or not; at most 256 sources, "
                   "the rest as source=\"other\".");
    for (const auto& [source, requests] : responder.requestsBySource())
        metrics.sample("source", source, static_cast<double>(requests));
    metrics.family("qvrxdiag_peer_answered_total", "counter",
                   "Requests that got an answer and a reply.");
    metrics.sample(static_cast<double>(responder.answered()));
    metrics.family("qvrxdiag_peer_refused_total", "counter",
                   "Datagrams that got nothing back, by reason; every reason, 0 included.");
    for (size_t reason = 0; reason < kRefusals; ++reason) {
        const auto refusal = static_cast<Refusal>(reason);
        metrics.sample("reason", refusalName(refusal),
                       static_cast<double>(responder.refused(refusal)));
    }
    return metrics.text();
}

}  // namespace qvrxdiag::peer
