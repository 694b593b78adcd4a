#pragma once

#include <cstdint>

// Division and remainder that round towards minus infinity, so that a moment before 1970 or
// a pixel left of the chart still falls into the hour, the day or the column that holds it.
// b is not 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The remainder of FloorDiv: from 0 to b - 1 for a positive b.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}
