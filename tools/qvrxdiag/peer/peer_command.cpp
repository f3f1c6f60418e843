/*
 * Runs a UDP responder from its command line to its exit status. runPeerCommand parses the
 * arguments, fixes the metrics path, watches for stop signals, opens the socket and hands it to
 * Server. The loop there, on one thread, passes each datagram to Responder::take, sends the reply
 * at once and queues the answer until it is due, while Lines limits what is printed and the
 * metrics file is rewritten at intervals. One option table serves the parser, the usage lines and
 * the help text.
 */
#include "peer_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <thread>

#include "command_line.h"
#include "report.h"
#include "responder.h"
#include "responder_metrics.h"
#include "stop_signal.h"
#include "target.h"

namespace qvrxdiag::peer {
namespace {

constexpr auto kMetricsEvery = std::chrono::seconds(5);
// A line for each answer up to this many a second, then one that sums up.
constexpr int kLinesPerSecond = 5;
// The longest wait for a datagram, so that a stop is seen soon.
constexpr int kLongestWaitMs = 250;
// The --rate handler repeats this bound as seven digits and in its message, so the three must
// change together.
constexpr double kMostRate = 1000000;

}  // namespace

// The handlers keep `options` and write through it, so it must outlive the table. Callers that
// only want the texts pass a throwaway PeerOptions.
std::vector<cli::Option> peerOptionTable(PeerOptions* options) {
    using Problem = std::optional<std::string>;
    return {
        {"--listen", 0, "ADDR:PORT", "an ADDR:PORT",
         "the UDP address and port to listen on (0.0.0.0: all)",
         [options](const std::string& value) -> Problem {
             options->listen = parseEndpoint(value);
             if (!options->listen)
                 return "--listen: '" + value + "' is no IPv4 address and port (0.0.0.0:47000)";
             return std::nullopt;
         },
         cli::Usage::required},
        {"--allow", 0, "CIDR,...", "networks, separated by commas",
         "answer only these sources (10.77.0.0/24,10.1.2.3);\ndefault: any",
         [options](const std::string& value) -> Problem {
             const auto networks = parseNetworks(value);
             if (!networks)
                 return "--allow: '" + value + "' is no list of networks (10.77.0.0/24,10.1.2.3)";
             // A second list replaces the first instead of adding to it.
             options->allowed = *networks;
             return std::nullopt;
         }},
        {"--rate", 0, "N", "a number N",
         "answer at most N requests a second from each source\n(default: " +
             std::to_string(static_cast<int>(kDefaultRate)) + "), and " +
             std::to_string(static_cast<int>(kOverallTimesRate)) + " times N from all together",
         [options](const std::string& value) -> Problem {
             // The tests run left to right, so stod sees one to seven digits and can't throw. The
             // minimum of 1 matters to the responder: a bucket holds at most one second's tokens
             // and a request costs a whole one, so at a lower rate nothing would ever be answered.
             if (value.empty() || value.size() > 7 ||
                 value.find_first_not_of("0123456789") != std::string::npos ||
                 std::stod(value) < 1 || std::stod(value) > kMostRate)
                 return "--rate: '" + value + "' is no whole number from 1 to 1000000";
             options->rate = std::stod(value);
             return std::nullopt;
         }},
        {"--metrics", 0, "FILE", "a FILE",
         "write the responder's metrics into FILE every " + std::to_string(kMetricsEvery.count()) +
             " s\nand at the end, for the node exporter's textfile collector",
         [options](const std::string& value) -> Problem {
             // Stored as typed; runPeerCommand makes it absolute before the first write.
             options->metricsFile = value;
             return std::nullopt;
         }},
    };
}

namespace {

std::optional<std::string> parsePeerOptions(const std::vector<std::string>& args,
                                            PeerOptions* options) {
    cli::Parsed parsed;
    if (auto problem = cli::parse(args, peerOptionTable(options), cli::kSlashHelp, false, &parsed))
        return problem;
    options->help = parsed.help;
    // Asked for only without --help, so that `peer --help` works alone. Past this point a caller
    // that sees no help may dereference `listen`.
    if (!parsed.help && !options->listen) return "which address? --listen ADDR:PORT";
    return std::nullopt;
}

}  // namespace

std::string peerHelpText() {
    PeerOptions ignored;
    const std::vector<cli::Option> options = peerOptionTable(&ignored);
    std::string text = cli::usageLines("usage: ", "qvrxdiag peer", options);
    text +=
        "\n"
        "Answers the requests of `qvrxdiag --peer` from other machines, until SIGINT\n"
        "or SIGTERM (Ctrl-C or Ctrl-Break). For each request it sends a reply to the\n"
        "request's source address and port at once, and an answer to the source\n"
        "address at the port the request names, after " +
        std::to_string(kHoldMs) +
        " ms, so that the sender's\n"
        "QVRXReceiveMessage has bound it. Neither is longer than the request.\n"
        "\n";
    text += cli::optionLines(options, cli::kSlashHelp ? "this text (also /?)" : "this text");
    text +=
        "\n"
        "A request that is malformed, longer than " +
        std::to_string(kLongestRequest) +
        " bytes, a copy of one answered\n"
        "in the last minute, from a source --allow does not name or over the rate gets\n"
        "nothing back, and is counted by its reason.\n"
        "\n"
        "Exit status:\n";
    // snprintf cuts a line that doesn't fit, and its newline with it, so a much longer meaning
    // needs a larger buffer.
    char line[160];
    for (const ExitStatusMeaning& status : peerExitStatuses()) {
        std::snprintf(line, sizeof line, "  %-4d %s\n", static_cast<int>(status.status),
                      status.meaning);
        text += line;
    }
    return text;
}

namespace {

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    // Starts empty, so a time gmtime can't convert gives an empty string rather than stray bytes.
    char text[32] = "";
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the responder has one thread
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

// Wall-clock seconds with a fraction, as the start time given to the metrics.
double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The printed lines: one per answered request, up to kLinesPerSecond in
// each second, then a line a second that sums up the rest and the refused.
class Lines {
public:
    void answered(const Outgoing& response) {
        // Counts the answers it doesn't print as well, because tick needs the total: after 8
        // answers in a second, 5 have lines and tick reports "3 more requests answered".
        if (printed_++ < kLinesPerSecond) {
            std::printf(
                "%s %s round %u: reply of %zu bytes, answer of %zu bytes to port %u after "
                "%d ms\n",
                utcNow().c_str(), endpointText(response.source).c_str(), response.request.round,
                response.reply.size(), response.answer.size(), response.answerTo.port, kHoldMs);
            // Output to a pipe or file is buffered, so without the flush a line could appear much
            // later.
            std::fflush(stdout);
        }
    }
    // The enum value is the index, so the values of Refusal must run from 0 to kRefusals - 1.
    void refused(Refusal refusal) { ++refused_[static_cast<size_t>(refusal)]; }
    // Ends the second that began at `started_` once `now` is past it.
    void tick(Clock::time_point now) {
        // The second is a minimum: tick runs once a turn of the loop, so a period lasts until the
        // first turn after it.
        if (now - started_ < std::chrono::seconds(1)) return;
        std::string sum;
        if (printed_ > kLinesPerSecond)
            sum = std::to_string(printed_ - kLinesPerSecond) + " more requests answered";
        std::string refusals;
        for (size_t reason = 0; reason < kRefusals; ++reason)
            if (refused_[reason] > 0)
                refusals += (refusals.empty() ? "" : ", ") + std::to_string(refused_[reason]) +
                            " " + refusalName(static_cast<Refusal>(reason));
        // With both parts the line reads like "3 more requests answered; refused: 2 malformed".
        if (!refusals.empty()) sum += (sum.empty() ? "" : "; ") + ("refused: " + refusals);
        // A second without refusals and with at most kLinesPerSecond answers prints no summary.
        if (!sum.empty()) {
            std::printf("%s in the last second: %s\n", utcNow().c_str(), sum.c_str());
            std::fflush(stdout);
        }
        printed_ = 0;
        refused_ = {};
        // Counted from now, not from the old start plus one second, so a delay isn't followed by a
        // run of short periods.
        started_ = now;
    }

private:
    Clock::time_point started_ = Clock::now();
    int printed_ = 0;
    std::array<uint64_t, kRefusals> refused_{};
};

bool writeMetrics(const std::string& path, const Responder& responder, double startedAt) {
    // Without --metrics there is nothing to write, which counts as success and leaves the exit
    // status at 0.
    if (path.empty()) return true;
    std::string reason;
    if (target::replaceFile(path, responderMetrics(responder, startedAt), &reason)) return true;
    std::fprintf(stderr, "qvrxdiag peer: cannot write the metrics file %s: %s\n", path.c_str(),
                 reason.c_str());
    return false;
}

// Milliseconds until `until`, held between 0 and kLongestWaitMs: 5 s gives 250, 120 ms gives 120,
// a time gone by gives 0. The cast drops fractions, so with 0.9 ms left the wait is 0 and the loop
// turns again until the time has come.
int waitMs(Clock::time_point now, Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kLongestWaitMs));
}

}  // namespace

