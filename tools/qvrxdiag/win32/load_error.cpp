// Why the last LoadLibraryA failed, from the system's message table.
#include <windows.h>

#include <cstdio>

#include "load_error.h"

namespace qvrxdiag {

// Turns the calling thread's last Win32 error into a reason for the user, empty when the code is
// 0. Call it right after the failed load, before another system call replaces the code.
std::string lastLoadError() {
    const DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    // System messages end in a line break, which would split the reason.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    // Code 126 gives "error 126, " and the system's text; without a text, the number alone.
    return reason.empty() ? number : std::string(number) + ", " + reason;
}

}  // namespace qvrxdiag
