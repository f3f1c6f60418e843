/*
 * Tests the UDP path to a peer in rounds and turns what the steps recorded into findings.
 * peerSend() has the library send a request that names an answer port, and leaves the nonce, port
 * and send time in the host's shared peerRound, where peerReceive() picks them up, so the send
 * must come first in a round. peerReplyCheck() repeats the exchange over a socket of the tool's
 * own, which separates faults of the path from a firewall that blocks the library's port. Later
 * peerTallies() folds the step reports into one tally per peer, and addPeerFindings() judges the
 * path from those counts.
 */
#include "peer_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "explain.h"
#include "ulmavexa.h"

namespace qvrxdiag {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kShownBytes = 40;  // of a wrong answer, in the step's meaning

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes outside printable ASCII become dots, so a stranger's datagram cannot put control
// characters into the report; 45 bytes show as the first 40 followed by three dots.
std::string shown(const std::string& bytes) {
    std::string text;
    for (const char c : bytes.substr(0, kShownBytes)) text += c >= 0x20 && c < 0x7F ? c : '.';
    return "\"" + text + (bytes.size() > kShownBytes ? "...\"" : "\"");
}

// The library's answer departs from what it documents.
void undocumented(StepReport* step, std::string problem) {
    step->status = StepStatus::notAsDocumented;
    step->problems.push_back(std::move(problem));
    step->meaning = "not as documented: " + step->problems.back();
}

// The flag outlives the step's text: peerTallies() collects it, and the peer then gets a
// wrong-answer finding instead of one about lost answers.
void wrongAnswer(StepReport* step, const std::string& bytes) {
    step->wrongAnswer = true;
    fail(step, "something answered that is no qvrxdiag peer of this version: " + shown(bytes));
}

std::string roundTripText(double milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", milliseconds);
    return text;
}

}  // namespace

void peerSend(const Host& host, StepReport* step) {
    PeerRound& round = *host.peerRound;
    const uint16_t port =
        static_cast<uint16_t>(host.port ? *host.port : static_cast<int32_t>(plainudp::freePort()));
    // Cleared first, so that an early return below keeps peerReceive() from waiting on an older
    // round's request.
    round.sent = false;
    if (port == 0) {
        step->called = false;
        fail(step, "the tool found no free port for the answer");
        return;
    }
    round.request = {peer::newNonce(), round.round, port};
    step->port = port;
    const std::string request = peer::requestText(round.request);
    // Taken before the call, so the round trip includes the time the library spends sending.
    round.sentAt = Clock::now();
    step->result = host.api.QVRXSendMessage(
        request.c_str(), plainudp::dotted(round.peer.address).c_str(), round.peer.port, 0);
    if (step->result == QVRX_UDP_FAILED) {
        fail(step, "the request could not be sent (no socket, or no route to the peer)");
        return;
    }
    if (step->result != static_cast<int32_t>(request.size())) {
        undocumented(step, "returned " + std::to_string(step->result) + " for a datagram of " +
                               std::to_string(request.size()) + " bytes");
        return;
    }
    step->bytes = step->result;
    round.sent = true;
    succeed(step, std::to_string(step->result) + " bytes sent, asking for the answer on port " +
                      std::to_string(port));
}

// Waits for the answer through the library and accepts it if it parses as an answer and carries
// this round's nonce and number. The report keeps the failures apart: no answer, an impossible
// return value, a stranger's bytes, and an answer to another request.
void peerReceive(const Host& host, StepReport* step) {
    const PeerRound& round = *host.peerRound;
    if (!round.sent) {
        step->called = false;
        fail(step, "no request was sent, so no answer is waited for");
        return;
    }
    step->port = round.request.port;
    char buffer[peer::kLongestRequest + 1] = {};
    // Passed as the buffer's size and read again after a failure: a length still unchanged is
    // taken as a failure before the wait, a changed one as a timeout.
    int32_t length = sizeof buffer;
    step->result =
        host.api.QVRXReceiveMessage(0, round.request.port, kPeerReceiveTimeout, buffer, &length);
    const double elapsedMs = millisecondsSince(round.sentAt);
    const std::string where = "port " + std::to_string(round.request.port);
    if (step->result == QVRX_UDP_FAILED) {
        fail(step, length == static_cast<int32_t>(sizeof buffer)
                       ? "no socket, or " + where + " could not be bound"
                       : "no answer on " + where + " within " +
                             std::to_string(kPeerReceiveTimeout) + " s");
        return;
    }
    // Checked before the bytes are copied, because a count beyond the buffer would make the string
    // below read past its end.
    if (step->result < 0 || step->result > static_cast<int32_t>(sizeof buffer)) {
        undocumented(step, "returned " + std::to_string(step->result) + " for a buffer of " +
                               std::to_string(sizeof buffer) + " bytes");
        return;
    }
    step->bytes = step->result;
    const std::string bytes(buffer, static_cast<size_t>(step->result));
    const std::optional<peer::Response> answer = peer::parseResponse(bytes);
    if (!answer || answer->kind != peer::ResponseKind::answer) {
        wrongAnswer(step, bytes);
        return;
    }
    // With a fixed port, an answer left over from an earlier round can arrive here; the nonce and
    // the round keep it from counting as this one's.
    if (answer->nonce != round.request.nonce || answer->round != round.round) {
        fail(step, "an answer to another request came on " + where + ", not this round's");
        return;
    }
    step->holdMs = answer->holdMs;
    // The peer's hold is taken off: 250.4 ms elapsed with a hold of 200 gives 50.4. The two times
    // are measured on different machines, so a hold slightly above the elapsed time is clamped to
    // 0.
    step->peerRoundTripMs = std::max(0.0, elapsedMs - answer->holdMs);
    succeed(step, "the answer came on " + where + " in " + roundTripText(*step->peerRoundTripMs) +
                      " (after a hold of " + std::to_string(answer->holdMs) + " ms)");
}

