// The system's loader, one file per target (win32/, posix/), for library.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "library.h"

namespace loader::system {

// Null when the library cannot be loaded.
void* open(const char* fileName);
// Why the last open failed; to be called right after it.
std::string lastOpenError();
Proc findByName(void* handle, const char* name);
Proc findByOrdinal(void* handle, uint16_t ordinal);
void close(void* handle);

}  // namespace loader::system
