// Standard output as both commands write it. One file per target
// (posix/standard_output.cpp, win32/standard_output.cpp).
#pragma once

namespace qvrxdiag {

// Before anything is written: standard output in blocks wherever it is no
// console. A Windows C library writes a device such as NUL unbuffered, a
// byte or two per system call; elsewhere the C library does so already.
void useBlocksOnStandardOutput();

}  // namespace qvrxdiag
