#include "standard_output.h"

#include <windows.h>

#include <cstdio>

namespace qvrxdiag {

void useBlocksOnStandardOutput() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetConsoleMode(out, &mode)) return;
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

}  // namespace qvrxdiag
