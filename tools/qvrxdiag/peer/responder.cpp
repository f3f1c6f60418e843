/*
 * Decides what each datagram gets, without touching a socket: the caller passes the bytes, the
 * source and the time, and sends what take returns. take counts the source, then checks the
 * allowed networks, length, form, copies, the source's rate and the overall rate, and stops at the
 * first failure. Only a request that passes them all is remembered and counted as answered. The
 * memory of answered requests, the buckets and the counts by source each have an upper bound.
 */
#include "responder.h"

#include <algorithm>

namespace qvrxdiag::peer {
namespace {

// A request's copies are refused for this long after it was answered; a
// sender makes a fresh nonce for each request.
constexpr std::chrono::seconds kReplayMemory{60};
// Bounds on what a flood from many sources can make the responder hold.
// At the default rates a minute's answers (at most 12,200) all fit; past
// that the oldest is forgotten rather than everyone refused, as its copy
// would still be held to the rates.
constexpr size_t kMostRemembered = 16384;
constexpr size_t kMostBuckets = 4096;

}  // namespace

// Without a default case, compilers that warn about unhandled enumerators point here when a
// Refusal is added.
const char* refusalName(Refusal refusal) {
    switch (refusal) {
        case Refusal::refusedSource:
            return "refused-source";
        case Refusal::tooLong:
            return "too-long";
        case Refusal::malformed:
            return "malformed";
        case Refusal::replay:
            return "replay";
        case Refusal::overRate:
            return "over-rate";
        case Refusal::overTotalRate:
            return "over-total-rate";
    }
    return "";
}

bool Network::holds(uint32_t other) const {
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    return (other & mask) == (address & mask);
}

std::optional<std::vector<Network>> parseNetworks(const std::string& text) {
    std::vector<Network> networks;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        const size_t slash = item.find('/');
        // Without a '/' the substr takes the whole item, and `prefix` keeps the default that
        // Network gives it.
        const auto address = plainudp::parseDotted(item.substr(0, slash));
        Network network;
        if (!address) return std::nullopt;
        network.address = *address;
        if (slash != std::string::npos) {
            const std::string length = item.substr(slash + 1);
            if (length.empty() || length.size() > 2 ||
                length.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(length) > 32)
                return std::nullopt;
            network.prefix = std::stoi(length);
        }
        networks.push_back(network);
        if (comma == std::string::npos) return networks;
        start = comma + 1;
    }
}

std::string networkText(const Network& network) {
    return plainudp::dotted(network.address) + "/" + std::to_string(network.prefix);
}

Responder::Responder(Limits limits, std::vector<Network> allowed)
    : limits_(limits), allowed_(std::move(allowed)) {
    // Starts full, so a second's worth of requests is accepted right after the start.
    overall_.tokens = limits_.overall;
    overall_.filled = Clock::now();
}

// Refills the bucket for the time passed, up to one second's worth, then takes one token if there
// is one. At rate 10, a bucket with 4 tokens has 6.5 after 0.25 s and 5.5 after the draw. A failed
// draw keeps the refill, so fractions add up to the next token.
bool Responder::drawFrom(Bucket* bucket, double rate, Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - bucket->filled).count();
    // Should `now` lie before the last refill, the bucket gains nothing rather than losing tokens.
    bucket->tokens = std::min(rate, bucket->tokens + std::max(0.0, elapsed) * rate);
    bucket->filled = now;
    if (bucket->tokens < 1) return false;
    bucket->tokens -= 1;
    return true;
}

// Forgets old entries, then looks the key up. recent_ is in order of time, so the old ones are at
// its front, and both containers must hold the same keys. When full it drops one, which leaves
// room for the entry take may add.
bool Responder::isReplay(const Key& key, Clock::time_point now) {
    while (!recent_.empty() &&
           (now - recent_.front().first > kReplayMemory || recent_.size() >= kMostRemembered)) {
        recentKeys_.erase(recent_.front().second);
        recent_.pop_front();
    }
    return recentKeys_.count(key) != 0;
}

