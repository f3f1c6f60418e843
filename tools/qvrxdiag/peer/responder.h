// `qvrxdiag peer`'s decisions, apart from its socket: which request gets an
// answer and a reply, which gets nothing and why, and what it has counted.
// The loop (peer_command.cpp) gives it each datagram with its source and
// the time, and sends what it returns.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plain_udp.h"
#include "protocol.h"

namespace qvrxdiag::peer {

using Clock = std::chrono::steady_clock;

// Why a datagram got nothing back. The order is the order of the checks.
enum class Refusal { refusedSource, tooLong, malformed, replay, overRate, overTotalRate };
constexpr size_t kRefusals = 6;
// "refused-source", "too-long", "malformed", "replay", "over-rate",
// "over-total-rate": the metrics' reason label.
const char* refusalName(Refusal refusal);

// A source --allow admits: an address and its prefix length.
struct Network {
    uint32_t address = 0;
    int prefix = 32;
    bool holds(uint32_t other) const;
};
// "10.77.0.0/24,127.0.0.1" (a bare address is /32); nothing when one is no network.
std::optional<std::vector<Network>> parseNetworks(const std::string& text);
std::string networkText(const Network& network);

// Answers a second per source (--rate), and the overall bound: 20 times
// that. Each is a bucket that holds one second's worth and refills evenly,
// so no second sees more than twice the rate: 2,000 requests from one
// source in a second get at most 20 answers and 20 replies by default.
constexpr double kDefaultRate = 10;
constexpr double kOverallTimesRate = 20;

struct Limits {
    double perSource = kDefaultRate;
    double overall = kDefaultRate * kOverallTimesRate;
};

// The sources counted one by one in the metrics; the rest count as "other".
constexpr size_t kCountedSources = 256;

// What to send back for one request: the reply now, the answer at `answerDue`.
struct Outgoing {
    std::string reply;
    std::string answer;
    plainudp::Endpoint source;    // where the reply goes
    plainudp::Endpoint answerTo;  // the source's address, the request's port
    Clock::time_point answerDue;
    Request request;
};

class Responder {
public:
    Responder(Limits limits, std::vector<Network> allowed);

    // What to do with `datagram` from `source`, received at `now`: a response,
    // or the reason for none (counted either way).
    std::optional<Outgoing> take(const std::string& datagram, const plainudp::Endpoint& source,
                                 Clock::time_point now, Refusal* refusal);

    // Datagrams received from each counted source ("other" last, if any came).
    std::vector<std::pair<std::string, uint64_t>> requestsBySource() const;
    uint64_t refused(Refusal refusal) const { return refused_[static_cast<size_t>(refusal)]; }
    uint64_t answered() const { return answered_; }

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point filled;
    };
    static bool drawFrom(Bucket* bucket, double rate, Clock::time_point now);
    // A request's nonce (16 hex digits, as a number) and round.
    struct Key {
        uint64_t nonce = 0;
        uint32_t round = 0;
        bool operator==(const Key& other) const {
            return nonce == other.nonce && round == other.round;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<uint64_t>{}(key.nonce ^ (uint64_t{key.round} << 48));
        }
    };
    bool isReplay(const Key& key, Clock::time_point now);
    void count(uint32_t source);

    Limits limits_;
    std::vector<Network> allowed_;
    Bucket overall_;
    std::unordered_map<uint32_t, Bucket> buckets_;
    // Requests answered lately, oldest first, to refuse their copies.
    // Fixed-size records: no string kept per request.
    std::deque<std::pair<Clock::time_point, Key>> recent_;
    std::unordered_set<Key, KeyHash> recentKeys_;
    std::map<uint32_t, uint64_t> bySource_;
    uint64_t other_ = 0;
    std::array<uint64_t, kRefusals> refused_{};
    uint64_t answered_ = 0;
};

}  // namespace qvrxdiag::peer
