/*
 * Pins down the arithmetic of a scrolling chart: where a sample lands, which segments, hour lines
 * and labels fall inside the picture, how far it scrolls and which sample a click takes. Small
 * builders make the samples and views, and most tests run a table of hand-worked cases through one
 * function. Others draw random series from fixed seeds and compare the quick searches with a plain
 * walk over the samples. TimeAxis is what carries state from call to call: it keeps up with a
 * growing series, but has to be told through Forget when the series is replaced.
 */
#include "chart/ChartGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "logs/DateText.h"
#include "logs/NumberText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedOffsetZone.h"

namespace {

// Dates are whole day numbers held as doubles, so adding 1 gives the next day.
const double kSep27 = static_cast<double>(DayNumberFromCivil(2007, 9, 27));

// Gives the time as a fraction of a day: 12:00:00 is 43200 / 86400 = 0.5.
double At(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

minime Sample(double date, double time, double p1 = 0) {
    return MakeSample(p1, 0, 0, 0, 0, date, time);
}

// The samples share one moment, because a chart without time places them by their number and not
// by their clock.
SampleSeries Samples(std::size_t n) {
    SampleSeries h;
    for (std::size_t i = 0; i < n; ++i)
        h.push_back(Sample(kSep27, 0));
    return h;
}

// The scale is fixed at 0 to 50, so a test that leaves it alone can work out heights by hand; 25
// is the middle.
ChartView View(bool withTime, int SW = 300, int SH = 200, int hs = 0, int hourWidth = 30) {
    ChartView v;
    v.SW = SW;
    v.SH = SH;
    v.hs = hs;
    v.withTime = withTime;
    v.hourWidth = hourWidth;
    v.max = 50;
    v.min = 0;
    return v;
}

// A pick on a time axis of its own, as a window makes on its first pick.
std::optional<ChartPick> Pick(const SampleSeries& history, const ChartView& view, std::int32_t X,
                              std::int32_t Y, std::int32_t hsTop) {
    // A fresh axis for each call, so x values worked out for one case cannot leak into the next.
    TimeAxis axis;
    return PickSample(history, view, X, Y, hsTop, axis);
}

}  // namespace

TEST(ChartGeometry, SampleXCountsHourWidthPerHourFromMidnightOfTheFirstDate) {
    // The first sample is at 20:00 to show that its date counts and its time does not: 12:00 on
    // the same day is 12 * 30 = 360, not something left of zero.
    const minime first = MakeSample(0, 0, 0, 0, 0, kSep27, At(20, 0, 0));
    const struct {
        double date, time;
        int hourWidth;
        std::int32_t x;
    } cases[] = {
        {kSep27, At(12, 0, 0), 30, 360},
        {kSep27, At(0, 0, 0), 30, 0},
        {kSep27, At(0, 2, 59), 30, 1},
        {kSep27, At(0, 1, 0), 30, 0},  // exactly half a pixel: to the even 0
        {kSep27 + 1, At(0, 0, 0), 30, 720},
        {kSep27 + 1, At(12, 0, 0), 150, 5400},
        {kSep27 - 1, At(23, 0, 0), 30, -30},  // out of order: left of the axis
        {kSep27 + 1e9, 0, 150, static_cast<std::int32_t>(kCoordinateLimit)},
        {kSep27 - 1e9, 0, 150, -static_cast<std::int32_t>(kCoordinateLimit)},
    };
    // The two cases a billion days away come to about 3.6e12 pixels, far beyond 32 bits, and must
    // stop at the limit on their own side instead of wrapping round.
    for (const auto& c : cases) {
        const minime s = MakeSample(0, 0, 0, 0, 0, c.date, c.time);
        EXPECT_EQ(SampleX(s, first, c.hourWidth), c.x) << c.date - kSep27 << " " << c.time;
    }
}

// Without time the scale covers y 8 to 192, 184 pixels; with time it covers 38 to 192, 154 pixels.
// The value 25 of 50 without time is 92 pixels up, at 192 - 92 = 100.
TEST(ChartGeometry, HeightsRunFromMinToMax) {
    const struct {
        bool withTime;
        double value, min, max;
        int y;  // SH - height on a 200-pixel picture
    } cases[] = {
        {false, 50, 0, 50, 8},   // Max 8 pixels below the top
        {true, 50, 0, 50, 38},   // and 38 with time
        {false, 0, 0, 50, 192},  // Min 8 above the bottom
        {true, 0, 0, 50, 192},
        {false, 25, 0, 50, 100},
        {false, -10, -10, 30, 192},
        {false, 0, 0, 0, 192},               // no scale yet: the bottom line
        {true, 7, 7, 7, 192},                // all equal: the bottom line
        {false, 1e308, -1e308, 1e308, 192},  // a scale too wide to use
    };
    // Where min equals max the division would be by zero, and from -1e308 to 1e308 the range
    // overflows to infinity. Both have to end on the bottom line instead of at an undefined
    // coordinate.
    for (const auto& c : cases) {
        ChartView v = View(c.withTime);
        v.min = c.min;
        v.max = c.max;
        EXPECT_EQ(v.SH - PointHeight(c.value, v), c.y) << c.value << " " << c.withTime;
    }
}

// The leading number is taken and what follows it ignored, halves go to the even neighbour (6.5 to
// 6, 7.5 to 8), and the result is held between 5 and 150. Text with no number gives the smallest
// width.
TEST(ChartGeometry, HourWidthFromTheBoxText) {
    const struct {
        const char* text;
        std::int32_t width;
    } cases[] = {
        {"30", 30},          {"150", 150},  {"5", 5},     {"0", 5},   {"4", 5},
        {"1000000000", 150}, {"", 5},       {"abc", 5},   {"-20", 5}, {"6.5", 6},
        {"7.5", 8},          {" 42px", 42}, {"151", 150},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HourWidthFromText(c.text), c.width) << c.text;
}

TEST(ChartGeometry, SegmentsAreDrawnOnlyWhereTheySpanThePicture) {
    // The view is scrolled by 100, so x 150 of the chart appears at 50 in the picture.
    ChartView v = View(false, 300, 200, 100);
    // The point keeps its height above the bottom edge, not its y: height 8 in a 200-pixel picture
    // is y 192.
    ChartPoint p{150, 8};
    // Into x 151: drawn from (50, 192) to (51, 192 - 25 * 184 / 50).
    auto s = PlotPoint(151, p, 25, true, v);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->x1, 50);
    EXPECT_EQ(s->y1, 192);
    EXPECT_EQ(s->x2, 51);
    EXPECT_EQ(s->y2, 100);
    // The call leaves the point at the sample just reached, so that the next call continues the
    // line from there.
    EXPECT_EQ(p, (ChartPoint{151, 100}));

