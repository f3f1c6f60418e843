#include <csignal>

#include "stop_signal.h"

namespace qvrxdiag::peer {
namespace {

volatile std::sig_atomic_t stopping = 0;

void onStop(int) { stopping = 1; }

}  // namespace

void watchStopSignals() {
    // Without SA_RESTART, so that the wait returns at once.
    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopping != 0; }

}  // namespace qvrxdiag::peer
