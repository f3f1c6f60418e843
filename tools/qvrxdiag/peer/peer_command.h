// `qvrxdiag peer --listen ADDR:PORT [--allow CIDR,...] [--rate N]
// [--metrics FILE]`: the responder that `qvrxdiag --peer` talks to. It runs
// until SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows).
#pragma once

#include <string>
#include <vector>

namespace qvrxdiag::peer {

// `args` without the program's name and "peer"; returns the exit status.
int runPeerCommand(const std::vector<std::string>& args, bool slashHelp);

}  // namespace qvrxdiag::peer
