// loadbench's calls, one file per target (win32/, posix/): a library
// loaded and unloaded with the system's loader alone.
#pragma once

namespace bench {

// One load of the file by the system's loader, as a host loads the library,
// and its unload. False when it does not load.
bool loadAndUnload(const char* fileName);

// Loads, for the rest of the process, the system libraries the library
// imports, as a host that uses them already holds them; false where there
// are none to hold (Linux: the library needs the C library alone).
bool holdSystemLibraries();

}  // namespace bench