    const struct {
        std::int32_t from, to;
        bool notFirst;
        bool drawn;
    } cases[] = {
        {150, 151, false, false},   // into the first sample
        {99, 100, true, false},     // ends at the left edge
        {100, 101, true, true},     // starts at it
        {399, 400, true, true},     // starts at the last column
        {400, 401, true, false},    // starts past the right edge
        {-5000, 5000, true, true},  // across the whole picture
    };
    // The picture shows x 100 to 399. A segment is drawn if it ends beyond 100 and starts before
    // 400, so touching the left edge with its end alone is not enough.
    for (const auto& c : cases) {
        ChartPoint from{c.from, 8};
        EXPECT_EQ(PlotPoint(c.to, from, 0, c.notFirst, v).has_value(), c.drawn)
            << c.from << "->" << c.to;
        // The point moves on even when nothing is drawn; otherwise the first visible segment would
        // start from a sample long past.
        EXPECT_EQ(from.x, c.to);
    }
    // Never into x 0 or 1, whatever the scroll.
    ChartPoint q{0, 8};
    EXPECT_FALSE(PlotPoint(1, q, 0, true, View(false, 300, 200, 0)));
}

// Without time the maximum is the sample count less three quarters of the window: 400 - 225 = 175.
// With time it is the width of the days from first to last, both included, plus the last time's
// day fraction times the hour width, plus 20: 1440 + 15 + 20 = 1475.
TEST(ChartGeometry, ScrollMaximum) {
    SampleSeries twoDates = {Sample(kSep27, At(3, 0, 0)), Sample(kSep27 + 1, 0.5)};
    SampleSeries years = {Sample(kSep27, 0), Sample(kSep27 + 365 * 40, 0)};
    const struct {
        const char* what;
        SampleSeries history;
        bool withTime;
        int hourWidth, windowWidth;
        std::int32_t maximum;
    } cases[] = {
        {"400 samples in 300 pixels", Samples(400), false, 30, 300, 175},
        {"fewer samples than columns", Samples(100), false, 30, 300, -125},
        {"exactly filling", Samples(225), false, 30, 300, 0},
        {"two dates, last at 12:00", twoDates, true, 30, 300, 1475},
        {"two dates, hour width 5", twoDates, true, 5, 300, 262},  // 2.5 + 240 + 20, to even
        {"empty with time", {}, true, 30, 300, 0},
        {"empty without time", {}, false, 30, 300, -225},
        {"forty years at 150", years, true, 150, 300, 52563620},
        {"last before first", {Sample(kSep27, 0), Sample(kSep27 - 3, 0)}, true, 30, 300, -1420},
    };
    // Negative results are expected as they are: a series too short to fill the window, or one
    // whose last date is before its first, is not raised to zero here.
    for (const auto& c : cases) {
        EXPECT_EQ(ScrollMaximum(c.history, c.withTime, c.hourWidth, c.windowWidth), c.maximum)
            << c.what;
    }
}

