// `qvrxdiag peer --listen ADDR:PORT [--allow CIDR,...] [--rate N]
// [--metrics FILE]`: the responder that `qvrxdiag --peer` talks to. It runs
// until SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "plain_udp.h"
#include "report.h"
#include "responder.h"

namespace qvrxdiag::peer {

// What its command line sets.
struct PeerOptions {
    bool help = false;
    std::optional<plainudp::Endpoint> listen;
    std::vector<Network> allowed;
    double rate = kDefaultRate;  // --rate
    std::string metricsFile;
};

// Its options, in the order --help lists them.
std::vector<cli::Option> peerOptionTable(PeerOptions* options);
// What `qvrxdiag peer --help` prints.
std::string peerHelpText();

// `args` are the arguments after "peer"; returns the exit status.
int runPeerCommand(const std::vector<std::string>& args);

// The command's usage lines, the first starting with `lead`.
std::string peerUsage(const std::string& lead);

// Its exit statuses, each once: its --help and the docs list them.
const std::vector<ExitStatusMeaning>& peerExitStatuses();

}  // namespace qvrxdiag::peer
