// The one scan the dump's text translation makes of each block: the first
// byte it must act on, a 0x1A or a line feed without a carriage return right
// before it. Text with CR LF line ends has neither, so the whole block is
// looked at once: sixty-four bytes a step with AVX2 where the processor has
// it, else sixteen with SSE2 (every x86-64 processor; on 32-bit Windows it is
// asked), else eight.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace uvx {
namespace textscan {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = 0x1A;

// Byte by byte from `p`; `before` is the byte in front of it.
inline const char* scanBytes(const char* p, const char* end, char before) {
    for (; p < end; before = *p++)
        if (*p == kEndOfText || (*p == kLineFeed && before != kCarriageReturn)) return p;
    return nullptr;
}

// Eight bytes a step: a step without either byte is skipped whole, one
// with an LF or a 0x1A is looked at byte by byte.
inline const char* scanWords(const char* p, const char* end, char before) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr uint64_t kLineFeeds = kOnes * static_cast<unsigned char>(kLineFeed);
    constexpr uint64_t kEnds = kOnes * static_cast<unsigned char>(kEndOfText);
    for (; end - p >= 8; before = p[7], p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const uint64_t lineFeeds = word ^ kLineFeeds;  // a zero byte where an LF stands
        const uint64_t ends = word ^ kEnds;
        if (((lineFeeds - kOnes) & ~lineFeeds & kHighBits) | ((ends - kOnes) & ~ends & kHighBits)) {
            if (const char* found = scanBytes(p, p + 8, before)) return found;
        }
    }
    return scanBytes(p, end, before);
}

#if defined(__i386__) || defined(__x86_64__)
// Sixteen bytes a step; each step compares the bytes with those one place
// before them for the CR in front of an LF.
__attribute__((target("sse2"))) inline const char* scanVectors(const char* p, const char* end,
                                                               char before) {
    if (p < end) {
        if (const char* found = scanBytes(p, p + 1, before)) return found;
        before = *p++;
    }
    const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
    const __m128i returns = _mm_set1_epi8(kCarriageReturn);
    const __m128i ends = _mm_set1_epi8(kEndOfText);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i lone =
            _mm_andnot_si128(_mm_cmpeq_epi8(previous, returns), _mm_cmpeq_epi8(bytes, lineFeeds));
        const int hits = _mm_movemask_epi8(_mm_or_si128(lone, _mm_cmpeq_epi8(bytes, ends)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
    if (p < end) before = p[-1];
    return scanBytes(p, end, before);
}

// The breaks among the thirty-two bytes at `at`, one bit each; at[-1] is
// looked at for the CR in front of an LF.
__attribute__((target("avx2"))) inline uint32_t wideBreaks(const char* at) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i lone =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, _mm256_set1_epi8(kCarriageReturn)),
                            _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLineFeed)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(lone, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfText)))));
}

// Sixty-four bytes a step, two vectors of thirty-two; the rest, shorter than
// a step, as sixteen bytes a step. A step costs about as much as one of
// sixteen bytes, which made the scan the dump's largest cost of its own.
__attribute__((target("avx2"))) inline const char* scanWideVectors(const char* p, const char* end,
                                                                   char before) {
    if (p >= end) return nullptr;
    if (const char* found = scanBytes(p, p + 1, before)) return found;
    ++p;  // from here on p[-1] is in the range
    for (; end - p >= 64; p += 64) {
        const uint32_t low = wideBreaks(p);
        const uint32_t high = wideBreaks(p + 32);
        if ((low | high) != 0)
            return low != 0 ? p + __builtin_ctz(low) : p + 32 + __builtin_ctz(high);
    }
    return scanVectors(p, end, p[-1]);
}

// The form this processor takes, asked once as the library loads (not at
// first use, which would need a thread-safe guard): 2 AVX2, 1 SSE2, 0 neither.
inline const int kForm = (__builtin_cpu_init(), __builtin_cpu_supports("avx2")   ? 2
                                                : __builtin_cpu_supports("sse2") ? 1
                                                                                 : 0);
#endif

}  // namespace textscan

// The first 0x1A or lone LF in [begin, end); `before` is the byte in front
// of `begin` (a CR there pairs with an LF at `begin`). Null when there is
// none.
inline const char* findTextBreak(const char* begin, const char* end, char before) {
#if defined(__i386__) || defined(__x86_64__)
    if (textscan::kForm == 2) return textscan::scanWideVectors(begin, end, before);
    return textscan::kForm == 1 ? textscan::scanVectors(begin, end, before)
                                : textscan::scanWords(begin, end, before);
#else
    return textscan::scanWords(begin, end, before);
#endif
}

}  // namespace uvx
