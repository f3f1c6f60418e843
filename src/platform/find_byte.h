// The search for one byte that the log's text translation makes, as fast as
// the target allows. Linux's C library has a vectorised memchr; msvcrt's, as
// Wine provides it, tests one byte at a time, which made that search the
// dump's largest cost, so win32 looks at eight bytes a step instead.
#pragma once

#include <cstdint>
#include <cstring>

namespace uvx {

// The first `wanted` in [begin, end), or null.
inline const char* findByte(const char* begin, const char* end, char wanted) {
#if defined(_WIN32)
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    const uint64_t pattern = kOnes * static_cast<unsigned char>(wanted);
    const char* p = begin;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const uint64_t matches = word ^ pattern;  // a zero byte where `wanted` stands
        if ((matches - kOnes) & ~matches & kHighBits) break;
    }
    for (; p < end; ++p)
        if (*p == wanted) return p;
    return nullptr;
#else
    return static_cast<const char*>(
        std::memchr(begin, wanted, static_cast<std::size_t>(end - begin)));
#endif
}

}  // namespace uvx
