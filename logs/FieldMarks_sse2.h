/*
 * Finds the tabs, separators and digits of a stretch with byte comparisons over 16 bytes, and
 * turns four digit runs into numbers at once. Find covers up to 32 bytes with one or two calls of
 * Marks16, one of them always on the last 16 bytes.
 */
#pragma once

// Included by logs/FieldMarks.h, after FieldMarks: the marks from 16 bytes at a time.

#include <emmintrin.h>

namespace field_marks_sse2 {

inline void Marks16(const char* p, std::uint32_t& tabs, std::uint32_t& separators,
                    std::uint32_t& digits) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    tabs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    separators = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('.')))));
    // A digit less '0' is at most 9, taken without sign.
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    digits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine)));
}

inline FieldMarks Find(const char* p, std::size_t n) {
    FieldMarks b;
    Marks16(p + n - 16, b.tabs, b.separators, b.digits);
    // The load began 16 - n bytes before p; for n = 9 the shift drops the marks of those 7 bytes.
    if (n <= 16) {
        const unsigned drop = static_cast<unsigned>(16 - n);
        return {b.tabs >> drop, b.separators >> drop, b.digits >> drop};
    }
    FieldMarks a;
    Marks16(p, a.tabs, a.separators, a.digits);
    // For n = 20 the second load starts at byte 4. Bytes 4 to 15 are marked twice, alike, so OR
    // joins them.
    const unsigned shift = static_cast<unsigned>(n - 16);
    return {a.tabs | (b.tabs << shift), a.separators | (b.separators << shift),
            a.digits | (b.digits << shift)};
}

inline void FourRuns(const std::uint32_t runs[4], std::int32_t out[4]) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs));
    // Neighbouring digits in 16 bits, then neighbouring pairs in 32.
    const __m128i pairs =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                      _mm_srli_epi16(v, 8));
    // Multiplies the first pair by 100 and the second by 1: digits 1 2 3 4 are now 12 and 34, and
    // give 1234.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064)));
}

}  // namespace field_marks_sse2