TEST(ChartGeometry, HourGridFromFirstToLastDate) {
    SampleSeries twoDates = {Sample(kSep27, At(3, 0, 0)), Sample(kSep27 + 1, 0.5)};
    // The count is also the index of the last line, and lines start at 0, hence one line more than
    // hours.
    EXPECT_EQ(HourCount(twoDates), 48);  // 49 lines
    EXPECT_EQ(HourCount({Sample(kSep27, 0.9)}), 24);
    // -1 stands for no axis: lines run from 0 to the count, so none come out, whereas 0 would
    // still give one.
    EXPECT_EQ(HourCount({}), -1);
    EXPECT_EQ(HourCount({Sample(kSep27, 0), Sample(kSep27 - 2, 0)}), -1);

    const struct {
        int SW, hs, hourWidth, labelWidth;
        std::int64_t count, first, last;
    } cases[] = {
        {1500, 0, 30, 0, 48, 0, 48},         // all 49, x 0 to 1440
        {300, 0, 30, 0, 48, 0, 9},           // x 0 to 270
        {300, 31, 30, 0, 48, 2, 11},         // x 29 to 299
        {300, 30, 30, 0, 48, 1, 10},         // x 0 to 300 - 30
        {300, 30, 30, 30, 48, 0, 10},        // a label 30 wide from x -30 reaches x 0
        {300, 100000, 30, 0, 48, 3334, 48},  // past the end
        {300, 0, 5, 0, -1, 0, -1},           // no axis
        {1920, 1000000000, 5, 0, 87600000000, 200000000, 200000383},
    };
    // A zone without offset, since the positions are checked here and the labels have a test of
    // their own.
    const FixedOffsetZone gmt(0);
    // A line is wanted if it, or a label reaching right from it, touches the picture. Scrolled by
    // 31 at width 30, hour 1 would be at -1 and is left out, hour 2 is at 29, hour 11 at 299 and
    // hour 12 would be past the edge. The last case has more hours than 32 bits hold and still has
    // to give just the 384 visible lines.
    for (const auto& c : cases) {
        ChartView v = View(true, c.SW, 200, c.hs, c.hourWidth);
        const std::vector<HourLine> lines = VisibleHourLines(gmt, kSep27, c.count, v, c.labelWidth);
        // When the first visible hour lies past the end of the axis, the difference goes negative
        // and the expected number is zero.
        ASSERT_EQ(static_cast<std::int64_t>(lines.size()),
                  std::max<std::int64_t>(0, c.last - c.first + 1))
            << c.SW << " " << c.hs;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::int64_t hour = c.first + static_cast<std::int64_t>(k);
            // The x of a line is counted from the start of the axis; the scroll is not yet taken
            // off.
            ASSERT_EQ(lines[k].x, hour * c.hourWidth) << c.SW << " " << c.hs << " " << k;
        }
    }
}