std::string peerUsage(const std::string& lead) {
    PeerOptions ignored;
    return cli::usageLines(lead, "qvrxdiag peer", peerOptionTable(&ignored));
}

const std::vector<ExitStatusMeaning>& peerExitStatuses() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<ExitStatusMeaning> statuses = {
        {ExitStatus::clean, "stopped by SIGINT or SIGTERM (Ctrl-C, Ctrl-Break)"},
        {ExitStatus::usage, "wrong arguments"},
        {ExitStatus::metricsUnwritten, "the last --metrics FILE could not be written"},
        {ExitStatus::cannotListen, "it could not listen on its --listen address and port"},
    };
    return statuses;
}

namespace {

// The responder's loop on its socket: receive, decide, reply at once, answer
// after the hold, write the metrics every few seconds, until a stop.
class Server {
public:
    // The socket is used but not closed here; runPeerCommand opened it and closes it after serve.
    // An empty metricsPath turns the metrics off.
    Server(plainudp::Socket socket, const PeerOptions& options, std::string metricsPath)
        : socket_(socket),
          responder_({options.rate, options.rate * kOverallTimesRate}, options.allowed),
          metricsPath_(std::move(metricsPath)) {}

    // Returns the exit status.
    int serve() {
        // Only the last writing decides the exit status; a failed one
        // before it has said why on stderr.
        writeMetrics(metricsPath_, responder_, startedAt_);
        Clock::time_point nextMetrics = Clock::now() + kMetricsEvery;
        while (!stopRequested()) {
            const Clock::time_point now = Clock::now();
            sendDue(now);
            lines_.tick(now);
            if (now >= nextMetrics) {
                writeMetrics(metricsPath_, responder_, startedAt_);
                // Counted from this write, so a late turn delays the next one instead of causing
                // several in a row.
                nextMetrics = now + kMetricsEvery;
            }
            // The front answer is the earliest, so it and the metrics are the two times to wake
            // for. For the stop flag and the summary line, waitMs caps the wait.
            const Clock::time_point wake =
                holding_.empty() ? nextMetrics : std::min(nextMetrics, holding_.front().due);
            takeOne(waitMs(now, wake));
        }
        // The answers already promised still go out, each after its hold.
        for (const HeldAnswer& held : holding_) {
            // Nothing is received any more, and each hold is kHoldMs from its request, so the stop
            // is delayed by about 200 ms at most. A time already past doesn't sleep.
            std::this_thread::sleep_until(held.due);
            send(held);
        }
        // A time one second ahead makes tick treat the current second as over, so its last counts
        // are printed before the stop line.
        lines_.tick(Clock::now() + std::chrono::seconds(1));
        // Written after the loop and the last answers, so the file left behind has the final
        // counts.
        const bool metricsWritten = writeMetrics(metricsPath_, responder_, startedAt_);
        std::printf("%s qvrxdiag peer stopped: %llu requests answered\n", utcNow().c_str(),
                    static_cast<unsigned long long>(responder_.answered()));
        std::fflush(stdout);
        return metricsWritten ? 0 : static_cast<int>(ExitStatus::metricsUnwritten);
    }

private:
    void sendDue(Clock::time_point now) {
        // Looking at the front is enough because the queue is in order of due time. The answer is
        // sent before pop_front, which ends the life of the element it refers to.
        while (!holding_.empty() && holding_.front().due <= now) {
            send(holding_.front());
            holding_.pop_front();
        }
    }

