// qvrxdiag peer's decisions without a socket: the wire format read and
// written, what each kind of bad datagram gets (nothing, counted by its
// reason), the rates under a flood, never more bytes out than in, and its
// metrics byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol.h"
#include "report.h"
#include "responder.h"
#include "responder_metrics.h"

namespace {

using plainudp::Endpoint;
using qvrxdiag::peer::Clock;
using qvrxdiag::peer::Limits;
using qvrxdiag::peer::Outgoing;
using qvrxdiag::peer::Refusal;
using qvrxdiag::peer::Request;
using qvrxdiag::peer::Responder;

// The first octet sits in the highest byte: 0x0A is 10 and 0x4D is 77. The addresses and networks
// below are written the same way.
constexpr uint32_t kSender = 0x0A4D0001;  // 10.77.0.1
constexpr char kNonce[] = "0123456789abcdef";

// Uses the tool's own writer, so a test that just needs a good request follows the format by
// itself. Two calls with the same arguments give identical bytes, which the replay cases rely on.
std::string request(uint32_t round, uint16_t port = 47001, const std::string& nonce = kNonce) {
    return qvrxdiag::peer::requestText({nonce, round, port});
}

// The expected texts are written out in full, because two peers have to agree on them. Then the
// written texts go back through the parsers.
TEST(QvrxdiagPeerProtocol, TheThreeDatagramsByteForByte) {
    const Request sent{kNonce, 3, 47001};
    EXPECT_EQ(qvrxdiag::peer::requestText(sent),
              "qvrxdiag-peer 1 request 0123456789abcdef 3 47001");
    EXPECT_EQ(qvrxdiag::peer::answerText(sent, 200),
              "qvrxdiag-peer 1 answer 0123456789abcdef 3 200");
    EXPECT_EQ(qvrxdiag::peer::replyText(sent), "qvrxdiag-peer 1 reply 0123456789abcdef 3");
    // Padding the port to five digits keeps the length of a request independent of it.
    // NeverMoreBytesOutThanIn needs that: this request has 48 bytes and an answer to round 1 has
    // 45, but with a bare one-digit port the request would have only 44.
    EXPECT_EQ(request(1, 80), "qvrxdiag-peer 1 request 0123456789abcdef 1 00080");

    // The highest round and the lowest port are both still accepted, and the padded 00001 reads
    // back as 1.
    const auto read = qvrxdiag::peer::parseRequest(request(9999, 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->nonce, kNonce);
    EXPECT_EQ(read->round, 9999U);
    EXPECT_EQ(read->port, 1);
    const auto answer = qvrxdiag::peer::parseResponse(qvrxdiag::peer::answerText(sent, 200));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, qvrxdiag::peer::ResponseKind::answer);
    EXPECT_EQ(answer->holdMs, 200);
    EXPECT_EQ(answer->round, 3U);
    const auto reply = qvrxdiag::peer::parseResponse(qvrxdiag::peer::replyText(sent));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, qvrxdiag::peer::ResponseKind::reply);
}

