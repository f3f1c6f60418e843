// Text tests of the Linux defaults, written here rather than taken from the
// C library: each C library function the library imports is one more
// symbol the dynamic loader looks up at every load.
#pragma once

#include <string_view>

namespace uvx::posix {

// Whether `text` begins with `prefix`; stops at the text's terminator.
inline bool startsWith(const char* text, std::string_view prefix) {
    for (const char wanted : prefix)
        if (*text++ != wanted) return false;
    return true;
}

inline bool sameText(const char* a, const char* b) {
    return std::string_view(a) == std::string_view(b);
}

// ASCII letters alike in either case, as Windows compares a library's name.
inline bool sameTextIgnoringCase(const char* text, std::string_view other) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const char wanted : other)
        if (lower(*text++) != lower(wanted)) return false;
    return *text == '\0';
}

}  // namespace uvx::posix