    // An answer waiting for its hold: its bytes in place, no allocation of
    // its own, so that a busy second's worth stays small.
    struct HeldAnswer {
        Clock::time_point due;
        plainudp::Endpoint to;
        size_t size = 0;
        std::array<char, kLongestRequest> bytes{};
    };

    void send(const HeldAnswer& held) {
        // Takes `size` bytes, not the whole array, and reuses the string's storage from one answer
        // to the next.
        answer_.assign(held.bytes.data(), held.size);
        plainudp::sendTo(socket_, answer_, held.to);
    }

    // Waits up to `waitMs` for a datagram and does what the responder says.
    void takeOne(int waitMs) {
        // A wait that ends without a datagram goes back to the loop, which sees to due answers,
        // metrics and the stop flag.
        if (plainudp::receiveFrom(socket_, &datagram_, &source_, waitMs) !=
            plainudp::Received::datagram)
            return;
        // Only a starting value: take sets the reason whenever it returns nothing.
        Refusal refusal = Refusal::malformed;
        std::optional<Outgoing> response =
            responder_.take(datagram_, source_, Clock::now(), &refusal);
        if (!response) {
            lines_.refused(refusal);
            return;
        }
        // The reply goes out before the printing and copying below, so these don't delay it.
        plainudp::sendTo(socket_, response->reply, response->source);
        lines_.answered(*response);
        // Added at the back without sorting: each answer is due the same hold after its request
        // was taken, so arrival order is due order.
        HeldAnswer& held = holding_.emplace_back();
        held.due = response->answerDue;
        held.to = response->answerTo;
        // Never longer than its request, which is no longer than the array.
        held.size = std::min(response->answer.size(), held.bytes.size());
        std::copy_n(response->answer.data(), held.size, held.bytes.data());
    }

