/* The same calls from a program built the Visual C++ way: compiled for the
 * MSVC ABI and linked with ulmavexa.lib by an MSVC-style linker, without a C
 * runtime. The exit status is a bit per failed call; the caller checks the log. */
#include "ulmavexa.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int exitCode);

void __cdecl mainCRTStartup(void) {
    unsigned int failed = 0;
    if (QVRXSetLogLevel(2) != QVRX_LOG_OK) failed |= 1;
    if (QVRXInitLog() != QVRX_LOG_OK) failed |= 2;
    if (QVRXWriteLog(3, "msvc entry", "Consumer", "1.0") != QVRX_LOG_OK) failed |= 4;
    if (QVRXCloseLog() != QVRX_CLOSE_OK) failed |= 8;
    ExitProcess(failed);
}
