// Runs at dlclose and at process exit, before the C library's own stream
// shutdown, so a log stream still open can still be flushed and closed.
#include "frame/unload.h"

// The C++ runtime linked into the library allocates its emergency pool for
// exceptions when the library loads and never frees it by itself: without
// this, every load and unload would leave about 71 KiB behind. The library
// throws nothing, so nothing can be using the pool as it unloads.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace {

__attribute__((destructor)) void onUnload() {
    uvx::unloadLibrary(false);
    __gnu_cxx::__freeres();
}

}  // namespace
