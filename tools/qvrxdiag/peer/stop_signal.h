// What ends `qvrxdiag peer`: SIGINT and SIGTERM, or Ctrl-C, Ctrl-Break and
// the console's closing on Windows (posix/, win32/). The loop sees the
// request within its next wait and ends in order.
#pragma once

namespace qvrxdiag::peer {

void watchStopSignals();
bool stopRequested();

}  // namespace qvrxdiag::peer