// Apart from the empty one these are near misses of a good request, so a parser that is lenient in
// one place is caught by the line for that place.
TEST(QvrxdiagPeerProtocol, WhatIsNoRequest) {
    // The list holds std::string because the last text ends in a NUL byte: 47 visible bytes and
    // the NUL make 48, the length of a good request with a one-digit round.
    for (const std::string& bytes : std::vector<std::string>{
             "",
             "qvrxdiag-peer 1 request 0123456789abcdef 1 47001 ",     // a trailing space
             "qvrxdiag-peer 2 request 0123456789abcdef 1 47001",      // another version
             "qvrxdiag-peer 1 answer 0123456789abcdef 1 200",         // not a request
             "qvrxdiag-peer 1 request 0123456789ABCDEF 1 47001",      // upper-case nonce
             "qvrxdiag-peer 1 request 0123456789abcde 1 47001",       // a short nonce
             "qvrxdiag-peer 1 request 0123456789abcdef 0 47001",      // round 0
             "qvrxdiag-peer 1 request 0123456789abcdef 01 47001",     // a leading zero
             "qvrxdiag-peer 1 request 0123456789abcdef 10000 47001",  // round too high
             "qvrxdiag-peer 1 request 0123456789abcdef 1 4700",       // four digits
             "qvrxdiag-peer 1 request 0123456789abcdef 1 00000",      // port 0
             "qvrxdiag-peer 1 request 0123456789abcdef 1 65536",      // no port
             "qvrxdiag-peer 1 request 0123456789abcdef 1 +4700",
             std::string("qvrxdiag-peer 1 request 0123456789abcdef 1 4700\0", 48),
         })
        EXPECT_FALSE(qvrxdiag::peer::parseRequest(bytes)) << bytes;
    EXPECT_FALSE(qvrxdiag::peer::parseResponse("qvrxdiag-peer 2 reply 0123456789abcdef 1"));
    // An answer carries the hold and a reply does not, so one number too many and one too few are
    // both refused.
    EXPECT_FALSE(qvrxdiag::peer::parseResponse("qvrxdiag-peer 1 reply 0123456789abcdef 1 200"));
    EXPECT_FALSE(qvrxdiag::peer::parseResponse("qvrxdiag-peer 1 answer 0123456789abcdef 1"));
    EXPECT_FALSE(qvrxdiag::peer::parseResponse(request(1)));
}

TEST(QvrxdiagPeerProtocol, AddressesAndPorts) {
    const auto read = qvrxdiag::peer::parseEndpoint("10.77.0.2:47000");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address, 0x0A4D0002U);
    EXPECT_EQ(read->port, 47000);
    EXPECT_EQ(qvrxdiag::peer::endpointText(*read), "10.77.0.2:47000");
    // The whole text must be used up: a missing port, a port of 0, an octet of 256 or a character
    // after the port fails it.
    for (const char* wrong :
         {"10.77.0.2", "10.77.0.2:", "10.77.0.2:0", "10.77.0.2:65536", "10.77.0:47000",
          "10.77.0.256:1", "host:47000", ":47000", "10.77.0.2:47000x", "010.77.0.2.1:1"})
        EXPECT_FALSE(qvrxdiag::peer::parseEndpoint(wrong)) << wrong;
    const auto networks = qvrxdiag::peer::parseNetworks("10.77.0.0/24,127.0.0.1,0.0.0.0/0");
    ASSERT_TRUE(networks);
    ASSERT_EQ(networks->size(), 3U);
    EXPECT_TRUE((*networks)[0].holds(0x0A4D00FF));
    EXPECT_FALSE((*networks)[0].holds(0x0A4D0100));
    EXPECT_TRUE((*networks)[1].holds(0x7F000001));
    EXPECT_FALSE((*networks)[1].holds(0x7F000002));
    EXPECT_TRUE((*networks)[2].holds(0xC0A80001));
    // One bad entry, even the empty one after a trailing comma, fails the whole list.
    for (const char* wrong : {"", "10.77.0.0/33", "10.77.0.0/", "10.77.0.0,", "10.77.0.0/2x"})
        EXPECT_FALSE(qvrxdiag::peer::parseNetworks(wrong)) << wrong;
}

// A responder fed datagrams at times of the test's choosing.
struct Fed {
    Responder responder;
    // The time is handed to take and moves only when a test adds to it, so rates and holds are
    // checked without sleeping.
    Clock::time_point now = Clock::now();
    size_t bytesIn = 0;
    size_t bytesOut = 0;
    std::vector<Outgoing> sent;

