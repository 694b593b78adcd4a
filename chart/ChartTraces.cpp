#include "chart/ChartTraces.h"

#include <algorithm>
#include <limits>

namespace {

// The steps [from, to) of 0..n-1 at which start + sign·step lies in [0, end).
void ClipSteps(std::int64_t start, int sign, std::int64_t n, std::int64_t end, std::int64_t& from,
               std::int64_t& to) {
    if (sign > 0) {
        from = std::max<std::int64_t>(0, -start);
        to = std::min<std::int64_t>(n, end - start);
    } else {
        from = std::max<std::int64_t>(0, start - end + 1);
        to = std::min<std::int64_t>(n, start + 1);
    }
}

template <class PlotPixel>
void RasterLine(std::int32_t width, std::int32_t height, std::int64_t x1, std::int64_t y1,
                std::int64_t x2, std::int64_t y2, PlotPixel&& plot) {
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    if (n == 0)
        return;
    const auto m = static_cast<std::uint64_t>(xMajor ? ady : adx);
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    const std::int64_t majorEnd = xMajor ? width : height;
    const std::int64_t minorEnd = xMajor ? height : width;

    std::int64_t from = 0, to = 0;
    ClipSteps(majorStart, majorSign, n, majorEnd, from, to);
    if (from >= to)
        return;
    // step·m < n² < 2^64, so the offset and its remainder are exact at any starting step.
    const auto un = static_cast<std::uint64_t>(n);
    const std::uint64_t product = static_cast<std::uint64_t>(from) * m;
    std::uint64_t r = product % un;
    std::int64_t major = majorStart + majorSign * from;
    std::int64_t minor = minorStart + minorSign * static_cast<std::int64_t>(product / un);
    for (std::int64_t i = from; i < to; ++i) {
        const std::int64_t at = 2 * r >= un ? minor + minorSign : minor;
        if (at >= 0 && at < minorEnd) {
            if (xMajor) {
                plot(static_cast<std::int32_t>(major), static_cast<std::int32_t>(at));
            } else {
                plot(static_cast<std::int32_t>(at), static_cast<std::int32_t>(major));
            }
        }
        major += majorSign;
        r += m;
        if (r >= un) {
            r -= un;
            minor += minorSign;
        }
    }
}

// Samples are stamped in drawing order: sample s (from 0), contestant k (from 0).
std::uint32_t Stamp(std::size_t s, int k) {
    return static_cast<std::uint32_t>(s * 5 + static_cast<std::size_t>(k) + 1);
}

void Heights(const minime& sample, const ChartView& view, std::int32_t (&h)[5]) {
    for (int k = 0; k < 5; ++k)
        h[k] = PointHeight(sample.P(k + 1), view);
}

}  // namespace

void DrawLinePixels(PixelSurface surface, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, std::uint32_t pixel) {
    RasterLine(surface.width, surface.height, x1, y1, x2, y2, [&](std::int32_t x, std::int32_t y) {
        surface.bits[y * surface.stride + x] = pixel;
    });
}

void ChartTraces::DrawPlain(const std::vector<SamplePtr>& history, const ChartView& view,
                            ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    const minime& first = *history.front();
    std::int32_t x = 0;
    for (const SamplePtr& sample : history) {
        x = view.withTime ? SampleX(*sample, first, view.hourWidth)
                          : NearestCoordinate(static_cast<double>(x) + 1);
        const bool notFirst = sample.get() != &first;
        for (int k = 0; k < 5; ++k) {
            if (auto segment = PlotPoint(x, lastPoint[k], sample->P(k + 1), notFirst, view)) {
                DrawLinePixels(surface, segment->x1, segment->y1, segment->x2, segment->y2,
                               PixelOfColorRef(kLineColours[k]));
            }
        }
    }
}

void ChartTraces::Plot(std::int32_t x, std::int32_t y, std::uint32_t stamp, std::uint32_t pixel) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_.width) +
                           static_cast<std::size_t>(x);
    if (stamp > stamps_[at]) {
        stamps_[at] = stamp;
        surface_.bits[y * surface_.stride + x] = pixel;
    }
}

void ChartTraces::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::uint32_t stamp, std::uint32_t pixel) {
    RasterLine(surface_.width, surface_.height, x1, y1, x2, y2,
               [&](std::int32_t x, std::int32_t y) { Plot(x, y, stamp, pixel); });
}