TEST(ChartGeometry, HourLabelsShowLocalDayOverLocalHour) {
    const struct {
        int bias;
        std::int64_t hour;
        const char* label;
    } cases[] = {
        {-3, 0, "27\r\n03"}, {-3, 21, "28\r\n00"}, {-3, 44, "28\r\n23"},
        {0, 24, "28\r\n00"}, {5, 2, "26\r\n21"},   {-3, 24 * 4 + 23, "02\r\n02"},  // into October
    };
    for (const auto& c : cases) {
        // The bias is in hours and runs against the offset, which is in seconds: -3 becomes
        // +10800, so hour 0 is labelled 03 and hour 21 is already 00 of the 28th.
        const FixedOffsetZone zone(-c.bias * 3600);
        ChartView v = View(true);
        // Scrolling to the wanted hour, with the same hour as the axis's end, makes it the last
        // line, so back() is the one to check.
        v.hs = static_cast<int>(c.hour * v.hourWidth);
        const std::vector<HourLine> lines = VisibleHourLines(zone, kSep27, c.hour, v, 0);
        ASSERT_FALSE(lines.empty()) << c.bias << " " << c.hour;
        ASSERT_EQ(lines.back().x, c.hour * v.hourWidth);
        EXPECT_EQ(HourLineLabel(lines.back()), c.label) << c.bias << " " << c.hour;
    }
}

// The icon starts 4 pixels right of the line's end and its top is 8 above the point. Height 8 is y
// 192, so the top is 184; height 192 is y 8, so the top is 0. Scrolled by 175, x 400 gives 400 -
// 175 + 4 = 229.
TEST(ChartGeometry, LegendIconStandsRightOfTheLineEndCentredOnIt) {
    const ChartView v = View(false, 300, 200, 0);
    const IconPlace atMin = LegendIconPlace(ChartPoint{1, 8}, v);
    EXPECT_EQ(atMin.left, 5);        // 1 - hs + 4
    EXPECT_EQ(atMin.top, 200 - 16);  // its point at SH - 8
    const IconPlace scrolled = LegendIconPlace(ChartPoint{400, 192}, View(false, 300, 200, 175));
    EXPECT_EQ(scrolled.left, 229);
    EXPECT_EQ(scrolled.top, 0);
}

// The sample number counts from 1 and is the clicked column plus the scroll, held between 1 and
// the number of samples: 20 + 100 = 120, but 110 where there are just 110. A click at or below the
// scroll bar's top, or on an empty history, picks nothing.
TEST(ChartGeometry, PickWithoutTimeTakesTheColumn) {
    const SampleSeries h = Samples(400);
    const struct {
        std::size_t samples;
        int hs, X, Y;
        std::size_t k;  // 0: nothing picked
    } cases[] = {
        {400, 0, 0, 10, 1},      {400, 0, 299, 10, 299},  {10, 0, 200, 10, 10},
        {400, 100, 20, 10, 120}, {110, 100, 20, 10, 110}, {400, 0, -5, 10, 1},
        {400, 0, 20, 182, 0},  // at the scroll bar's top
        {400, 0, 20, 181, 20},   {0, 0, 20, 10, 0},
    };
    for (const auto& c : cases) {
        // Each case takes the first samples of one long series, as many as it asks for.
        const SampleSeries history(h.begin(),
                                   std::next(h.begin(), static_cast<std::ptrdiff_t>(c.samples)));
        const auto pick = Pick(history, View(false, 300, 150, c.hs), c.X, c.Y, 182);
        if (c.k == 0) {
            EXPECT_FALSE(pick) << c.X << " " << c.Y;
            continue;
        }
        ASSERT_TRUE(pick) << c.X;
        EXPECT_EQ(pick->k, c.k) << c.X << " " << c.hs;
        EXPECT_EQ(pick->markerX, static_cast<std::int32_t>(c.k));
    }
}