    explicit Fed(Limits limits = {}, std::vector<qvrxdiag::peer::Network> allowed = {})
        : responder(limits, std::move(allowed)) {}
    // Returns the reason of a refusal, or nullopt when the datagram was answered; EXPECT_FALSE on
    // its result therefore means "answered".
    std::optional<Refusal> feed(const std::string& bytes, uint32_t source = kSender) {
        Refusal why = Refusal::malformed;
        bytesIn += bytes.size();
        // The source port 40000 differs from the 47001 inside the request, which lets a test tell
        // the two destinations apart.
        const auto out = responder.take(bytes, Endpoint{source, 40000}, now, &why);
        if (!out) return why;
        bytesOut += out->reply.size() + out->answer.size();
        sent.push_back(*out);
        return std::nullopt;
    }
};

TEST(QvrxdiagPeerResponder, AnswersAtTheRequestsPortAfterTheHoldAndRepliesToItsSource) {
    Fed fed;
    EXPECT_FALSE(fed.feed(request(2)));
    ASSERT_EQ(fed.sent.size(), 1U);
    const Outgoing& out = fed.sent[0];
    EXPECT_EQ(out.reply, "qvrxdiag-peer 1 reply 0123456789abcdef 2");
    EXPECT_EQ(out.answer, "qvrxdiag-peer 1 answer 0123456789abcdef 2 200");
    EXPECT_EQ(out.source, (Endpoint{kSender, 40000}));
    // The reply goes to the port the request came from and the answer to the port named in it,
    // both at the source address. The request's text has no field for an address, so a sender can
    // choose only the port.
    EXPECT_EQ(out.answerTo, (Endpoint{kSender, 47001}));
    // take just states when the answer is due; waiting until then is left to its caller.
    EXPECT_EQ(out.answerDue - fed.now, std::chrono::milliseconds(qvrxdiag::peer::kHoldMs));
    EXPECT_EQ(fed.responder.answered(), 1U);
}

TEST(QvrxdiagPeerResponder, BadDatagramsGetNothingAndAreCountedByReason) {
    Fed fed({}, *qvrxdiag::peer::parseNetworks("10.77.0.0/24"));
    // One byte above the limit catches an off-by-one. The 65507 bytes further down are the largest
    // UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    const std::string tooLong(qvrxdiag::peer::kLongestRequest + 1, 'x');
    // The cases run in order against one responder and build on each other. The first request(1)
    // comes from a refused source, yet the same bytes are answered later, so a refusal must not
    // mark a request as seen. After that answer they are a replay from either address, while
    // request(2) with the same nonce is new.
    const struct {
        std::string bytes;
        uint32_t source;
        std::optional<Refusal> expected;
    } cases[] = {
        {request(1), 0x0A4E0001, Refusal::refusedSource},  // 10.78.0.1
        {"", kSender, Refusal::malformed},
        {"hello", kSender, Refusal::malformed},
        {tooLong, kSender, Refusal::tooLong},
        {std::string(65507, 'q'), kSender, Refusal::tooLong},
        {request(1) + " ", kSender, Refusal::malformed},
        {request(1), kSender, std::nullopt},
        {request(1), kSender, Refusal::replay},
        {request(1), 0x0A4D0002, Refusal::replay},  // a copy from another source
        {request(2), kSender, std::nullopt},        // and the responder goes on
    };
    for (const auto& item : cases) {
        EXPECT_EQ(fed.feed(item.bytes, item.source), item.expected) << item.bytes.substr(0, 60);
    }
    // The counts add up to the ten cases: 1 + 3 + 2 + 2 refused and 2 answered.
    EXPECT_EQ(fed.responder.refused(Refusal::refusedSource), 1U);
    EXPECT_EQ(fed.responder.refused(Refusal::malformed), 3U);
    EXPECT_EQ(fed.responder.refused(Refusal::tooLong), 2U);
    EXPECT_EQ(fed.responder.refused(Refusal::replay), 2U);
    EXPECT_EQ(fed.responder.answered(), 2U);
    const auto bySource = fed.responder.requestsBySource();
    ASSERT_EQ(bySource.size(), 3U);
    EXPECT_EQ(bySource[0], (std::pair<std::string, uint64_t>{"10.77.0.1", 8}));
    EXPECT_EQ(bySource[1], (std::pair<std::string, uint64_t>{"10.77.0.2", 1}));
    EXPECT_EQ(bySource[2], (std::pair<std::string, uint64_t>{"10.78.0.1", 1}));
}