    plainudp::Socket socket_;
    Responder responder_;
    std::string metricsPath_;
    double startedAt_ = unixNow();
    std::deque<HeldAnswer> holding_;  // in the order they are due
    std::string answer_;
    Lines lines_;
    std::string datagram_;
    plainudp::Endpoint source_;
};

// Needs options.listen to be set, and is called once the socket is open, so that the line isn't
// printed for an address that couldn't be used.
void printStart(const PeerOptions& options) {
    std::string allowed;
    for (const Network& network : options.allowed)
        allowed += (allowed.empty() ? "" : ",") + networkText(network);
    std::printf(
        "%s qvrxdiag peer listening on UDP %s; answering %g requests a second from each "
        "source, %g from all, from %s\n",
        utcNow().c_str(), endpointText(*options.listen).c_str(), options.rate,
        options.rate * kOverallTimesRate, allowed.empty() ? "any source" : allowed.c_str());
    std::fflush(stdout);
}

}  // namespace

int runPeerCommand(const std::vector<std::string>& args) {
    PeerOptions options;
    if (const auto problem = parsePeerOptions(args, &options)) {
        std::fprintf(stderr, "qvrxdiag peer: %s\n", problem->c_str());
        std::fputs(
            "usage: qvrxdiag peer --listen ADDR:PORT [OPTION...]; qvrxdiag peer --help "
            "lists them\n",
            stderr);
        return static_cast<int>(ExitStatus::usage);
    }
    // Answered before any socket or signal handler is set up.
    if (options.help) {
        std::fputs(peerHelpText().c_str(), stdout);
        return 0;
    }
    std::string metricsPath, reason;
    if (!options.metricsFile.empty()) {
        // Resolved once, before the responder starts, so that each write goes to the same file and
        // a FILE that can't be resolved is reported as a wrong argument.
        const std::optional<std::string> absolute =
            target::absolutePath(options.metricsFile, &reason);
        if (!absolute) {
            std::fprintf(stderr,
                         "qvrxdiag peer: --metrics %s: a relative FILE is taken from the directory "
                         "qvrxdiag started in, which has no name (%s); give FILE's full path\n",
                         options.metricsFile.c_str(), reason.c_str());
            return static_cast<int>(ExitStatus::usage);
        }
        metricsPath = *absolute;
    }
    // Set up before the socket is opened, so that a stop during the start is remembered and ends
    // the loop at its first check, with the last metrics written as usual.
    watchStopSignals();
    plainudp::Socket socket = plainudp::kNoSocket;
    // If start fails, `socket` keeps kNoSocket, so both failures end in the one message below.
    if (plainudp::start())
        socket =
            plainudp::open(plainudp::dotted(options.listen->address).c_str(), options.listen->port);
    if (socket == plainudp::kNoSocket) {
        std::fprintf(stderr,
                     "qvrxdiag peer: cannot listen on UDP %s: the port is taken, or the address "
                     "is none of this machine's\n",
                     endpointText(*options.listen).c_str());
        return static_cast<int>(ExitStatus::cannotListen);
    }
    printStart(options);
    // The Server is a temporary that is gone at the end of this statement, so nothing uses the
    // socket when it is closed next.
    const int status = Server(socket, options, metricsPath).serve();
    plainudp::close(socket);
    return status;
}

}  // namespace qvrxdiag::peer