// The pick is the left sample of the first neighbouring pair that encloses the clicked x, both
// ends included. At 120 the pairs 60-120 and 120-180 both match and the first wins, which gives
// sample 1. With no such pair the newest sample is taken.
TEST(ChartGeometry, PickWithTimeTakesTheFirstBracketingPair) {
    // At x 60, 120, 180 and 240 with hour width 30.
    const SampleSeries h = {Sample(kSep27, At(2, 0, 0)), Sample(kSep27, At(4, 0, 0)),
                            Sample(kSep27, At(6, 0, 0)), Sample(kSep27, At(8, 0, 0))};
    const struct {
        int hs, X;
        std::size_t k;
        std::int32_t markerX;
    } cases[] = {
        {0, 60, 1, 60},   {0, 90, 1, 60},    {0, 120, 1, 60},  // on sample 2: sample 1
        {0, 121, 2, 120}, {0, 180, 2, 120},  {0, 240, 3, 180},
        {0, 59, 4, 240},  // left of the first: the newest
        {0, 241, 4, 240}, {100, 30, 2, 120}, {100, -40, 1, 60},
    };
    // The scroll is added to the click before the search: scrolled by 100, a click at 30 is 130 on
    // the axis, between samples 2 and 3.
    for (const auto& c : cases) {
        // Y is not looked at with time, not even over the scroll bar.
        const auto pick = Pick(h, View(true, 300, 150, c.hs), c.X, 500, 182);
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->k, c.k) << c.hs << " " << c.X;
        EXPECT_EQ(pick->markerX, c.markerX) << c.hs << " " << c.X;
    }
    // One sample forms no pair, so any click falls back to it. Its marker is at 6 * 30 = 180,
    // wherever the click was.
    const auto single = Pick({h[2]}, View(true, 300, 150, 0), 7, 10, 182);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->k, 1u);
    EXPECT_EQ(single->markerX, 180);
    EXPECT_FALSE(Pick({}, View(true), 7, 10, 182));
}

TEST(ChartGeometry, PickWithTimeByHalvingAgreesWithTheWalk) {
    // The walk over neighbouring pairs, first to last, is the definition; a history in time
    // order is searched by halving instead, and one out of order is walked.
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        SampleSeries h;
        // Time is kept in whole seconds and split into day and fraction afterwards, so a step
        // across midnight moves the date correctly.
        std::int64_t seconds = 39350LL * 86400;
        const int n = std::uniform_int_distribution<int>(1, 60)(rng);
        for (int i = 0; i < n; ++i) {
            // Every third round may step back by up to 900 seconds, which leads to the walk; the
            // other rounds stay in time order and lead to the halving. A step of 0 makes samples
            // that share one x.
            seconds += std::uniform_int_distribution<int>(round % 3 == 0 ? -900 : 0, 5000)(rng);
            h.push_back(Sample(static_cast<double>(seconds / 86400),
                               static_cast<double>(seconds % 86400) / 86400.0));
        }
        const ChartView v =
            View(true, 300, 150, 0, std::uniform_int_distribution<int>(5, 150)(rng));
        TimeAxis axis;
        const std::vector<std::int32_t> xs = axis.Xs(h, v.hourWidth);
        // The clicks start left of the axis and run past the last sample, so the fallback to the
        // newest is tried as well as the pairs.
        for (int X = -20; X < xs.back() + 20; X += 7) {
            // Starts at the newest sample's number. The index i of a pair's right sample is also
            // the left one's number counted from 1, so it can be stored as it is.
            std::size_t k = h.size();
            for (std::size_t i = 1; i < h.size(); ++i) {
                if (xs[i - 1] <= X && X <= xs[i]) {
                    k = i;
                    break;
                }
            }
            // The same axis serves each click of the round, so the picks also run on x values kept
            // from earlier calls.
            const auto pick = PickSample(h, v, X, 0, 0, axis);
            ASSERT_TRUE(pick);
            ASSERT_EQ(pick->k, k) << "round " << round << " X " << X;
            ASSERT_EQ(pick->markerX, xs[k - 1]);
        }
    }
}