void ChartTraces::Push(Run& run, std::int64_t fromY, std::int64_t toY, std::uint32_t stamp) {
    if (fromY == toY)
        return;
    // A vertical segment covers its start and stops one short of its end.
    const std::int64_t low = fromY < toY ? fromY : toY + 1;
    const std::int64_t high = fromY < toY ? toY - 1 : fromY;
    while (!run.low.empty() && run.low.back().y >= low)
        run.low.pop_back();
    run.low.push_back(Entry{stamp, low});
    while (!run.high.empty() && run.high.back().y <= high)
        run.high.pop_back();
    run.high.push_back(Entry{stamp, high});
}

void ChartTraces::Flush(Run& run, std::int32_t column, std::uint32_t pixel) {
    if (!run.low.empty() && column >= 0 && column < surface_.width) {
        // The segments from any stamp on cover one unbroken span, from the low stack's entry
        // at or after that stamp to the high stack's; pixel y was last covered at the newest
        // stamp whose span still holds it.
        const std::int64_t top = std::max<std::int64_t>(run.low.front().y, 0);
        const std::int64_t bottom =
            std::min<std::int64_t>(run.high.front().y, std::int64_t{surface_.height} - 1);
        std::size_t lo = 0;
        std::size_t hi = run.high.size() - 1;
        for (std::int64_t y = top; y <= bottom; ++y) {
            while (lo + 1 < run.low.size() && run.low[lo + 1].y <= y)
                ++lo;
            while (run.high[hi].y < y)
                --hi;
            Plot(column, static_cast<std::int32_t>(y),
                 std::min(run.low[lo].stamp, run.high[hi].stamp), pixel);
        }
    }
    run.low.clear();
    run.high.clear();
}

void ChartTraces::Draw(const std::vector<SamplePtr>& history, const ChartView& view,
                       ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    const std::size_t n = history.size();
    if (n >= std::numeric_limits<std::uint32_t>::max() / 5 - 1 || surface.bits == nullptr ||
        surface.width <= 0 || surface.height <= 0) {
        DrawPlain(history, view, lastPoint, surface);
        return;
    }
    surface_ = surface;
    stamps_.assign(
        static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height), 0);
    std::uint32_t pixels[5];
    for (int k = 0; k < 5; ++k)
        pixels[k] = PixelOfColorRef(kLineColours[k]);

    const minime* first = history.front().get();
    auto xOf = [&](std::size_t s) {
        return view.withTime ? SampleX(*history[s], *first, view.hourWidth)
                             : NearestCoordinate(static_cast<double>(s) + 1);
    };
    // Without time sample s stands at x = s + 1: only those from hs to hs + SW - 1 can end or
    // start a visible segment.
    std::size_t begin = 0, end = n;
    if (!view.withTime) {
        const auto count = static_cast<std::int64_t>(n);
        begin = static_cast<std::size_t>(std::clamp<std::int64_t>(view.hs, 0, count));
        end = static_cast<std::size_t>(
            std::clamp<std::int64_t>(std::int64_t{view.hs} + view.SW, 0, count));
    }

    std::int64_t prevX = begin > 0 ? xOf(begin - 1) : 0;
    std::int32_t prevH[5] = {};
    bool prevHeights = false;
    bool inRun = false;
    std::int32_t runColumn = 0;
    auto endRun = [&] {
        if (inRun) {
            for (int k = 0; k < 5; ++k)
                Flush(runs_[k], runColumn, pixels[k]);
        }
        inRun = false;
    };
    for (std::size_t s = begin; s < end; ++s) {
        const minime& sample = *history[s];
        const std::int32_t x = xOf(s);
        const bool drawn = s > 0 && SegmentDrawn(prevX, x, &sample != first, view);
        if (!drawn) {
            endRun();
            prevX = x;
            prevHeights = false;
            continue;
        }
        if (!prevHeights)
            Heights(*history[s - 1], view, prevH);
        std::int32_t h[5];
        Heights(sample, view, h);
        if (x == prevX) {
            if (!inRun) {
                inRun = true;
                runColumn = static_cast<std::int32_t>(x - view.hs);
            }
            for (int k = 0; k < 5; ++k) {
                Push(runs_[k], std::int64_t{view.SH} - prevH[k], std::int64_t{view.SH} - h[k],
                     Stamp(s, k));
            }
        } else {
            endRun();
            for (int k = 0; k < 5; ++k) {
                Line(static_cast<std::int32_t>(prevX - view.hs), view.SH - prevH[k], x - view.hs,
                     view.SH - h[k], Stamp(s, k), pixels[k]);
            }
        }
        prevX = x;
        std::copy(std::begin(h), std::end(h), std::begin(prevH));
        prevHeights = true;
    }
    endRun();

    const std::int32_t lastX = xOf(n - 1);
    std::int32_t h[5];
    Heights(*history.back(), view, h);
    for (int k = 0; k < 5; ++k)
        lastPoint[k] = ChartPoint{lastX, h[k]};
}
