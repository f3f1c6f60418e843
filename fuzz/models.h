// Reference models the fuzz targets compare the library with: written the
// plain way, a byte at a time, from what a text-mode stream does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace uvx::fuzz {

// A text-mode write: every LF goes out as CR LF.
inline std::string textModeWrite(const std::string& text) {
    std::string written;
    for (const char c : text) {
        if (c == '\n') written += '\r';
        written += c;
    }
    return written;
}

// A text-mode read of a whole file (CR LF becomes LF, 0x1A ends the text)
// followed by a text-mode write.
inline std::string textModeCopy(const std::string& bytes) {
    std::string read;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        read += bytes[i];
    }
    return textModeWrite(read);
}

// The fuzz targets' clock stands still at this time.
constexpr char kStartTime[] = "Wed Jun 11 09:05:07 2008";

// A difference from the model is a finding: show both and stop, so that
// libFuzzer keeps the input.
inline void expectSame(const char* what, const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::fprintf(stderr, "%s: differs from the model at byte %zu (%zu bytes, model %zu)\n", what,
                 at, actual.size(), expected.size());
    std::abort();
}

inline void expectTrue(const char* what, bool holds) {
    if (holds) return;
    std::fprintf(stderr, "%s: does not hold\n", what);
    std::abort();
}

}  // namespace uvx::fuzz
