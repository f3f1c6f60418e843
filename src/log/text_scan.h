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
#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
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

// The form this processor takes: 2 AVX2 (with the system saving its
// registers), 1 SSE2, 0 neither. Asked of the processor itself, with three
// questions: the C runtime's own feature test asks a dozen as the library
// loads, and in a virtual machine each one traps to the host (it was
// about half of a load's time).
inline int askForm() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    const bool sse2 = (d & bit_SSE2) != 0;
    const bool savesAvx = (c & bit_OSXSAVE) && (c & bit_AVX);
    if (savesAvx) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 0x6) == 0x6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2))
            return 2;
    }
    return sse2 ? 1 : 0;
}

// Asked at first use; threads that ask at once all get the same answer, so
// a plain atomic value needs no guard.
inline int form() {
    static std::atomic<int> known{-1};
    int value = known.load(std::memory_order_relaxed);
    if (value < 0) {
        value = askForm();
        known.store(value, std::memory_order_relaxed);
    }
    return value;
}
#endif

}  // namespace textscan

// The first 0x1A or lone LF in [begin, end); `before` is the byte in front
// of `begin` (a CR there pairs with an LF at `begin`). Null when there is
// none.
inline const char* findTextBreak(const char* begin, const char* end, char before) {
#if defined(__i386__) || defined(__x86_64__)
    const int form = textscan::form();
    if (form == 2) return textscan::scanWideVectors(begin, end, before);
    return form == 1 ? textscan::scanVectors(begin, end, before)
                     : textscan::scanWords(begin, end, before);
#else
    return textscan::scanWords(begin, end, before);
#endif
}

}  // namespace uvx