// 2,000 copies of one request within a second, and 2,000 different ones
// from one source, get at most a few dozen datagrams back.
TEST(QvrxdiagPeerResponder, AFloodGetsAFewDozenDatagramsAtMost) {
    Fed copies;
    for (int i = 0; i < 2000; ++i) {
        // 2,000 steps of 500 microseconds make up the one second of the flood.
        copies.now += std::chrono::microseconds(500);
        copies.feed(request(1));
    }
    EXPECT_EQ(copies.sent.size(), 1U);
    EXPECT_EQ(copies.responder.refused(Refusal::replay), 1999U);

    Fed distinct;
    for (uint32_t round = 1; round <= 2000; ++round) {
        distinct.now += std::chrono::microseconds(500);
        // Only the round changes, and that is enough to make a request new, so it is the rate that
        // stops these and not the replay check.
        distinct.feed(request(round));
    }
    // A bucket of a second's worth, refilled over that second: twice the rate.
    EXPECT_LE(distinct.sent.size() * 2, 4 * qvrxdiag::peer::kDefaultRate);
    // The bucket starts full, so a source gets at least one second's worth. Without this lower
    // bound a responder that answers nothing would pass.
    EXPECT_GE(distinct.sent.size(), static_cast<size_t>(qvrxdiag::peer::kDefaultRate));
    EXPECT_EQ(distinct.responder.refused(Refusal::overRate), 2000U - distinct.sent.size());

    // From 2,000 sources: the overall bound.
    Fed spread({10, 40});
    // Each source sends once with its own nonce, so neither the limit of 10 for one source nor the
    // replay check steps in. What is left is the total of 40: at most 40 from the full bucket and
    // 40 refilled during the second.
    for (uint32_t source = 1; source <= 2000; ++source) {
        spread.now += std::chrono::microseconds(500);
        spread.feed(request(1, 47001, qvrxdiag::peer::newNonce()), 0x0A000000 + source);
    }
    EXPECT_LE(spread.sent.size(), 2 * 40U);
    EXPECT_EQ(spread.responder.refused(Refusal::overTotalRate), 2000U - spread.sent.size());
    // Metrics name at most 256 sources, the rest as "other".
    const auto bySource = spread.responder.requestsBySource();
    ASSERT_EQ(bySource.size(), qvrxdiag::peer::kCountedSources + 1);
    // Answered or not, the 2,000 - 256 = 1,744 datagrams from the sources beyond the first 256 end
    // up in the last entry.
    EXPECT_EQ(bySource.back(), (std::pair<std::string, uint64_t>{"other", 2000 - 256}));

    // The rate refills: a second later the source is answered again.
    distinct.now += std::chrono::seconds(1);
    // Round 3000 has not been sent before; a used round could be refused as a replay and would say
    // nothing about the rate.
    EXPECT_FALSE(distinct.feed(request(3000)));
}

// The bound holds for each datagram sent. A request of 48 bytes gets an answer of 45 and a reply
// of 40, more than 48 together, which is why the sum at the end allows twice the bytes received.
TEST(QvrxdiagPeerResponder, NeverMoreBytesOutThanIn) {
    Fed fed({1000000, 1000000});
    // Rounds and ports are taken from where their number of digits changes, because that is what
    // could change a length.
    for (uint32_t round : {1U, 9U, 10U, 99U, 100U, 999U, 1000U, 9999U})
        for (uint16_t port : {1, 9, 10, 65535}) {
            // Each round is sent with four ports, so a fresh nonce keeps the later three from
            // being refused as replays.
            const std::string bytes = request(round, port, qvrxdiag::peer::newNonce());
            const size_t before = fed.sent.size();
            EXPECT_FALSE(fed.feed(bytes));
            ASSERT_EQ(fed.sent.size(), before + 1);
            EXPECT_LE(fed.sent.back().answer.size(), bytes.size());
            EXPECT_LE(fed.sent.back().reply.size(), bytes.size());
        }
    EXPECT_LE(fed.bytesOut, 2 * fed.bytesIn);
}

