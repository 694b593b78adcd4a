#include "chart/ChartTraces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tests/common/TestFiles.h"
#include "tests/doubles/PlainInView.h"

namespace {

struct Picture {
    Picture(int w, int h, std::uint32_t fill = 0xFF112233)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    PixelSurface Surface() { return PixelSurface{pixels.data(), width, width, height}; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    int width, height;
    std::vector<std::uint32_t> pixels;
};

// A history as a long contest or a bad log gives it: drifting or jumping values, bursts of
// samples seconds apart, gaps of hours, now and then a step back in time or years ahead, and the
// very first sample appearing again.
SampleSeries RandomHistory(std::mt19937& rng, double& max, double& min) {
    std::uniform_int_distribution<int> size(1, 600), kind(0, 9);
    const int n = size(rng);
    SampleSeries h;
    double p[5] = {40, 25, 15, 12, 8};
    std::int64_t seconds = 39350LL * 86400 + std::uniform_int_distribution<int>(0, 86399)(rng);
    const int style = kind(rng);
    for (int i = 0; i < n; ++i) {
        const int k = kind(rng);
        if (k == 0 && i > 0 && style < 3) {
            h.push_back(h[std::uniform_int_distribution<int>(0, i - 1)(rng) % 2 ? 0 : i - 1]);
            continue;
        }
        if (style == 9 && k == 1)
            seconds -= 3600 * std::uniform_int_distribution<int>(1, 30)(rng);  // back in time
        else if (style == 8 && k == 1)
            seconds += 86400LL * 365 * 7;  // years ahead
        else if (k < 3)
            seconds += std::uniform_int_distribution<int>(600, 20000)(rng);
        else
            seconds += std::uniform_int_distribution<int>(0, 40)(rng);
        minime s;
        s.XDATE = static_cast<double>(seconds / 86400);
        s.XTIME = static_cast<double>(seconds % 86400) / 86400.0;
        for (int c = 0; c < 5; ++c) {
            if (style % 2 == 0) {
                p[c] = std::uniform_real_distribution<double>(-5, 105)(rng);  // jumping
            } else {
                p[c] += std::uniform_real_distribution<double>(-2, 2)(rng);  // drifting
            }
            if (style == 7 && c == 2)
                p[c] = 30;  // a flat line under the others
            s.SetP(c + 1, p[c]);
            max = std::max(max, p[c]);
            min = std::min(min, p[c]);
        }
        h.push_back(s);
    }
    return h;
}

}  // namespace

TEST(ChartTraces, ColumnsGiveTheSegmentsPixels) {
    std::mt19937 rng(20070927);
    int drawn = 0;
    for (int round = 0; round < 1500; ++round) {
        double max = 0, min = 0;
        const SampleSeries history = RandomHistory(rng, max, min);
        ChartView v;
        v.withTime = round % 2 == 1;
        v.SW = std::uniform_int_distribution<int>(1, 400)(rng);
        v.SH = std::uniform_int_distribution<int>(1, 160)(rng);
        v.hourWidth = std::uniform_int_distribution<int>(5, 150)(rng);
        const std::int32_t range =
            ScrollMaximum(history, v.withTime, v.hourWidth, v.SW + 10) + v.SW;
        v.hs = std::uniform_int_distribution<int>(0, std::max(range, 0))(rng);
        v.max = round % 7 == 0 ? 0 : max;  // sometimes no scale at all
        v.min = round % 7 == 0 ? 0 : min;
        // The picture is usually the view's size; sometimes not, which only clips.
        const int w = round % 5 == 0 ? v.SW / 2 + 1 : v.SW;
        const int hgt = round % 5 == 0 ? v.SH + 7 : v.SH;

        Picture plain(w, hgt), columns(w, hgt);
        ChartPoint plainEnds[5] = {{3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
        ChartPoint columnEnds[5] = {{3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
        ChartTraces::DrawPlain(history, v, plainEnds, plain.Surface());
        ChartTraces traces;
        traces.Draw(history, v, columnEnds, columns.Surface());
        Picture inView(w, hgt);
        ChartPoint inViewEnds[5] = {{3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
        DrawPlainInView(history, v, inViewEnds, inView.Surface());
        ASSERT_EQ(inView.pixels, plain.pixels) << "round " << round << " time " << v.withTime;

        for (int k = 0; k < 5; ++k) {
            ASSERT_EQ(columnEnds[k], plainEnds[k]) << "round " << round;
            ASSERT_EQ(inViewEnds[k], plainEnds[k]) << "round " << round;
        }
        int lit = 0;
        for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
            ASSERT_EQ(columns.pixels[i], plain.pixels[i])
                << "round " << round << " at " << i % w << "," << i / w << " time " << v.withTime;
            lit += plain.pixels[i] != 0xFF112233;
        }
        drawn += lit > 0;
    }
    EXPECT_GT(drawn, 1000);  // the comparison saw lines, not empty pictures
}

TEST(ChartTraces, KeepsUpWithAGrowingHistory) {
    // One drawer across many drawings, as the window uses it: samples arrive, the hour width,
    // the height, the scale and the scroll change, the time axis goes off and on, a sample
    // steps back in time, the history is replaced.
    std::mt19937 rng(77);
    ChartTraces traces;
    auto one = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; };
    int drawings = 0;
    for (int history = 0; history < 30; ++history) {
        double max = 0, min = 0;
        const SampleSeries all = RandomHistory(rng, max, min);
        SampleSeries h;
        traces.Axis().Forget();
        ChartView v;
        v.withTime = true;
        v.SW = 300;
        v.SH = 120;
        v.max = max;
        v.min = min;
        v.hourWidth = 30;
        int rows = 120;
        for (std::size_t next = 0; next < all.size();) {
            const std::size_t arrive = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
            for (std::size_t i = 0; i < arrive && next < all.size(); ++i)
                h.push_back(all[next++]);
            if (one(6))
                v.hourWidth = std::uniform_int_distribution<int>(5, 150)(rng);
            if (one(8)) {
                v.SH = std::uniform_int_distribution<int>(20, 160)(rng);
                rows = one(2) ? v.SH : v.SH - 5;
            }
            if (one(8))
                v.max = max * std::uniform_real_distribution<double>(0.5, 1.5)(rng);
            if (one(10))
                v.withTime = !v.withTime;
            const std::int32_t end = v.withTime ? SampleX(h.back(), h.front(), v.hourWidth)
                                                : static_cast<std::int32_t>(h.size());
            // Mostly where the samples are; now and then anywhere.
            v.hs = std::uniform_int_distribution<int>(0, std::max(end, 0))(rng);
            Picture plain(300, rows), columns(300, rows);
            ChartPoint a[5], b[5];
            ChartTraces::DrawPlain(h, v, a, plain.Surface());
            traces.Draw(h, v, b, columns.Surface());
            ASSERT_EQ(columns.pixels, plain.pixels) << history << " at " << h.size();
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(b[k], a[k]);
            ++drawings;
        }
    }
    EXPECT_GT(drawings, 300);
}

TEST(ChartTraces, DenseColumnsCrossingLinesKeepTheLatestWriter) {
    // Two contestants sweeping over each other many times inside one column: which of them was
    // drawn last at each pixel depends on the order of the sweeps, not on their extent.
    SampleSeries history;
    const double sweeps[][5] = {{0, 100, 0, 0, 0}, {100, 0, 0, 0, 0}, {40, 60, 0, 0, 0},
                                {100, 0, 0, 0, 0}, {0, 100, 0, 0, 0}, {50, 45, 0, 0, 0},
                                {20, 80, 0, 0, 0}};
    history.push_back(MakeSample(0, 0, 0, 0, 0, 39350, 0.5));
    for (const auto& s : sweeps) {
        history.push_back(MakeSample(s[0], s[1], s[2], s[3], s[4], 39350, 0.5 + 1.0 / 86400));
    }
    ChartView v;
    v.withTime = true;
    v.SW = 400;
    v.SH = 150;
    v.hs = 300;
    v.hourWidth = 30;
    v.max = 100;
    Picture plain(400, 150), columns(400, 150);
    ChartPoint a[5], b[5];
    ChartTraces::DrawPlain(history, v, a, plain.Surface());
    ChartTraces().Draw(history, v, b, columns.Surface());
    EXPECT_EQ(columns.pixels, plain.pixels);
    // The column holds all of it: both colours show there.
    int white = 0, cyan = 0;
    for (int y = 0; y < 150; ++y) {
        white += plain.At(60, y) == PixelOfColorRef(kLineColours[0]);
        cyan += plain.At(60, y) == PixelOfColorRef(kLineColours[1]);
    }
    EXPECT_GT(white, 10);
    EXPECT_GT(cyan, 10);
}

TEST(ChartTraces, LinesMatchTheDeviceContextRule) {
    // Steps rounded to the nearest, halves away from the start; the end pixel left out.
    Picture p(8, 8, 0);
    DrawLinePixels(p.Surface(), 0, 0, 4, 2, 1);
    const int lit[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}};
    int count = 0;
    for (std::uint32_t px : p.pixels)
        count += px == 1;
    EXPECT_EQ(count, 4);
    for (const auto& xy : lit)
        EXPECT_EQ(p.At(xy[0], xy[1]), 1u) << xy[0] << "," << xy[1];
    // Far outside: clipped without walking the whole line.
    Picture q(8, 8, 0);
    DrawLinePixels(q.Surface(), -1000000000, 3, 1000000000, 3, 2);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(q.At(x, 3), 2u);
}

TEST(ChartTraces, TogglesAndHourWidthsAtTheEdgesOfTheView) {
    // One drawer, as the window keeps it, drawing after the time axis is switched on and after
    // each new hour width, scrolled so that a sample stands just off the picture at its left or
    // right edge (the segment to or from it still enters the picture) or just inside it. A
    // history in time order, one whose x never falls back though it is off the time grid (a
    // time of day of exactly 1), and one that steps back in time.
    auto at = [](std::int64_t seconds, double p) {
        return MakeSample(p, 100 - p, p / 2, 30, 60 - p / 3, static_cast<double>(seconds / 86400),
                          static_cast<double>(seconds % 86400) / 86400.0);
    };
    SampleSeries ordered;
    std::int64_t t = 39352LL * 86400 + 86400 - 7200;
    const int gaps[] = {1, 0, 0, 0, 2, 0, 3, 40, 700, 0, 0, 1, 3000, 90, 0, 0, 0, 0, 5, 9000, 1, 1};
    double p = 20;
    for (int round = 0; round < 3; ++round) {
        for (int gap : gaps) {
            t += gap;
            p = p > 70 ? p - 53 : p + 17;
            ordered.push_back(at(t, p));
        }
    }
    SampleSeries offGrid;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        minime s = ordered[i];
        if (i == ordered.size() / 2) {
            s.XDATE = ordered[i + 1].XDATE - 1;
            s.XTIME = 1.0;  // midnight, counted as the end of the day before
        }
        offGrid.push_back(s);
    }
    SampleSeries stepsBack = ordered;
    stepsBack.push_back(at(t - 5000, 50));
    stepsBack.push_back(at(t + 100, 10));
    ASSERT_TRUE(ordered.InTimeOrder());
    ASSERT_FALSE(offGrid.InTimeOrder());
    ASSERT_FALSE(stepsBack.InTimeOrder());

    int compared = 0, lit = 0;
    for (const SampleSeries* h : {&ordered, &offGrid, &stepsBack}) {
        ChartTraces traces;
        auto expectPlainPixels = [&](const ChartView& v) {
            Picture plain(v.SW, v.SH), columns(v.SW, v.SH);
            ChartPoint a[5], b[5];
            ChartTraces::DrawPlain(*h, v, a, plain.Surface());
            traces.Draw(*h, v, b, columns.Surface());
            ASSERT_EQ(columns.pixels, plain.pixels)
                << "time " << v.withTime << " hour " << v.hourWidth << " hs " << v.hs;
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(b[k], a[k]);
            ++compared;
            lit += plain.pixels != Picture(v.SW, v.SH).pixels;
        };
        ChartView v;
        v.SW = 200;
        v.SH = 100;
        v.max = 100;
        v.min = 0;
        const int widths[] = {5, 7, 30, 150};
        for (int w = 0; w < 4; ++w) {
            const int hourWidth = widths[w], nextWidth = widths[(w + 1) % 4];
            for (std::size_t s = 0; s < h->size(); ++s) {
                for (int edge = 0; edge < 4; ++edge) {
                    // On the left edge, just inside it, on the right edge, just inside it.
                    const int shift[] = {0, -1, -v.SW, -v.SW + 1};
                    auto scrolled = [&](int width) {
                        return std::max(0, SampleX((*h)[s], h->front(), width) + shift[edge]);
                    };
                    v.withTime = false;
                    v.hourWidth = hourWidth;
                    v.hs = static_cast<int>(s) % 40;
                    expectPlainPixels(v);
                    v.withTime = true;  // switched on
                    v.hs = scrolled(hourWidth);
                    expectPlainPixels(v);
                    v.hourWidth = nextWidth;  // a new width, the same sample at the edge
                    v.hs = scrolled(nextWidth);
                    expectPlainPixels(v);
                    expectPlainPixels(v);  // drawn again as it was
                }
            }
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(lit, compared / 2);  // the comparisons saw lines, not empty pictures
}

TEST(ChartTraces, ManyDenseColumnsSharedOutAmongThreadsGiveThePlainPixels) {
    // A sample every second at hour width 5: 720 samples to a column, enough in view that the
    // columns are worked out on several threads, after a new hour width and a new height.
    SampleSeries history;
    double p[5] = {40, 25, 15, 12, 8};
    std::mt19937 rng(3);
    for (int i = 0; i < 250000; ++i) {
        for (double& v : p)
            v += std::uniform_int_distribution<int>(-3, 3)(rng) / 10.0;
        history.push_back(
            MakeSample(p[0], p[1], p[2], p[3], p[4], 39352 + i / 86400, (i % 86400) / 86400.0));
    }
    ChartTraces traces;
    for (const auto& [hourWidth, height] : {std::pair{5, 120}, {6, 120}, {5, 90}}) {
        ChartView v;
        v.withTime = true;
        v.SW = 300;
        v.SH = height;
        v.hourWidth = hourWidth;
        v.hs = 40;
        v.max = 60;
        v.min = 0;
        Picture plain(v.SW, v.SH), columns(v.SW, v.SH);
        ChartPoint a[5], b[5];
        ChartTraces::DrawPlain(history, v, a, plain.Surface());
        traces.Draw(history, v, b, columns.Surface());
        ASSERT_EQ(columns.pixels, plain.pixels) << hourWidth << " " << height;
        EXPECT_NE(plain.pixels, Picture(v.SW, v.SH).pixels);
    }
}
