// loadbench's calls, one file per target (win32/, posix/): a library
// loaded and unloaded with the system's loader alone.
#pragma once

#include <string>

namespace bench {

// One load of the file by the system's loader, as a host loads the library,
// and its unload. False when it does not load.
bool loadAndUnload(const char* fileName);

// Loads, for the rest of the process, the system libraries the library
// imports, as a host that uses them already holds them; false where there
// are none to hold (Linux: the library needs the C library alone).
bool holdSystemLibraries();

// The path of the file the system's loader loads for `fileName`, found as it
// finds it; empty when it does not load.
std::string loadedFile(const char* fileName);

// The full path of `name` in the working directory, as a host names the
// file it loads.
std::string inWorkingDirectory(const std::string& name);

}  // namespace bench
