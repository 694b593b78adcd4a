/*
 * Builds the five bar boxes from the page's bar heights or from a sample's percentages, turning
 * each height into a top coordinate counted downwards.
 */
#include "poller/BarIndicators.h"

#include "logs/NumberText.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

BarBoxes PageBars(std::string_view text, int innerHeight) {
    BarBoxes bars;
    for (int i = 1; i <= 5; ++i) {
        const int h = GetBarHeight(text, ContestantName(i));
        bars[i - 1] = BarBox{BarX1(i), BarX2(i), innerHeight, innerHeight - h};
    }
    return bars;
}

BarBoxes ScaledBars(const minime& sample, double chartMax, int innerHeight) {
    BarBoxes bars;
    for (int i = 1; i <= 5; ++i) {
        const double v = RoundHalfEven(sample.P(i));
        // With innerHeight 33, chartMax 50 and v 25, h is 15 and the top 18.
        const int h = chartMax == 0 ? 0 : RoundToInt32((innerHeight - 3) * (v / chartMax));
        bars[i - 1] = BarBox{BarX1(i), BarX2(i), innerHeight, innerHeight - h};
    }
    return bars;
}
