// Runs at dlclose and at process exit, before the C library's own stream
// shutdown, so a log stream still open is flushed and closed here, and the
// adapter list held is released.
#include "log/log.h"
#include "probes/adapter_walk.h"

namespace {

__attribute__((destructor)) void unloadLibrary() {
    uvx::logUnload();
    uvx::adapterWalkUnload();  // the adapter list goes with the library
}

}  // namespace