// Sends a request from a connected socket of the tool's own and waits on that same socket for the
// reply. The reply therefore returns along a flow this machine opened, which a stateful firewall
// usually admits even when it blocks the library's answer port.
void peerReplyCheck(const Host& host, StepReport* step) {
    const PeerRound& round = *host.peerRound;
    // Not the library's: the result is the byte count the tool's own send reported.
    const plainudp::Socket socket = plainudp::open("0.0.0.0", 0);
    // Connecting lets the system pass an ICMP port unreachable on to this socket, which appears
    // below as refused.
    if (socket == plainudp::kNoSocket || !plainudp::connectTo(socket, round.peer)) {
        plainudp::close(socket);
        step->called = false;
        fail(step, "the tool could not open its own socket to the peer");
        return;
    }
    const peer::Request request{peer::newNonce(), round.round, plainudp::localPort(socket)};
    const Clock::time_point start = Clock::now();
    step->result = plainudp::send(socket, peer::requestText(request));
    if (step->result < 0) {
        plainudp::close(socket);
        fail(step, "the tool's own request could not be sent");
        return;
    }
    std::string bytes;
    plainudp::Endpoint source;
    // One deadline covers the whole loop, so stray datagrams use up the wait instead of restarting
    // it.
    const Clock::time_point deadline = start + std::chrono::milliseconds(kPeerReplyWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const plainudp::Received received = plainudp::receiveFrom(
            socket, &bytes, &source, static_cast<int>(std::max<long long>(0, left.count())));
        if (received == plainudp::Received::nothing) {
            fail(step, "no reply to the tool's own socket within " +
                           std::to_string(kPeerReplyWaitMs / 1000) + " s");
            break;
        }
        if (received == plainudp::Received::refused) {
            step->portUnreachable = true;
            fail(step, "the peer machine answered port unreachable: nothing listens on UDP port " +
                           std::to_string(round.peer.port));
            break;
        }
        const std::optional<peer::Response> reply = peer::parseResponse(bytes);
        if (!reply) {
            wrongAnswer(step, bytes);
            break;
        }
        // The answer to this socket's own port comes after the hold: not waited for.
        if (reply->kind != peer::ResponseKind::reply || reply->nonce != request.nonce) continue;
        step->peerRoundTripMs = millisecondsSince(start);
        succeed(step, "the reply came back to the tool's own socket in " +
                          roundTripText(*step->peerRoundTripMs));
        break;
    }
    plainudp::close(socket);
}

