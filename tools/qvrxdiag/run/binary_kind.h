// Which build of a library a file is, read from its header: a host that
// cannot load it can then say which qvrxdiag would.
#pragma once

#include <string>

namespace qvrxdiag {

// "win32", "win64" (a PE file for i386 or x86-64), "native" (an x86-64
// ELF file), "elf32" (a 32-bit ELF file); empty when the file cannot be
// read or is none of these.
std::string binaryKind(const std::string& path);

// What to tell the user when `kind` is not what the running qvrxdiag of
// `target` loads; empty when it is, or is unknown.
std::string otherBuildAdvice(const std::string& kind, const std::string& target);

}  // namespace qvrxdiag
