// Runs at dlclose and at process exit, before the C library's own stream
// shutdown, so a log stream still open is flushed and closed here.
#include "log/log.h"

namespace {

__attribute__((destructor)) void unloadLibrary() { uvx::logUnload(); }

}  // namespace