// Starts with one tally for each configured peer, in the order of the settings, so a peer without
// steps still appears with zero counts. Steps that name no peer, or one not in the settings, are
// left out.
std::vector<PeerTally> peerTallies(const Report& report) {
    std::vector<PeerTally> tallies;
    for (const std::string& peer : report.settings.peers) tallies.push_back({peer});
    for (const StepReport& step : report.steps) {
        auto tally = std::find_if(tallies.begin(), tallies.end(),
                                  [&](const PeerTally& t) { return t.peer == step.peer; });
        if (step.peer.empty() || tally == tallies.end()) continue;
        const bool ok = step.status == StepStatus::ok;
        tally->portUnreachable = tally->portUnreachable || step.portUnreachable;
        tally->wrongAnswer = tally->wrongAnswer || step.wrongAnswer;
        switch (step.id) {
            case StepId::peerSend:
                ++tally->sends;
                tally->sent += ok ? 1 : 0;
                break;
            case StepId::peerReceive:
                ++tally->receives;
                if (ok) {
                    ++tally->answers;
                    // Relies on peerReceive() setting the round trip before it reports success.
                    tally->answerMs += *step.peerRoundTripMs;
                }
                break;
            case StepId::peerReplyCheck:
                ++tally->checks;
                // Counts requests that went out, replied to or not; called is tested too, because
                // a check without a socket sets no result.
                tally->checkSent += step.called && step.result >= 0 ? 1 : 0;
                tally->replies += ok ? 1 : 0;
                break;
            case StepId::peerPing:
                ++tally->echoes;
                if (ok) {
                    ++tally->echoReplies;
                    tally->echoMs += step.roundTripMs.value_or(0);
                }
                break;
            default:
                break;
        }
    }
    return tallies;
}

