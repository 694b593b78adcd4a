#include "poller/BarIndicators.h"

#include <gtest/gtest.h>

#include <string>

#include "poller/PageParser.h"
#include "tests/common/TestFiles.h"

TEST(BarIndicators, SlotsOfTheFiveBars) {
    const int x1[] = {2, 8, 14, 20, 26}, x2[] = {6, 12, 18, 24, 30};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(BarX1(i), x1[i - 1]);
        EXPECT_EQ(BarX2(i), x2[i - 1]);
    }
}

TEST(BarIndicators, PageBarsFromTheMarkers) {
    std::string page(kBlockMarker);
    page += "Kordaxi Volimir" + std::string(kBarMarker) + "20px";
    page += "Tarvelko Tolmar" + std::string(kBarMarker) + "123px";
    page += "Kelvadov Orsen";  // no bar marker after it: height 0
    const BarBoxes bars = PageBars(page, 25);
    EXPECT_EQ(bars[0].top, 5);
    EXPECT_EQ(bars[0].bottom, 25);
    EXPECT_EQ(bars[1].top, 25 - 12);
    EXPECT_EQ(bars[2].top, 25);
}

TEST(BarIndicators, ScaledToTheChartMax) {
    const struct {
        double p1;
        double max;
        int top;
    } cases[] = {
        {40.5, 40.5, 53 - 49},                     // 40 of 40.5 of 50 pixels: 49.38 rounds to 49
        {50, 50, 3},                               // the leader reaches 3 pixels below the top
        {25, 50, 53 - 25},     {2.5, 50, 53 - 2},  // 2.5 rounds to 2 before scaling
        {30, 0, 53},                               // no scale yet: at the bottom line
    };
    for (const auto& c : cases) {
        const BarBoxes bars = ScaledBars(MakeSample(c.p1, 0, 0, 0, 0), c.max, 53);
        EXPECT_EQ(bars[0].top, c.top) << c.p1 << " of " << c.max;
        EXPECT_EQ(bars[1].top, 53);
    }
}
