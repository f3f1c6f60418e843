/*
 * Puts the reason for the last failed library load into words, with one definition of
 * lastLoadError chosen per platform at compile time. It reads state that the system keeps, so call
 * it right after the failure. With no error recorded it returns an empty string.
 */
#include "load_error.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qvrxdiag {

#ifdef _WIN32

std::string lastLoadError() {
    const DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return reason.empty() ? number : std::string(number) + ", " + reason;
}

#else

std::string lastLoadError() {
    // dlerror also clears the error it reports, so a second call in a row gives null, which must
    // not reach std::string.
    const char* reason = dlerror();
    return reason ? reason : "";
}

#endif

}  // namespace qvrxdiag