TEST(ChartGeometry, TimeAxisFollowsArrivalsAndStartsAfreshWhenTold) {
    SampleSeries h = {Sample(kSep27, At(1, 0, 0)), Sample(kSep27, At(2, 0, 0))};
    TimeAxis axis;
    EXPECT_EQ(axis.Xs(h, 30), (std::vector<std::int32_t>{30, 60}));
    h.push_back(Sample(kSep27, At(1, 30, 0)));  // back in time
    // The late arrival is placed by its time, 1.5 * 30 = 45, and stays in its place in the series:
    // the x values follow the order of arrival and are not sorted.
    EXPECT_EQ(axis.Xs(h, 30), (std::vector<std::int32_t>{30, 60, 45}));
    EXPECT_FALSE(axis.InTimeOrder());
    // Another hour width has to change the x values already worked out, not just those of new
    // samples.
    EXPECT_EQ(axis.Xs(h, 10), (std::vector<std::int32_t>{10, 20, 15}));  // a new hour width
    // Replaced by a history that starts with the same sample and is as long: only Forget tells.
    SampleSeries other = {h[0], Sample(kSep27, At(5, 0, 0)), Sample(kSep27, At(6, 0, 0))};
    const std::uint64_t before = axis.Generation();
    axis.Forget();
    // The generation changes with Forget, so whoever remembered the old number can tell that x
    // values taken before are out of date.
    EXPECT_NE(axis.Generation(), before);
    EXPECT_EQ(axis.Xs(other, 10), (std::vector<std::int32_t>{10, 50, 60}));
    // Forget also clears the finding that the old series was out of order; otherwise the new one
    // would still be treated so.
    EXPECT_TRUE(axis.InTimeOrder());
}

