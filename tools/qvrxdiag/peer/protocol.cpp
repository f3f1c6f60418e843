/*
 * Builds and reads the text datagrams of the peer protocol, and the ADDR:PORT form of an endpoint.
 * The writers join fields with single spaces; the parsers split at each space, then check the
 * field count and every field before converting any number. Whatever deviates gives an empty
 * optional, never an exception or a half-filled result. The parsers accept one spelling for each
 * message, so what the writers make of values in range reads back the same.
 */
#include "protocol.h"

#include <random>
#include <vector>

namespace qvrxdiag::peer {
namespace {

std::string head() { return std::string(kProtocolName) + " " + std::to_string(kProtocolVersion); }

// Keeps empty fields: a doubled, leading or trailing space adds one, which the parsers then refuse
// by count or content. Even empty input gives one field, so part[0] exists.
std::vector<std::string> fields(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t space = bytes.find(' ', start);
        parts.push_back(bytes.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos) return parts;
        start = space + 1;
    }
}

// The length limit is what keeps the later stoul and stoi calls from overflowing.
bool digits(const std::string& text, size_t most) {
    return !text.empty() && text.size() <= most &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// 16 hexadecimal digits are exactly 64 bits, so Responder::take can turn a nonce into a 64-bit
// number without loss.
bool validNonce(const std::string& text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// 1 to 9999 without leading zeros.
std::optional<uint32_t> roundNumber(const std::string& text) {
    // Refusing a leading zero also refuses round 0.
    if (!digits(text, 4) || text[0] == '0') return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text));
}

std::string fiveDigits(uint16_t port) {
    std::string text = std::to_string(port);
    // A uint16_t has at most five digits, so the subtraction can't wrap. 80 becomes "00080".
    return std::string(5 - text.size(), '0') + text;
}

}  // namespace

// In round 1 a request has 48 bytes, its reply 40 and its answer after 200 ms 45; with a
// four-digit round the request has 51, within kLongestRequest. A change to the fields must keep
// that order.
std::string requestText(const Request& request) {
    return head() + " request " + request.nonce + " " + std::to_string(request.round) + " " +
           fiveDigits(request.port);
}

std::string answerText(const Request& request, int holdMs) {
    return head() + " answer " + request.nonce + " " + std::to_string(request.round) + " " +
           std::to_string(holdMs);
}

std::string replyText(const Request& request) {
    return head() + " reply " + request.nonce + " " + std::to_string(request.round);
}

std::optional<Request> parseRequest(const std::string& bytes) {
    if (bytes.size() > kLongestRequest) return std::nullopt;
    const std::vector<std::string> part = fields(bytes);
    if (part.size() != 6 || part[0] != kProtocolName ||
        part[1] != std::to_string(kProtocolVersion) || part[2] != "request" ||
        !validNonce(part[3]) || part[5].size() != 5 || !digits(part[5], 5))
        return std::nullopt;
    const std::optional<uint32_t> round = roundNumber(part[4]);
    // The field is known to be five digits here, so stoul can't throw; only the range is left to
    // check.
    const unsigned long port = std::stoul(part[5]);
    if (!round || port == 0 || port > 65535) return std::nullopt;
    return Request{part[3], *round, static_cast<uint16_t>(port)};
}

std::optional<Response> parseResponse(const std::string& bytes) {
    if (bytes.size() > kLongestRequest) return std::nullopt;
    const std::vector<std::string> part = fields(bytes);
    // Five fields are common to both kinds; the exact count is checked with the kind below.
    if (part.size() < 5 || part[0] != kProtocolName ||
        part[1] != std::to_string(kProtocolVersion) || !validNonce(part[3]))
        return std::nullopt;
    const std::optional<uint32_t> round = roundNumber(part[4]);
    if (!round) return std::nullopt;
    if (part[2] == "reply" && part.size() == 5)
        return Response{ResponseKind::reply, part[3], *round, 0};
    // A hold of 0 is written "0", while "00" or "0200" is refused.
    if (part[2] == "answer" && part.size() == 6 && digits(part[5], 4) &&
        (part[5] == "0" || part[5][0] != '0'))
        return Response{ResponseKind::answer, part[3], *round, std::stoi(part[5])};
    return std::nullopt;
}

std::optional<plainudp::Endpoint> parseEndpoint(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto address = plainudp::parseDotted(text.substr(0, colon));
    const std::string port = text.substr(colon + 1);
    // Unlike a request's port field, this one may be shorter than five digits.
    if (!address || !digits(port, 5)) return std::nullopt;
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return std::nullopt;
    return plainudp::Endpoint{*address, static_cast<uint16_t>(number)};
}

std::string endpointText(const plainudp::Endpoint& endpoint) {
    return plainudp::dotted(endpoint.address) + ":" + std::to_string(endpoint.port);
}

std::string newNonce() {
    // Seeded once: a nonce tells requests apart, it guards nothing.
    static std::mt19937_64 generator{std::random_device{}()};
    const uint64_t value = generator();
    std::string nonce;
    // Goes from the highest four bits to the lowest and writes zeros too, so a small value still
    // gives 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4) nonce += "0123456789abcdef"[(value >> shift) & 15];
    return nonce;
}

}  // namespace qvrxdiag::peer
