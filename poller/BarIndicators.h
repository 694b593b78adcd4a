#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sample/minime.h"

// The two small bar charts of the main window: the page's own bars, and the sample's
// percentages scaled to the chart's largest percentage. A bar is drawn from the bottom edge
// up to top, in the slot x1..x2 of its contestant.
struct BarBox {
    int x1 = 0;
    int x2 = 0;
    int bottom = 0;
    int top = 0;
};

using BarBoxes = std::array<BarBox, 5>;

// x 2 to 6, 8 to 12, ... for contestants 1 to 5.
inline constexpr int BarX1(int index) {
    return 6 * index - 4;
}
inline constexpr int BarX2(int index) {
    return 6 * index;
}

// The page's bar heights, on a picture innerHeight pixels high.
BarBoxes PageBars(std::string_view text, int innerHeight);

// Each percentage rounded to a whole number, over the chart's largest percentage, to 3 pixels
// below the top. With no largest percentage yet (0) there is no scale: the bars stay at the
// bottom line.
BarBoxes ScaledBars(const minime& sample, double chartMax, int innerHeight);