// Runs for refused datagrams too. Once kCountedSources addresses have an entry, new ones share
// `other_`, so many sources can't grow the map further.
void Responder::count(uint32_t source) {
    const auto found = bySource_.find(source);
    if (found != bySource_.end())
        ++found->second;
    else if (bySource_.size() < kCountedSources)
        bySource_.emplace(source, 1);
    else
        ++other_;
}

std::optional<Outgoing> Responder::take(const std::string& datagram,
                                        const plainudp::Endpoint& source, Clock::time_point now,
                                        Refusal* refusal) {
    count(source.address);
    // Counts the refusal and reports it in one place, so `*refusal` is set whenever take returns
    // nothing.
    auto refuse = [&](Refusal why) -> std::optional<Outgoing> {
        ++refused_[static_cast<size_t>(why)];
        *refusal = why;
        return std::nullopt;
    };
    if (!allowed_.empty() &&
        std::none_of(allowed_.begin(), allowed_.end(),
                     [&](const Network& network) { return network.holds(source.address); }))
        return refuse(Refusal::refusedSource);
    if (datagram.size() > kLongestRequest) return refuse(Refusal::tooLong);
    const std::optional<Request> request = parseRequest(datagram);
    if (!request) return refuse(Refusal::malformed);
    // The nonce and round make a request: its copies, from wherever they
    // come, get nothing.
    const Key key{std::stoull(request->nonce, nullptr, 16), request->round};
    // Comes before the rates, so a copy uses up no token. The key is stored only after both draws,
    // so a request refused for its rate may be sent again unchanged.
    if (isReplay(key, now)) return refuse(Refusal::replay);

    auto bucket = buckets_.find(source.address);
    if (bucket == buckets_.end()) {
        if (buckets_.size() >= kMostBuckets) {
            // A full bucket is as good as none: forget those.
            for (auto it = buckets_.begin(); it != buckets_.end();)
                it = now - it->second.filled > std::chrono::seconds(1) ? buckets_.erase(it)
                                                                       : std::next(it);
        }
        // If the sweep freed nothing, a new source is refused, while those that have a bucket go
        // on as before.
        if (buckets_.size() >= kMostBuckets) return refuse(Refusal::overRate);
        bucket = buckets_.emplace(source.address, Bucket{limits_.perSource, now}).first;
    }
    if (!drawFrom(&bucket->second, limits_.perSource, now)) return refuse(Refusal::overRate);
    // Drawn after the source's own bucket, so a source over its rate takes nothing from the tokens
    // shared by all.
    if (!drawFrom(&overall_, limits_.overall, now)) {
        bucket->second.tokens += 1;  // not this source's doing
        return refuse(Refusal::overTotalRate);
    }
    // Added together, as isReplay removes them together.
    recent_.emplace_back(now, key);
    recentKeys_.insert(key);
    ++answered_;

    Outgoing response;
    response.request = *request;
    response.source = source;
    // The request chooses only the port; the address is the one the datagram came from.
    response.answerTo = {source.address, request->port};
    // The same hold for every request, which keeps the queue in Server in order of due time.
    response.answerDue = now + std::chrono::milliseconds(kHoldMs);
    response.reply = replyText(*request);
    response.answer = answerText(*request, kHoldMs);
    return response;
}

std::vector<std::pair<std::string, uint64_t>> Responder::requestsBySource() const {
    std::vector<std::pair<std::string, uint64_t>> counts;
    for (const auto& [address, requests] : bySource_)
        counts.emplace_back(plainudp::dotted(address), requests);
    // Added last and only when needed, so the counts still sum to all datagrams taken.
    if (other_ > 0) counts.emplace_back("other", other_);
    return counts;
}

}  // namespace qvrxdiag::peer
