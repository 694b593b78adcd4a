#pragma once

// Included by logs/FieldMarks.h, after FieldMarks: the marks from 8 bytes at a time in a 64-bit
// word, for processors without SSE2.

#include "logs/LittleWord.h"

namespace field_marks_swar {

// 0x80 in each byte of v that equals c, exactly.
inline std::uint64_t Equal(std::uint64_t v, unsigned char c) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t x = v ^ (0x0101010101010101ull * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The high bits of the bytes as 8 bits, byte 0 lowest.
inline std::uint32_t Gather(std::uint64_t highBits) {
    return static_cast<std::uint32_t>(((highBits >> 7) * 0x0102040810204080ull) >> 56);
}

// 0x80 in each byte of v that is an ASCII digit: high nibble 3, low nibble at most 9.
inline std::uint64_t Digits(std::uint64_t v) {
    const std::uint64_t carry = ((v & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) << 3;
    return Equal(v & 0xF0F0F0F0F0F0F0F0ull, 0x30) & ~carry & 0x8080808080808080ull;
}

inline void Marks8(const char* p, std::uint32_t& tabs, std::uint32_t& separators,
                   std::uint32_t& digits) {
    const std::uint64_t v = Load8(p);
    tabs = Gather(Equal(v, '\t'));
    separators = Gather(Equal(v, ',') | Equal(v, '.'));
    digits = Gather(Digits(v));
}

inline FieldMarks Find(const char* p, std::size_t n) {
    FieldMarks m{0, 0, 0};
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        std::uint32_t t, s, d;
        Marks8(p + at, t, s, d);
        m.tabs |= t << at;
        m.separators |= s << at;
        m.digits |= d << at;
    }
    if (at < n) {
        std::uint32_t t, s, d;
        Marks8(p + n - 8, t, s, d);
        const unsigned drop = static_cast<unsigned>(8 - (n - at));
        m.tabs |= (t >> drop) << at;
        m.separators |= (s >> drop) << at;
        m.digits |= (d >> drop) << at;
    }
    return m;
}

inline void FourRuns(const std::uint32_t runs[4], std::int32_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = runs[i];
        out[i] = static_cast<std::int32_t>((v & 0xFF) * 1000 + (v >> 8 & 0xFF) * 100 +
                                           (v >> 16 & 0xFF) * 10 + (v >> 24));
    }
}

}  // namespace field_marks_swar
