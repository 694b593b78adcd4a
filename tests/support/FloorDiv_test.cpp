/*
 * Checks FloorDiv and FloorMod on all sign combinations and near the limits of 64 bits.
 */
#include "support/FloorDiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(FloorDiv, RoundsTowardsMinusInfinityOnBothSidesOfZero) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t a, b, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},          {-7, 2, -4, 1},
        {7, -2, -4, -1},       {-7, -2, 3, -1},
        {-3600, 3600, -1, 0},  {-1, 3600, -1, 3599},
        {3599, 3600, 0, 3599}, {0, 5, 0, 0},
        {kMin, 1, kMin, 0},    {-1000000000000000001, 86400, -11574074074075, 79999},
    };
    // Truncating division would give 0 and -1 for -1 by 3600; flooring gives -1 and 3599. The
    // remainder takes the divisor's sign, and quotient times divisor plus remainder restores a.
    for (const auto& c : cases) {
        EXPECT_EQ(FloorDiv(c.a, c.b), c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(FloorMod(c.a, c.b), c.remainder) << c.a << " % " << c.b;
        EXPECT_EQ(FloorDiv(c.a, c.b) * c.b + FloorMod(c.a, c.b), c.a);
    }
}