TEST(QvrxdiagPeerResponder, MetricsByteForByte) {
    Fed fed({}, *qvrxdiag::peer::parseNetworks("10.77.0.0/16"));
    fed.feed(request(1));
    fed.feed(request(1));
    fed.feed("", 0x0A4D0002);
    fed.feed(request(2), 0x7F000001);
    // The four datagrams appear as one answered, one replay, one malformed and one from a refused
    // source. The three reasons that did not occur are still written with 0, and the half second
    // of the start time must survive the formatting.
    EXPECT_EQ(qvrxdiag::peer::responderMetrics(fed.responder, 1798876800.5),
              "# HELP qvrxdiag_peer_start_time_seconds When this qvrxdiag peer started, in Unix "
              "time.\n"
              "# TYPE qvrxdiag_peer_start_time_seconds gauge\n"
              "qvrxdiag_peer_start_time_seconds 1798876800.5\n"
              "# HELP qvrxdiag_peer_requests_total Datagrams received from each source, answered "
              "or not; at most 256 sources, the rest as source=\"other\".\n"
              "# TYPE qvrxdiag_peer_requests_total counter\n"
              "qvrxdiag_peer_requests_total{source=\"10.77.0.1\"} 2\n"
              "qvrxdiag_peer_requests_total{source=\"10.77.0.2\"} 1\n"
              "qvrxdiag_peer_requests_total{source=\"127.0.0.1\"} 1\n"
              "# HELP qvrxdiag_peer_answered_total Requests that got an answer and a reply.\n"
              "# TYPE qvrxdiag_peer_answered_total counter\n"
              "qvrxdiag_peer_answered_total 1\n"
              "# HELP qvrxdiag_peer_refused_total Datagrams that got nothing back, by reason; "
              "every reason, 0 included.\n"
              "# TYPE qvrxdiag_peer_refused_total counter\n"
              "qvrxdiag_peer_refused_total{reason=\"refused-source\"} 1\n"
              "qvrxdiag_peer_refused_total{reason=\"too-long\"} 0\n"
              "qvrxdiag_peer_refused_total{reason=\"malformed\"} 1\n"
              "qvrxdiag_peer_refused_total{reason=\"replay\"} 1\n"
              "qvrxdiag_peer_refused_total{reason=\"over-rate\"} 0\n"
              "qvrxdiag_peer_refused_total{reason=\"over-total-rate\"} 0\n");
}

// --- the findings about a peer, from its steps' outcomes ---