TEST(ChartGeometry, SampleXNeverFallsBackAlongASeriesInTimeOrder) {
    // Times a second before midnight, at midnight, bursts at one moment and gaps of days, at
    // every hour width: halving finds what a walk over every sample finds, and the scroll range
    // reaches the largest x of the walk.
    std::mt19937 rng(13);
    // Capping the time at this value keeps it below one full day, so a sample does not spill into
    // the next day while its date stays the same.
    const double lastSecond = 86399.0 / 86400;
    for (int round = 0; round < 200; ++round) {
        SampleSeries h;
        double date = 39350;
        double time = std::uniform_int_distribution<int>(0, 86399)(rng) / 86400.0;
        const int n = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int i = 0; i < n; ++i) {
            switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
                case 0:
                    break;  // the same moment again
                case 1:
                    time = lastSecond;
                    break;
                case 2:
                    date += 1;
                    time = 0;
                    break;
                case 3:
                    // The date jumps while the time stays, so the gap is a whole number of days.
                    date += std::uniform_int_distribution<int>(1, 400)(rng);
                    break;
                default:
                    time =
                        std::min(lastSecond,
                                 time + std::uniform_int_distribution<int>(1, 3600)(rng) / 86400.0);
            }
            h.push_back(Sample(date, time));
        }
        // Guards the generator: the halving may be relied on just for series in time order, so a
        // slip above must show up here first.
        ASSERT_TRUE(h.InTimeOrder());
        for (int hourWidth = kMinHourWidth; hourWidth <= kMaxHourWidth; ++hourWidth) {
            std::vector<std::int32_t> xs;
            for (const minime& s : h)
                xs.push_back(SampleX(s, h.front(), hourWidth));
            ASSERT_TRUE(std::is_sorted(xs.begin(), xs.end())) << round << " " << hourWidth;
            // Tries x just left of the first sample, on and just after a middle one, and on and
            // just after the last. The values are 64 bits wide, so adding or taking off 1 cannot
            // overflow.
            for (std::int64_t x : {std::int64_t{xs.front()} - 1, std::int64_t{xs[xs.size() / 2]},
                                   std::int64_t{xs[xs.size() / 2]} + 1, std::int64_t{xs.back()},
                                   std::int64_t{xs.back()} + 1}) {
                // The search starts a third of the way in, so it must not return an earlier sample
                // even when x lies before the starting one.
                const std::size_t from = xs.size() / 3;
                std::size_t walk = from;
                // The expected answer is the first sample from there on at or beyond x, or the
                // series' size when there is none.
                while (walk < xs.size() && xs[walk] < x)
                    ++walk;
                ASSERT_EQ(FirstSampleFrom(h, from, hourWidth, x), walk) << round << " " << x;
            }
            const std::int32_t widest = *std::max_element(xs.begin(), xs.end());
            // At the end of the scroll range a window 300 wide must still reach the rightmost
            // sample; otherwise the newest readings could not be brought into view.
            ASSERT_LE(widest, ScrollMaximum(h, true, hourWidth, 300) + 300) << round;
        }
    }
}

TEST(ChartGeometry, NearestCoordinateRoundsHalvesToEvenAndClamps) {
    const double limit = static_cast<double>(kCoordinateLimit);
    struct Case {
        double value;
        std::int32_t expected;
    };
    // Halves go to the even neighbour on both sides of zero, while values just beside a half go to
    // the nearest. Anything beyond the limit of 2 to the power 30, infinity included, stops at it,
    // and NaN becomes 0; converting such values straight to an integer may be undefined.
    const Case cases[] = {{0.5, 0},
                          {1.5, 2},
                          {2.5, 2},
                          {-0.5, 0},
                          {-1.5, -2},
                          {-2.5, -2},
                          {2.4999999999, 2},
                          {2.5000000001, 3},
                          {-7.49, -7},
                          {-0.0, 0},
                          {1e9 + 0.5, 1000000000},
                          {1e9 + 1.5, 1000000002},
                          {limit, 1 << 30},
                          {limit + 0.5, 1 << 30},
                          {-limit - 7, -(1 << 30)},
                          {1e300, 1 << 30},
                          {-INFINITY, -(1 << 30)},
                          {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NearestCoordinate(c.value), c.expected) << c.value;
    // Beside the number texts' rounding, on values of every size and their halves.
    std::mt19937 rng(5);
    for (int i = 0; i < 100000; ++i) {
        // Dividing by 1 up to 10 to the power 9 spreads the values from billions down to around
        // one, and the largest lie beyond the limit, so clamping is tried too.
        const double v = std::uniform_real_distribution<double>(-2e9, 2e9)(rng) /
                         std::pow(10.0, std::uniform_int_distribution<int>(0, 9)(rng));
        // The second value is an exact half, which random numbers would hardly hit; doubles of
        // this size still hold it precisely.
        for (double x : {v, std::floor(v) + 0.5}) {
            // The comparison is clamped first because RoundHalfEven is given no limit of its own
            // here, while NearestCoordinate stops at one.
            const double clamped = std::clamp(x, -limit, limit);
            ASSERT_EQ(NearestCoordinate(x), static_cast<std::int32_t>(RoundHalfEven(clamped))) << x;
        }
    }
}
