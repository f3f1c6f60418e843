#include <windows.h>

#include <atomic>

#include "stop_signal.h"

namespace qvrxdiag::peer {
namespace {

std::atomic<bool> stopping{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stopping = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when the handler returns: give the loop the
            // time to write the metrics a last time.
            stopping = true;
            Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void watchStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return stopping; }

}  // namespace qvrxdiag::peer
