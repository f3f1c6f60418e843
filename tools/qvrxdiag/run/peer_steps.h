// The peer steps, which test the path to another machine running
// `qvrxdiag peer` both ways, and the findings they make about each peer.
#pragma once

#include <vector>

#include "report.h"
#include "steps.h"

namespace qvrxdiag {

// The receive's wait, in the library's whole seconds, and the tool's own.
constexpr int32_t kPeerReceiveTimeout = 1;
constexpr int kPeerReplyWaitMs = 1000;

void peerSend(const Host& host, StepReport* step);
void peerReceive(const Host& host, StepReport* step);
void peerReplyCheck(const Host& host, StepReport* step);

// The findings about each peer that the steps of `report` tried.
void addPeerFindings(const Report& report, std::vector<Finding>* out);

// What the steps of one peer counted, for the findings and the metrics.
struct PeerTally {
    std::string peer;
    int sends = 0, sent = 0;                     // peer-send steps, and the requests they sent
    int receives = 0, answers = 0;               // peer-receive steps, and the answers they got
    int checks = 0, checkSent = 0, replies = 0;  // the tool's own checks
    int echoes = 0, echoReplies = 0;             // peer-ping steps
    bool portUnreachable = false;
    bool wrongAnswer = false;
    double answerMs = 0, echoMs = 0;  // the sums of the round trips
};
std::vector<PeerTally> peerTallies(const Report& report);

}  // namespace qvrxdiag
