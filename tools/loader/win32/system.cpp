// LoadLibraryA and GetProcAddress, by name or by ordinal.
#include <windows.h>

#include <cstdio>

#include "system.h"

namespace loader {

const bool kHasOrdinals = true;

namespace system {

void* open(const char* fileName) { return LoadLibraryA(fileName); }

// The error code and the system's message text for it.
std::string lastOpenError() {
    // The code has to be fetched first, since later system calls on this thread may overwrite it.
    const DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {};
    // No insert arguments are passed, so the flag leaves sequences such as %1 in the message as
    // they are. If the call fails, length is 0 and the result is the number alone, such as "error
    // 126".
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return reason.empty() ? number : std::string(number) + ", " + reason;
}

Proc findByName(void* handle, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

Proc findByOrdinal(void* handle, uint16_t ordinal) {
    // MAKEINTRESOURCEA puts the ordinal in the low word of a pointer whose other bits are zero,
    // which is how GetProcAddress tells an ordinal from a name.
    return reinterpret_cast<Proc>(
        GetProcAddress(static_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal)));
}

void close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace system
}  // namespace loader
