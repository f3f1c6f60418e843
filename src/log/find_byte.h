// The search an entry's texts make for their line feeds, as fast as the
// target allows. Linux's C library has a vectorised one; msvcrt's, as Wine
// provides it, tests one byte at a time (and its strlen another pass),
// which made them the cost of a long entry, so Windows looks at sixteen
// bytes a step with SSE2 (asked of the processor as the dump's scan asks
// it), else eight.
#pragma once

#include <cstdint>
#include <cstring>

#include "log/text_scan.h"

namespace uvx {

#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
namespace findbyte {
// Sixteen bytes a step from an aligned `p`: an aligned vector never reaches
// into a page the text does not touch.
__attribute__((target("sse2"))) inline const char* scanAligned(const char* p) {
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i zeros = _mm_setzero_si128();
    for (;; p += 16) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, zeros)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
}
}  // namespace findbyte
#endif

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
    for (; reinterpret_cast<uintptr_t>(p) % 16 != 0; ++p)
        if (*p == '\n' || *p == '\0') return p;
#if defined(__i386__) || defined(__x86_64__)
    if (textscan::form() > 0) return findbyte::scanAligned(p);
#endif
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
