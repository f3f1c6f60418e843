// The search an entry's texts make for their line feeds, as fast as the
// target allows. Linux's C library has a vectorised one; msvcrt's, as Wine
// provides it, tests one byte at a time (and its strlen another pass),
// which made them the cost of a long entry, so win32 looks at eight bytes a
// step instead.
#pragma once

#include <cstdint>
#include <cstring>

namespace uvx {

// The first line feed of a terminated text, or its terminator: the text's
// length and its first line in one pass.
inline const char* findLineFeedOrEnd(const char* text) {
#if defined(_WIN32)
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr uint64_t kLineFeeds = kOnes * '\n';
    auto hasZeroByte = [](uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    const char* p = text;
    // Byte by byte up to an aligned word: an aligned word never reaches
    // into a page the text does not touch.
    for (; reinterpret_cast<uintptr_t>(p) % 8 != 0; ++p)
        if (*p == '\n' || *p == '\0') return p;
    for (;; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (hasZeroByte(word) | hasZeroByte(word ^ kLineFeeds)) break;
    }
    while (*p != '\n' && *p != '\0') ++p;
    return p;
#else
    return strchrnul(text, '\n');
#endif
}

}  // namespace uvx
