/*
 * Writes one run as metrics in the Prometheus text format. metricsText makes one MetricsText and
 * passes it through five functions, which add their families to the same buffer: the run, the
 * machine's steps, what they measured, the verdicts and the peers. A family must be opened before
 * its samples, because labelled takes the metric's name from the last call to family. The format
 * wants the lines of a family together, so the functions loop over steps or peers once per family,
 * not once per step.
 */
#include "metrics.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "peer_steps.h"
#include "steps.h"

namespace qvrxdiag {
namespace {

// Bytes that are not UTF-8 become U+FFFD, one for each byte that cannot
// start or continue a sequence; overlong forms, surrogates and code points
// above U+10FFFF are not UTF-8.
std::string validUtf8(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A length of 0 marks a byte that cannot start a sequence; C0 and C1 are among them, since
        // they could only begin overlong forms. `lowest` is the smallest code point that needs
        // this many bytes, so a smaller result is overlong.
        size_t length = 0;
        uint32_t lowest = 0;
        if (lead < 0x80) {
            out += text[at++];
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
        }
        // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. E2 82 AC starts with 2, then gives 0x82 and at last 0x20AC, the euro sign. The
        // loop below stops at the first byte that is no continuation or at the end of the text, so
        // a cut-off sequence is not read past its end.
        uint32_t point = length == 0 ? 0 : lead & (0x7F >> length);
        size_t taken = 1;
        while (length != 0 && taken < length && at + taken < text.size() &&
               (static_cast<unsigned char>(text[at + taken]) & 0xC0) == 0x80)
            point = (point << 6) | (static_cast<unsigned char>(text[at + taken++]) & 0x3F);
        const bool whole = length != 0 && taken == length && point >= lowest && point <= 0x10FFFF &&
                           (point < 0xD800 || point > 0xDFFF);
        if (whole)
            out.append(text, at, length);
        else
            out += kReplacement;
        // After a rejected sequence only its first byte is skipped and the next ones are examined
        // afresh: C3 41 gives U+FFFD and then the letter A.
        at += whole ? length : 1;
    }
    return out;
}

// A sample's value: integers as integers, the rest in the shortest form
// that reads back as the same double.
std::string number(double value) {
    // The buffer holds any double in its shortest form, so the error code is not looked at.
    // to_chars takes the shorter of plain and exponent notation: 0.25 stays 0.25, while 100000
    // becomes 1e+05. It ignores the locale and writes no null byte, hence the explicit end.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The run itself: what ran, when, how long, how it ended.
void runFamilies(const Report& report, const Verdicts& verdicts, const RunTiming& timing,
                 MetricsText* metrics) {
    // Without a path the library is named as it was requested, so the label still tells which one
    // was meant.
    const std::string library =
        report.library.path.empty() ? report.library.requested : report.library.path;
    metrics->family("qvrxdiag_info", "The qvrxdiag that ran: its version, target and library.");
    metrics->labelled("version=\"" + escapedLabelValue(report.toolVersion) + "\",target=\"" +
                          escapedLabelValue(report.target) + "\",library=\"" +
                          escapedLabelValue(library) + "\",",
                      1);
    metrics->family("qvrxdiag_last_run_timestamp_seconds",
                    "When the last run ended, in Unix time.");
    metrics->sample(timing.endedAt);
    metrics->family("qvrxdiag_run_duration_seconds", "The last run's wall time.");
    metrics->sample(timing.seconds);
    metrics->family("qvrxdiag_exit_status", "The exit status the last run ended with.");
    metrics->sample(exitStatus(report, verdicts));
}

// The machine's steps; the peer steps repeat, and their metrics are the peers'.
void stepFamilies(const Report& report, MetricsText* metrics) {
    // Several runs of one peer step would give samples with identical labels, which the format
    // does not allow within a family. The pointers refer into the report, which must not change
    // while they are in use.
    std::vector<const StepReport*> machineSteps;
    for (const StepReport& step : report.steps)
        if (step.peer.empty()) machineSteps.push_back(&step);
    if (machineSteps.empty()) return;
    metrics->family("qvrxdiag_step_ok",
                    "1 when the step's export did its work, 0 when it failed or answered not "
                    "as documented; for each step that ran.");
    for (const StepReport* step : machineSteps)
        metrics->sample("step", stepName(step->id), step->status == StepStatus::ok ? 1 : 0);
    metrics->family("qvrxdiag_step_result", "The export's own result for the step.");
    for (const StepReport* step : machineSteps)
        if (step->called) metrics->sample("step", stepName(step->id), step->result);
    metrics->family("qvrxdiag_step_duration_seconds", "How long the step took.");
    for (const StepReport* step : machineSteps)
        metrics->sample("step", stepName(step->id),
                        std::chrono::duration<double>(step->duration).count());
}

// What the steps measured of the machine, where they could.
void machineFamilies(const Report& report, MetricsText* metrics) {
    const StepReport* ping = stepOf(report, StepId::ping);
    if (ping && ping->roundTripMs && ping->host) {
        metrics->family("qvrxdiag_echo_round_trip_seconds",
                        "The echo's round trip, when a reply came.");
        metrics->sample(*ping->roundTripMs / 1000.0);
    }
    const StepReport* firewall = stepOf(report, StepId::firewallState);
    // The second test asks whether a state was read, not whether the firewall is on: a state of
    // off passes it and gives a sample of 0.
    if (firewall && firewall->firewallEnabled) {
        metrics->family("qvrxdiag_firewall_enabled",
                        "1 when the firewall is on, 0 when it is off; only when it could be read.");
        metrics->sample(*firewall->firewallEnabled ? 1 : 0);
    }
    const StepReport* walk = stepOf(report, StepId::adapterWalk);
    if (walk) {
        metrics->family("qvrxdiag_adapters", "The adapters the walk delivered.");
        metrics->sample(static_cast<double>(walk->adapters.size()));
    }
}

void verdictFamilies(const Report& report, const Verdicts& verdicts, MetricsText* metrics) {
    // A library that could not be loaded, or lacks exports, fails the check.
    const bool loaded = report.errorKind != ErrorKind::libraryNotLoadable &&
                        report.errorKind != ErrorKind::exportsMissing;
    metrics->family("qvrxdiag_library_check_ok",
                    "1 when the library loaded and every export called answered as documented.");
    metrics->sample(loaded && verdicts.libraryCheckPassed ? 1 : 0);
    metrics->family("qvrxdiag_finding",
                    "1 when the last run found this about the machine, else 0; every finding "
                    "qvrxdiag knows.");
    // Going over the known kinds rather than the findings gives each machine finding a sample in
    // every run, so its series falls to 0 when the condition ends instead of vanishing.
    for (const FindingKind& kind : findingKinds()) {
        if (kind.perPeer) continue;  // qvrxdiag_peer_finding's
        const bool seen =
            std::any_of(verdicts.findings.begin(), verdicts.findings.end(),
                        [&kind](const Finding& finding) { return finding.code == kind.code; });
        metrics->sample("finding", kind.id, seen ? 1 : 0);
    }
}

// For each peer, what its steps counted, and its findings.
void addPeerMetrics(const Report& report, const std::vector<Finding>& found, MetricsText* metrics) {
    const std::vector<PeerTally> tallies = peerTallies(report);
    if (tallies.empty()) return;
    // Writes one family with a sample for each peer whose `value` gives a number. The optional is
    // tested for presence, so a count of 0 is still written, while nullopt leaves that peer out.
    auto each = [&](const char* name, const char* help, auto value) {
        metrics->family(name, help);
        for (const PeerTally& tally : tallies)
            if (const std::optional<double> sample = value(tally))
                metrics->sample("peer", tally.peer, *sample);
    };
    each("qvrxdiag_peer_requests_sent",
         "Requests sent to the peer: the library's and the tool's own.",
         [](const PeerTally& t) -> std::optional<double> { return t.sent + t.checkSent; });
    each("qvrxdiag_peer_answers_received",
         "Answers that came to the library's receive on the port the request named.",
         [](const PeerTally& t) -> std::optional<double> { return t.answers; });
    each("qvrxdiag_peer_replies_received", "Replies that came back to the tool's own socket.",
         [](const PeerTally& t) -> std::optional<double> { return t.replies; });
    each("qvrxdiag_peer_round_trip_seconds",
         "The answers' mean round trip, less the peer's hold; only when an answer came.",
         [](const PeerTally& t) -> std::optional<double> {
             // Without an answer there is no mean, and the division below would be by zero.
             if (t.answers == 0) return std::nullopt;
             return t.answerMs / t.answers / 1000;
         });
    each("qvrxdiag_peer_echo_round_trip_seconds",
         "The echoes' mean round trip; only when an echo reply came.",
         [](const PeerTally& t) -> std::optional<double> {
             if (t.echoReplies == 0) return std::nullopt;
             return t.echoMs / t.echoReplies / 1000;
         });
    metrics->family("qvrxdiag_peer_finding",
                    "1 when the last run found this about the path to the peer, else 0; every "
                    "peer finding qvrxdiag knows.");
    // One sample for each pair of peer and per-peer kind: 2 peers and 3 such kinds give 6. A
    // finding counts for a peer only when both its code and its peer text match.
    for (const PeerTally& tally : tallies)
        for (const FindingKind& kind : findingKinds()) {
            if (!kind.perPeer) continue;
            const bool seen = std::any_of(found.begin(), found.end(), [&](const Finding& f) {
                return f.code == kind.code && f.peer == tally.peer;
            });
            metrics->labelled(
                "peer=\"" + escapedLabelValue(tally.peer) + "\",finding=\"" + kind.id + "\",",
                seen ? 1 : 0);
        }
}

}  // namespace

void MetricsText::family(const char* name, const char* type, const char* help) {
    // Kept for the samples that follow. The help text is written as given, so it must not contain
    // a line break or a backslash.
    name_ = name;
    out_ += std::string("# HELP ") + name + " " + help + "\n";
    out_ += std::string("# TYPE ") + name + " " + type + "\n";
}

void MetricsText::sample(double value) { labelled("", value); }

void MetricsText::sample(const char* label, const std::string& labelValue, double value) {
    labelled(std::string(label) + "=\"" + escapedLabelValue(labelValue) + "\",", value);
}

void MetricsText::labelled(const std::string& labels, double value) {
    // Own labels end in a comma so that the run's can follow directly: step="a", and host="h" join
    // to step="a",host="h". Without run labels the comma left at the end is removed, and with no
    // labels at all the braces are left out too.
    std::string all = labels + runLabels_;
    if (!all.empty() && all.back() == ',') all.pop_back();
    out_ += name_ + (all.empty() ? "" : "{" + all + "}") + " " + number(value) + "\n";
}

std::string escapedLabelValue(const std::string& text) {
    std::string out;
    // Working byte by byte is right because the text is valid UTF-8 by now: the bytes of a
    // multi-byte character are all 0x80 or above and cannot be mistaken for a backslash, a quote
    // or a line feed.
    for (const char c : validUtf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string metricsText(const Report& report, const Verdicts& verdicts, const RunTiming& timing) {
    // Every sample carries the run's label, the echo's host: runs of several
    // targets then write files whose series stay apart in one textfile
    // directory.
    MetricsText metrics("host=\"" + escapedLabelValue(report.settings.pingHost) + "\"");
    runFamilies(report, verdicts, timing, &metrics);
    stepFamilies(report, &metrics);
    machineFamilies(report, &metrics);
    verdictFamilies(report, verdicts, &metrics);
    addPeerMetrics(report, verdicts.findings, &metrics);
    // The buffer is copied into the result, since text() returns a reference into the local
    // object.
    return metrics.text();
}

}  // namespace qvrxdiag
