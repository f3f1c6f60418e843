// The system's loader, one file per target (win32/, posix/), for library.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "library.h"

namespace loader::system {

// Null when the library cannot be loaded, with `error` saying why: the
// system's words, with the file's name put where the message leaves a place
// for it, or what the file is when it is refused before the loader sees it.
void* open(const char* fileName, std::string* error);
Proc findByName(void* handle, const char* name);
Proc findByOrdinal(void* handle, uint16_t ordinal);
void close(void* handle);

// True when `fileName` names a directory as well, so that the loader takes
// it as a path instead of searching for the name.
bool hasDirectory(const std::string& fileName);
// `fileName` as a full path, from the current directory; nothing is resolved.
std::string fullPath(const std::string& fileName);
// Where the system's loader looks for a bare file name, in its order.
std::string searchOrder();
// The file the loader loaded for `handle`, as a full path, and its version.
FileIdentity identify(void* handle);

}  // namespace loader::system
