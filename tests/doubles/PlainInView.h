#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chart/ChartGeometry.h"
#include "chart/ChartTraces.h"
#include "sample/SampleSeries.h"

// A reference for the chart's column drawing: ChartTraces::DrawPlain that skips the samples
// out of view, as a careful plain drawer would. Their range is found by index without time and
// by halving on time for a history in time order (a history out of order is walked whole), and
// each segment in it is drawn.
inline void DrawPlainInView(const SampleSeries& history, const ChartView& view,
                            ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    if (view.withTime && !history.InTimeOrder()) {
        ChartTraces::DrawPlain(history, view, lastPoint, surface);
        return;
    }
    const std::size_t n = history.size();
    const minime& first = history.front();
    auto xOf = [&](std::size_t s) {
        return view.withTime ? SampleX(history[s], first, view.hourWidth)
                             : NearestCoordinate(static_cast<double>(s) + 1);
    };
    // Segments end in the picture at samples from the first right of its left edge through
    // the first at or past its right edge.
    const std::int64_t left = view.hs, right = std::int64_t{view.hs} + view.SW;
    std::size_t begin = 0, end = 0;
    if (view.withTime) {
        begin = FirstSampleFrom(history, 0, view.hourWidth, left + 1);
        end = FirstSampleFrom(history, begin, view.hourWidth, right);
    } else {
        begin = static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, std::int64_t(n)));
        end = static_cast<std::size_t>(std::clamp<std::int64_t>(right - 1, 0, std::int64_t(n)));
    }
    end = std::min(end + 1, n);
    if (begin < end) {
        const std::size_t from = begin > 0 ? begin - 1 : 0;
        const HeightMap heights(view);
        const std::int32_t x = xOf(from);
        for (int k = 0; k < 5; ++k)
            lastPoint[k] = ChartPoint{x, heights(history[from].P(k + 1))};
        for (std::size_t s = from + 1; s < end; ++s) {
            const std::int32_t sx = xOf(s);
            for (int k = 0; k < 5; ++k) {
                if (auto segment = PlotPoint(sx, lastPoint[k], history[s].P(k + 1), true, view)) {
                    DrawLinePixels(surface, segment->x1, segment->y1, segment->x2, segment->y2,
                                   PixelOfColorRef(kLineColours[k]));
                }
            }
        }
    }
    const HeightMap heights(view);
    const std::int32_t lastX = xOf(n - 1);
    for (int k = 0; k < 5; ++k)
        lastPoint[k] = ChartPoint{lastX, heights(history.back().P(k + 1))};
}