namespace {

Finding peerFinding(FindingCode code, const std::string& peer, std::string seen,
                    const explain::Cause& cause, std::vector<StepId> steps) {
    Finding finding;
    finding.code = code;
    for (const FindingKind& kind : findingKinds())
        if (kind.code == code) finding.title = kind.title + std::string(" (") + peer + ")";
    finding.seen = std::move(seen);
    finding.cause = cause.cause;
    finding.action = cause.action;
    finding.steps = std::move(steps);
    finding.peer = peer;
    return finding;
}

std::string counted(int got, int of, const char* what) {
    return std::to_string(got) + " of " + std::to_string(of) + " " + what;
}

// What one peer's tally says of the path, and which failures a finding
// about the whole path explains.
struct Path {
    // A reference into the caller's tallies, so a Path must not outlive them.
    const PeerTally& tally;
    plainudp::Endpoint endpoint;
    std::string address;
    std::string seen;  // "2 of 3 answers, 3 of 3 replies, 3 of 3 echo replies"
    bool noUdp = false;
    bool silent = false;  // not even an echo reply or an ICMP error
    bool udpWorks = false;
    bool echoBlocked = false;
    bool answersExplained = false;
    bool repliesExplained = false;
};

Path pathOf(const PeerTally& t, const plainudp::Endpoint& endpoint) {
    Path path{t, endpoint, plainudp::dotted(endpoint.address), {}};
    path.seen = counted(t.answers, t.receives, "answers") + ", " +
                counted(t.replies, t.checks, "replies") + ", " +
                counted(t.echoReplies, t.echoes, "echo replies");
    // Needs at least one UDP step to have run, so a run that skipped them is not judged as broken.
    // With 0 of 3 answers, 0 of 3 replies and 2 of 3 echo replies this is true and silent stays
    // false.
    path.noUdp = t.receives + t.checks > 0 && t.answers == 0 && t.replies == 0;
    // A port-unreachable message shows that the peer's side responds, so it rules out silence just
    // as an echo reply does.
    path.silent = path.noUdp && t.echoes > 0 && t.echoReplies == 0 && !t.portUnreachable;
    path.udpWorks = t.answers > 0 || t.replies > 0;
    path.echoBlocked = path.udpWorks && t.echoes > 0 && t.echoReplies == 0;
    path.answersExplained = path.repliesExplained = t.wrongAnswer;
    return path;
}

// The port the library waited on for the answers.
int32_t answerPort(const Report& report, const std::string& peer) {
    // The last recorded port wins when rounds used different ones; 0 means that no receive step
    // recorded one.
    int32_t port = 0;
    for (const StepReport& step : report.steps)
        if (step.peer == peer && step.id == StepId::peerReceive && step.port) port = *step.port;
    return port;
}

// At most one of wrong answer, unreachable, no UDP and inbound blocked.
void addPathFinding(const Report& report, Path* path, std::vector<Finding>* out) {
    // The order of the branches matters: a wrong answer can coincide with no valid UDP at all, and
    // silent is a special case of noUdp, so a later branch would name a less exact cause. The
    // branches after the first also mark what they explain, which keeps addLostFinding() from
    // reporting it again.
    const PeerTally& t = path->tally;
    const std::string& peer = t.peer;
    if (t.wrongAnswer) {
        out->push_back(peerFinding(
            FindingCode::peerWrongAnswer, peer,
            "something answered at " + peer + " that is no qvrxdiag peer of this version",
            {"another program has that port, or the peer runs another qvrxdiag version",
             "run `qvrxdiag peer` of version " + std::string(QVRXDIAG_VERSION) + " on " +
                 path->address + ", on a port of its own"},
            {StepId::peerReceive, StepId::peerReplyCheck}));
    } else if (path->silent) {
        path->answersExplained = path->repliesExplained = true;
        out->push_back(peerFinding(
            FindingCode::peerUnreachable, peer,
            "no answer, no reply and no echo reply: " + path->seen,
            explain::peerUnreachable(path->address),
            {StepId::peerSend, StepId::peerReceive, StepId::peerReplyCheck, StepId::peerPing}));
    } else if (path->noUdp) {
        path->answersExplained = path->repliesExplained = true;
        std::vector<StepId> steps{StepId::peerSend, StepId::peerReceive, StepId::peerReplyCheck};
        if (t.echoReplies < t.echoes) steps.push_back(StepId::peerPing);
        out->push_back(peerFinding(
            FindingCode::peerNoUdp, peer,
            "neither answers nor replies came back" +
                std::string(t.portUnreachable ? ", and the peer said port unreachable: " : ": ") +
                path->seen,
            explain::peerNoUdp(path->endpoint.port, t.portUnreachable), steps));
    } else if (t.receives > 0 && t.answers == 0 && t.replies > 0) {
        // Replies stay unexplained: if 2 of 3 came back, the missing one still goes to
        // addLostFinding().
        path->answersExplained = true;
        out->push_back(peerFinding(
            FindingCode::peerInboundBlocked, peer,
            "replies to the tool's own socket came back, answers to the library's port did not: " +
                path->seen,
            explain::peerInboundBlocked(answerPort(report, peer)), {StepId::peerReceive}));
    }
}

// What is lost in some rounds but not in all, and no other finding explains.
void addLostFinding(const Report& report, const Path& path, std::vector<Finding>* out) {
    const PeerTally& t = path.tally;
    std::vector<StepId> lost;
    auto add = [&](int got, int of, StepId id, bool explained) {
        if (got != of && !explained) lost.push_back(id);
    };
    // Picks the kinds of step that fell short without another explanation: 2 of 3 answers with
    // full replies and echoes leaves just peerReceive.
    add(t.answers, t.receives, StepId::peerReceive, path.answersExplained);
    add(t.replies, t.checks, StepId::peerReplyCheck, path.repliesExplained);
    add(t.echoReplies, t.echoes, StepId::peerPing, path.echoBlocked || !path.udpWorks);
    std::string rounds;
    size_t count = 0;
    std::vector<uint32_t> seen;
    for (const StepReport& step : report.steps) {
        // A round is listed once even if several of its steps failed: an answer and an echo both
        // lost in round 2 read as 1 of 3 rounds (round 2).
        if (step.peer != t.peer || step.status != StepStatus::failed ||
            std::find(lost.begin(), lost.end(), step.id) == lost.end() ||
            std::find(seen.begin(), seen.end(), step.round) != seen.end())
            continue;
        seen.push_back(step.round);
        rounds += (rounds.empty() ? "" : ", ") + std::to_string(step.round);
        ++count;
    }
    // Counts can fall short with no failed step, as when a result was not as documented; that is
    // not reported as loss.
    if (count == 0) return;
    out->push_back(peerFinding(
        FindingCode::peerDatagramsLost, t.peer,
        "lost in " + std::to_string(count) + " of " + std::to_string(report.settings.rounds) +
            (count == 1 ? " rounds (round " : " rounds (rounds ") + rounds + "): " + path.seen,
        {"the path to the peer loses datagrams: a busy or lossy link, or a rate limit on the way "
         "or at the peer",
         "look for errors and drops on the interfaces (`ip -s link`) and the links on the way; "
         "run again with more --rounds to see how many are lost"},
        lost));
}

}  // namespace

void addPeerFindings(const Report& report, std::vector<Finding>* out) {
    for (const PeerTally& tally : peerTallies(report)) {
        const auto endpoint = peer::parseEndpoint(tally.peer);
        if (!endpoint) continue;
        Path path = pathOf(tally, *endpoint);
        addPathFinding(report, &path, out);
        // Can stand beside the inbound finding or the lost one, since echo is judged apart from
        // UDP. After a wrong answer it is held back.
        if (path.echoBlocked && !tally.wrongAnswer)
            out->push_back(peerFinding(FindingCode::peerEchoBlocked, tally.peer,
                                       "UDP came back, no echo reply did: " + path.seen,
                                       explain::peerEchoBlocked(path.address), {StepId::peerPing}));
        if (!path.silent || tally.wrongAnswer) addLostFinding(report, path, out);
    }
}

}  // namespace qvrxdiag