namespace findings {

using qvrxdiag::Report;
using qvrxdiag::StepId;
using qvrxdiag::StepReport;
using qvrxdiag::StepStatus;

constexpr char kPeer[] = "10.77.0.2:47000";

// One round's outcome: answer, reply, echo reply came ('y') or not ('-');
// 'u' for a reply check that saw a port unreachable, 'w' a wrong answer.
Report rounds(const std::vector<std::string>& outcomes) {
    Report report;
    report.settings.peers = {kPeer};
    report.settings.rounds = static_cast<uint32_t>(outcomes.size());
    uint32_t number = 0;
    for (const std::string& outcome : outcomes) {
        ++number;
        // Turns one letter into a step. Only 'y' succeeds; the other letters fail, and 'u' and 'w'
        // also set the flag that tells why.
        auto step = [&](StepId id, char got) {
            StepReport out;
            out.id = id;
            out.peer = kPeer;
            out.round = number;
            out.status = got == 'y' ? StepStatus::ok : StepStatus::failed;
            out.portUnreachable = got == 'u';
            out.wrongAnswer = got == 'w';
            if (id == StepId::peerReceive && got == 'y') out.peerRoundTripMs = 1;
            if (id == StepId::peerPing && got == 'y') out.roundTripMs = 1;
            report.steps.push_back(out);
        };
        // Sending succeeds in these runs, so the findings rest on what came back. The three
        // letters are read by position, so an outcome must have them all.
        step(StepId::peerSend, 'y');
        step(StepId::peerReceive, outcome[0]);
        step(StepId::peerReplyCheck, outcome[1]);
        step(StepId::peerPing, outcome[2]);
    }
    return report;
}

std::vector<std::string> codes(const Report& report) {
    std::vector<std::string> out;
    for (const qvrxdiag::Finding& finding : qvrxdiag::verdictsOf(report).findings) {
        // A finding that is not tied to the peer fails here, whatever its code.
        EXPECT_EQ(finding.peer, kPeer) << qvrxdiag::findingName(finding.code);
        out.emplace_back(qvrxdiag::findingName(finding.code));
    }
    return out;
}

TEST(QvrxdiagPeerFindings, EachPatternOfRoundsHasItsFindings) {
    using Codes = std::vector<std::string>;
    // What is missing in every round points to a cause; what is missing in only some of them is
    // loss. Three times -yy is a blocked inbound path, but one -yy among yyy is
    // peer-datagrams-lost. In -yy, -y-, -yy both apply: the answer is missing throughout, the echo
    // reply once.
    const struct {
        std::vector<std::string> rounds;
        Codes expected;
    } cases[] = {
        {{"yyy", "yyy", "yyy"}, {}},
        {{"---", "---", "---"}, {"peer-unreachable"}},
        {{"--y", "--y", "--y"}, {"peer-no-udp"}},
        {{"-u-", "-u-", "-u-"}, {"peer-no-udp"}},  // the peer machine answered: not unreachable
        {{"-yy", "-yy", "-yy"}, {"peer-inbound-blocked"}},
        {{"-y-", "-y-", "-y-"}, {"peer-inbound-blocked", "peer-echo-blocked"}},
        {{"yy-", "yy-", "yy-"}, {"peer-echo-blocked"}},
        {{"yyy", "-yy", "yyy"}, {"peer-datagrams-lost"}},
        {{"yyy", "yyy", "yy-"}, {"peer-datagrams-lost"}},
        {{"-yy", "-y-", "-yy"}, {"peer-inbound-blocked", "peer-datagrams-lost"}},
        {{"wwy", "wwy", "wwy"}, {"peer-wrong-answer"}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& round : c.rounds) name += round + " ";
        EXPECT_EQ(codes(rounds(c.rounds)), c.expected) << name;
    }
}

TEST(QvrxdiagPeerFindings, TheySayWhatWasSeenAndHowManyRoundsLost) {
    // Answers came in rounds 1 and 3, replies in all four, echo replies in 1, 2 and 3. A round
    // with something missing counts as lost, which gives rounds 2 and 4, and one finding covers
    // both kinds of loss.
    const auto verdicts = qvrxdiag::verdictsOf(rounds({"yyy", "-yy", "yyy", "-y-"}));
    ASSERT_EQ(verdicts.findings.size(), 1U);
    EXPECT_EQ(verdicts.findings[0].seen,
              "lost in 2 of 4 rounds (rounds 2, 4): 2 of 4 answers, 4 of 4 replies, 3 of 4 echo "
              "replies");
    EXPECT_EQ(verdicts.findings[0].title,
              std::string("datagrams lost to the peer (") + kPeer + ")");
    const auto nothing = qvrxdiag::verdictsOf(rounds({"-u-"}));
    ASSERT_EQ(nothing.findings.size(), 1U);
    // rfind with position 0 can match only at the start, so a result of 0 means that the cause
    // begins with these words.
    EXPECT_EQ(nothing.findings[0].cause.rfind("nothing listens", 0), 0U)
        << nothing.findings[0].cause;
}

}  // namespace findings

}  // namespace
