// Runs at dlclose and at process exit, before the C library's own stream
// shutdown, so a log stream still open can still be flushed and closed.
#include "frame/unload.h"

namespace {

__attribute__((destructor)) void onUnload() { uvx::unloadLibrary(false); }

}  // namespace
