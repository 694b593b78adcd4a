#pragma once

#include <cstddef>
#include <cstdint>

// Where the tabs, the decimal separators ("," or ".") and the digits of a short stretch of a
// line stand:
// bit i of each mask for byte i of [p, p + n), 9 <= n <= 32, no bit past n. Reads no byte
// outside [p + n - 16, p + n) and [p, p + n): the caller makes sure the 16 bytes before
// p + n can be read. One implementation a kind of processor, each in its own file.
struct FieldMarks {
    std::uint32_t tabs;
    std::uint32_t separators;
    std::uint32_t digits;
};

// Four runs of up to four digits, each in a word of its own with its first digit in the
// lowest byte and the low nibbles alone left (a shorter run has zeros before it), as their
// numbers, four at once.
//   void FourRuns(const std::uint32_t runs[4], std::int32_t out[4]);

#if defined(__SSE2__)
#include "logs/FieldMarks_sse2.h"
inline FieldMarks FindFieldMarks(const char* p, std::size_t n) {
    return field_marks_sse2::Find(p, n);
}
inline void FourRuns(const std::uint32_t runs[4], std::int32_t out[4]) {
    field_marks_sse2::FourRuns(runs, out);
}
#else
#include "logs/FieldMarks_swar.h"
inline FieldMarks FindFieldMarks(const char* p, std::size_t n) {
    return field_marks_swar::Find(p, n);
}
inline void FourRuns(const std::uint32_t runs[4], std::int32_t out[4]) {
    field_marks_swar::FourRuns(runs, out);
}
#endif
