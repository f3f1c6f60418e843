// What `qvrxdiag --peer` and `qvrxdiag peer` say to each other: one line of
// ASCII text per datagram, fields separated by one space, no line end.
//   request  qvrxdiag-peer 1 request NONCE ROUND PORT
//   answer   qvrxdiag-peer 1 answer NONCE ROUND HOLD
//   reply    qvrxdiag-peer 1 reply NONCE ROUND
// NONCE is 16 lowercase hexadecimal digits, ROUND a decimal number from 1 to
// 9999, PORT the port the answer goes to in exactly five digits (00001 to
// 65535), HOLD the milliseconds the responder waited before the answer
// (0 to 9999). The fixed width of PORT makes every answer and reply shorter
// than the request it answers: the responder is no amplifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plain_udp.h"

namespace qvrxdiag::peer {

constexpr char kProtocolName[] = "qvrxdiag-peer";
constexpr int kProtocolVersion = 1;
// Longer datagrams are refused as too long before they are read at all.
constexpr size_t kLongestRequest = 64;
// How long the answer waits, so that the sender's receive has bound its port.
constexpr int kHoldMs = 200;

struct Request {
    std::string nonce;  // 16 lowercase hex digits
    uint32_t round = 1;
    uint16_t port = 0;  // where the answer goes
};

enum class ResponseKind { answer, reply };

struct Response {
    ResponseKind kind = ResponseKind::answer;
    std::string nonce;
    uint32_t round = 1;
    int holdMs = 0;  // answers only
};

std::string requestText(const Request& request);
std::string answerText(const Request& request, int holdMs);
std::string replyText(const Request& request);

// The request `bytes` hold, or nothing when they are no request of this version.
std::optional<Request> parseRequest(const std::string& bytes);
// The answer or reply `bytes` hold, or nothing when they are neither (another
// program, or a peer of another version).
std::optional<Response> parseResponse(const std::string& bytes);

// "10.77.0.2:47000": a dotted IPv4 address and a port from 1 to 65535.
std::optional<plainudp::Endpoint> parseEndpoint(const std::string& text);
std::string endpointText(const plainudp::Endpoint& endpoint);

// A fresh nonce, from a generator seeded once by the system's random source.
std::string newNonce();

}  // namespace qvrxdiag::peer
