// What the library does when it is unloaded, for both targets' unload paths.
#pragma once

namespace uvx {

// Puts every family's state back as at load: a log stream still open is
// flushed and closed (only flushed when `processEnding`, since the C runtime
// may already have shut its streams down), the adapter list held is
// released (a process that is ending takes its heap along), and the flags
// and stand-ins' records go back to their load values.
void unloadLibrary(bool processEnding);

}  // namespace uvx
