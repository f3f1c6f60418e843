// The file `qvrxdiag log` reads: a regular file only, opened without
// waiting for anything (a FIFO's writer). One file per target
// (posix/log_file.cpp, win32/log_file.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvrxdiag::target {

// `name` opened for reading bytes, with its size, or nullptr with `*reason`:
// the system's words, or what the file is when it is not a regular file.
std::FILE* openRegularFile(const std::string& name, uint64_t* size, std::string* reason);

}  // namespace qvrxdiag::target
