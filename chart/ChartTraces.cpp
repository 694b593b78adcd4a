/*
 * Draws the five contestants' lines into a pixel surface, so that where lines cross the newest
 * segment stays on top. DrawPlain gets this by drawing in sample order; the other paths give each
 * segment a stamp and let Plot refuse a pixel that already has a newer one, so they may paint in
 * another order. Neighbouring samples on one x form vertical segments, which the stacks reduce to
 * a few spans per column. Draw must first set the surface, the stamp range and the pixel colours,
 * and then chooses DrawRuns for positions in order or DrawSamples otherwise.
 */
#include "chart/ChartTraces.h"

#include <algorithm>
#include <limits>

namespace {

// The steps [from, to) of 0..n-1 at which start + sign·step lies in [0, end).
void ClipSteps(std::int64_t start, int sign, std::int64_t n, std::int64_t end, std::int64_t& from,
               std::int64_t& to) {
    // Going down from 105 with an end of 100, the first step inside is 6, at 99, and the last
    // possible is 105, at 0. When no step is inside, from is not below to.
    if (sign > 0) {
        from = std::max<std::int64_t>(0, -start);
        to = std::min<std::int64_t>(n, end - start);
    } else {
        from = std::max<std::int64_t>(0, start - end + 1);
        to = std::min<std::int64_t>(n, start + 1);
    }
}

// Walks the longer axis one pixel a step and rounds the other to the nearest, halves away from the
// start; the end point is left out, so joined segments do not plot their joint twice. From (0,0)
// to (4,2) it plots (0,0), (1,1), (2,1) and (3,2).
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
    // Steps outside the surface on the long axis are skipped by arithmetic, so a segment reaching
    // far outside costs no more than its visible part.
    ClipSteps(majorStart, majorSign, n, majorEnd, from, to);
    if (from >= to)
        return;
    // step·m < n² < 2^64, so the offset and its remainder are exact at any starting step.
    const auto un = static_cast<std::uint64_t>(n);
    const std::uint64_t product = static_cast<std::uint64_t>(from) * m;
    std::uint64_t r = product % un;
    std::int64_t major = majorStart + majorSign * from;
    // minor and r are the quotient and remainder of step·m by n, just what a walk from step 0
    // would have reached, so clipping does not shift any pixel.
    std::int64_t minor = minorStart + minorSign * static_cast<std::int64_t>(product / un);
    for (std::int64_t i = from; i < to; ++i) {
        // The rounding is for this pixel alone; minor itself stays rounded towards the start, or
        // the error would add up.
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
        // m is never above n, so one subtraction is enough to bring r back below n.
        if (r >= un) {
            r -= un;
            minor += minorSign;
        }
    }
}

// Samples are stamped in drawing order: sample s (from 0), contestant k (from 0).
std::uint32_t Stamp(std::size_t s, int k) {
    // The added 1 keeps stamps above 0, the value of a cleared pixel. Sample 2 of contestant 3
    // gets 14. Draw sends histories whose stamps would not fit 32 bits to DrawPlain.
    return static_cast<std::uint32_t>(s * 5 + static_cast<std::size_t>(k) + 1);
}

void Heights(const minime& sample, const HeightMap& height, std::int32_t (&h)[5]) {
    h[0] = height(sample.P1);
    h[1] = height(sample.P2);
    h[2] = height(sample.P3);
    h[3] = height(sample.P4);
    h[4] = height(sample.P5);
}

}  // namespace

void DrawLinePixels(PixelSurface surface, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, std::uint32_t pixel) {
    RasterLine(surface.width, surface.height, x1, y1, x2, y2, [&](std::int32_t x, std::int32_t y) {
        surface.bits[y * surface.stride + x] = pixel;
    });
}

// Needs none of the stamp state. The first sample draws nothing, so whatever lastPoint held before
// is not used; afterwards it holds the ends at the last sample.
void ChartTraces::DrawPlain(const SampleSeries& history, const ChartView& view,
                            ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    const minime& first = history.front();
    std::int32_t x = 0;
    bool notFirst = false;
    for (const minime& sample : history) {
        x = view.withTime ? SampleX(sample, first, view.hourWidth)
                          : NearestCoordinate(static_cast<double>(x) + 1);
        for (int k = 0; k < 5; ++k) {
            if (auto segment = PlotPoint(x, lastPoint[k], sample.P(k + 1), notFirst, view)) {
                DrawLinePixels(surface, segment->x1, segment->y1, segment->x2, segment->y2,
                               PixelOfColorRef(kLineColours[k]));
            }
        }
        notFirst = true;
    }
}

void ChartTraces::Plot(std::int32_t x, std::int32_t y, std::uint32_t stamp, std::uint32_t pixel) {
    // The stamps are packed by width, while the surface's rows are stride apart, so the two
    // indexes differ. x and y must lie inside the surface; RasterLine and Paint see to that.
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_.width) +
                           static_cast<std::size_t>(x);
    // The base lifts this drawing's stamps above those left by earlier ones, so the stamps need no
    // clearing between drawings. It is added here and not in Stamp, which lets kept spans be
    // painted again in later drawings.
    stamp += stampBase_;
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

// Adds one vertical segment to a run; segments must come in rising stamp order. Entries that a
// newer segment reaches past are dropped, so from front to back low holds rising rows and high
// falling ones, both with rising stamps. The fronts are thus the run's topmost and bottommost
// rows.
void ChartTraces::Push(Stacks& stacks, std::int64_t fromY, std::int64_t toY, std::uint32_t stamp) {
    if (fromY == toY)
        return;
    // A vertical segment covers its start and stops one short of its end.
    const std::int64_t low = fromY < toY ? fromY : toY + 1;
    // Both ends are inclusive here: 10 to 14 covers rows 10 to 13, and 14 to 10 covers 14 down to
    // 11.
    const std::int64_t high = fromY < toY ? toY - 1 : fromY;
    while (!stacks.low.empty() && stacks.low.back().y >= low)
        stacks.low.pop_back();
    stacks.low.push_back(Entry{stamp, low});
    while (!stacks.high.empty() && stacks.high.back().y <= high)
        stacks.high.pop_back();
    stacks.high.push_back(Entry{stamp, high});
}

void ChartTraces::ToSpans(Stacks& stacks, std::int32_t contestant, std::int32_t rows,
                          std::vector<Span>& out) {
    if (!stacks.low.empty()) {
        // The segments from any stamp on cover one unbroken span, from the low stack's entry
        // at or after that stamp to the high stack's; row y was last covered at the newest
        // stamp whose span still holds it.
        const std::int64_t top = std::max<std::int64_t>(stacks.low.front().y, 0);
        const std::int64_t bottom =
            std::min<std::int64_t>(stacks.high.front().y, std::int64_t{rows} - 1);
        // As y grows, lo can only rise and hi only fall, so one sweep serves all rows. The fronts
        // bound y, which keeps hi from running below 0.
        std::size_t lo = 0;
        std::size_t hi = stacks.high.size() - 1;
        for (std::int64_t y = top; y <= bottom; ++y) {
            while (lo + 1 < stacks.low.size() && stacks.low[lo + 1].y <= y)
                ++lo;
            while (stacks.high[hi].y < y)
                --hi;
            // Both ends must hold the row, so the older stamp decides. If stamp 1 covers rows 10
            // to 13 and stamp 6 rows 12 to 14, low is 10 and 12 and high is 14 alone: rows 10 and
            // 11 get stamp 1, rows 12 to 14 stamp 6.
            const std::uint32_t stamp = std::min(stacks.low[lo].stamp, stacks.high[hi].stamp);
            const auto row = static_cast<std::int32_t>(y);
            // The contestant is compared as well, because out collects the spans of all five one
            // after another.
            if (!out.empty() && out.back().contestant == contestant && out.back().stamp == stamp &&
                out.back().bottom == row - 1) {
                out.back().bottom = row;
            } else {
                out.push_back(Span{row, row, stamp, contestant});
            }
        }
    }
    // Left empty for the next run, since Push adds to whatever is there.
    stacks.low.clear();
    stacks.high.clear();
}

void ChartTraces::Paint(std::int64_t column, const std::vector<Span>& spans) {
    if (column < 0 || column >= surface_.width)
        return;
    const auto x = static_cast<std::int32_t>(column);
    for (const Span& span : spans) {
        const std::int32_t bottom = std::min(span.bottom, surface_.height - 1);
        for (std::int32_t y = std::max(span.top, 0); y <= bottom; ++y)
            Plot(x, y, span.stamp, pixels_[span.contestant]);
    }
}

// Draws the segments ending at samples [begin, end), reading the sample before begin for the first
// one's start. Segments with equal x at both ends are gathered in the stacks until the run ends;
// slanted ones are drawn at once. xs is read only with time, so it may be empty without.
void ChartTraces::DrawSamples(const SampleSeries& history, const ChartView& view,
                              const std::vector<std::int32_t>& xs, std::size_t begin,
                              std::size_t end) {
    const HeightMap heights(view);
    auto xOf = [&](std::size_t s) {
        return view.withTime ? xs[s] : NearestCoordinate(static_cast<double>(s) + 1);
    };
    std::int64_t prevX = begin > 0 ? xOf(begin - 1) : 0;
    std::int32_t prevH[5] = {};
    bool prevHeights = false;
    bool inRun = false;
    std::int64_t runColumn = 0;
    auto endRun = [&] {
        if (inRun) {
            spans_.clear();
            for (int k = 0; k < 5; ++k)
                ToSpans(stacks_[k], k, surface_.height, spans_);
            Paint(runColumn, spans_);
        }
        inRun = false;
    };
    for (std::size_t s = begin; s < end; ++s) {
        const minime& sample = history[s];
        const std::int32_t x = xOf(s);
        const bool drawn = s > 0 && SegmentDrawn(prevX, x, true, view);
        if (!drawn) {
            endRun();
            prevX = x;
            // The skipped sample's heights were not worked out, so the next drawn segment has to
            // fetch them for its start.
            prevHeights = false;
            continue;
        }
        if (!prevHeights)
            Heights(history[s - 1], heights, prevH);
        std::int32_t h[5];
        Heights(sample, heights, h);
        if (x == prevX) {
            if (!inRun) {
                inRun = true;
                runColumn = x - std::int64_t{view.hs};
            }
            for (int k = 0; k < 5; ++k) {
                Push(stacks_[k], std::int64_t{view.SH} - prevH[k], std::int64_t{view.SH} - h[k],
                     Stamp(s, k));
            }
        } else {
            // The run has to be painted and its stacks emptied before another column can begin.
            endRun();
            for (int k = 0; k < 5; ++k) {
                Line(static_cast<std::int32_t>(prevX - view.hs), view.SH - prevH[k], x - view.hs,
                     view.SH - h[k], Stamp(s, k), pixels_[k]);
            }
        }
        prevX = x;
        std::copy(std::begin(h), std::end(h), std::begin(prevH));
        prevHeights = true;
    }
    // A run that reaches the last sample has no later segment to close it.
    endRun();
}

// Groups neighbouring samples of equal x into runs, adding just the samples that arrived since the
// last call. A new axis generation or a shorter history makes the kept runs, and the spans tied to
// their indexes, worthless.
void ChartTraces::UpdateRuns(const SampleSeries& history, const std::vector<std::int32_t>& xs) {
    if (runsGeneration_ != axis_.Generation() || history.size() < runsCover_) {
        runs_.clear();
        inView_.clear();
        inViewFirst_ = 0;
        runsCover_ = 0;
        runsGeneration_ = axis_.Generation();
    }
    for (std::size_t s = runsCover_; s < history.size(); ++s) {
        // A sample on the last run's x adds no entry; it lengthens that run, which DrawRuns
        // notices by the run's last sample.
        if (runs_.empty() || runs_.back().x != xs[s])
            runs_.push_back(Run{xs[s], static_cast<std::uint32_t>(s)});
    }
    runsCover_ = history.size();
}

// Moves the window of kept spans to runs [from, to), where to must not be below from. Going from
// runs 10 to 19 to runs 15 to 24 keeps the spans of 15 to 19 and leaves blank entries for the
// rest.
void ChartTraces::KeepSpansFor(std::size_t from, std::size_t to) {
    if (from == inViewFirst_ && to - from == inView_.size())
        return;
    std::vector<RunSpans> kept(to - from);
    const std::size_t end = inViewFirst_ + inView_.size();
    for (std::size_t r = std::max(from, inViewFirst_); r < std::min(to, end); ++r)
        kept[r - from] = std::move(inView_[r - inViewFirst_]);
    inView_ = std::move(kept);
    inViewFirst_ = from;
}

// Works out what the segments between samples first and last of one run leave visible. The first
// sample gives a start only, as the segment leading into it comes from another column. The stacks
// must be empty on entry, and ToSpans leaves them so.
void ChartTraces::WorkOutSpans(std::size_t first, std::size_t last, RunSpans& out,
                               const SampleSeries& history, const ChartView& view) {
    const HeightMap heights(view);
    std::int32_t prev[5], h[5];
    Heights(history[first], heights, prev);
    for (std::size_t s = first + 1; s <= last; ++s) {
        Heights(history[s], heights, h);
        for (int k = 0; k < 5; ++k) {
            Push(stacks_[k], std::int64_t{view.SH} - prev[k], std::int64_t{view.SH} - h[k],
                 Stamp(s, k));
            prev[k] = h[k];
        }
    }
    out.spans.clear();
    for (int k = 0; k < 5; ++k)
        ToSpans(stacks_[k], k, surface_.height, out.spans);
    // These two values say what the spans were made for; DrawRuns works them out again when either
    // differs.
    out.spansFor = mappingId_;
    out.spansLast = last;
}

void ChartTraces::DrawRuns(const SampleSeries& history, const ChartView& view,
                           const std::vector<std::int32_t>& xs) {
    UpdateRuns(history, xs);
    // Holds what the rows of a span depend on. The scroll value is not among it, so scrolling
    // reuses the spans of runs that stay in view.
    const Mapping mapping{view.SH, view.PlotHeight(), surface_.height, view.min, view.max};
    if (mappingId_ == 0 || !(mapping == mapping_)) {
        mapping_ = mapping;
        ++mappingId_;
    }
    // Runs at x > hs may end a segment in the picture; the first at x >= hs + SW is the last
    // one whose incoming segment can start there.
    const std::int64_t left = view.hs, right = std::int64_t{view.hs} + view.SW;
    const auto from = std::upper_bound(runs_.begin(), runs_.end(), left,
                                       [](std::int64_t v, const Run& r) { return v < r.x; });
    auto to = std::lower_bound(runs_.begin(), runs_.end(), right,
                               [](const Run& r, std::int64_t v) { return r.x < v; });
    // With hs 100, SW 200 and runs at 90, 120, 310 and 350, those at 120 and 310 are taken: the
    // segment into 350 starts at 310, already outside.
    if (to != runs_.end())
        ++to;
    const auto rFrom = static_cast<std::size_t>(from - runs_.begin());
    const auto rTo = static_cast<std::size_t>(to - runs_.begin());
    // The larger of the two is passed because the difference is unsigned and would wrap if rTo
    // were below rFrom.
    KeepSpansFor(rFrom, std::max(rFrom, rTo));
    const HeightMap heights(view);
    for (std::size_t r = rFrom; r < rTo; ++r) {
        const Run& run = runs_[r];
        const std::size_t s = run.first;
        // The slanted segment from the last sample of the run before into the first of this one.
        if (s > 0 && SegmentDrawn(xs[s - 1], run.x, true, view)) {
            std::int32_t a[5], b[5];
            Heights(history[s - 1], heights, a);
            Heights(history[s], heights, b);
            for (int k = 0; k < 5; ++k) {
                Line(static_cast<std::int32_t>(xs[s - 1] - left), view.SH - a[k],
                     static_cast<std::int32_t>(run.x - left), view.SH - b[k], Stamp(s, k),
                     pixels_[k]);
            }
        }
        const std::size_t last = RunLast(r);
        // Inside a run both ends share one x, so a single test answers for all its vertical
        // segments.
        if (last > s && SegmentDrawn(run.x, run.x, true, view)) {
            RunSpans& kept = inView_[r - rFrom];
            if (kept.spansFor != mappingId_ || kept.spansLast != last)
                WorkOutSpans(s, last, kept, history, view);
            Paint(run.x - left, kept.spans);
        }
    }
}

void ChartTraces::Draw(const SampleSeries& history, const ChartView& view,
                       ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    const std::size_t n = history.size();
    // The stamps reach n·5 and the range reserved below is 5 more, which has to fit 32 bits.
    if (n >= std::numeric_limits<std::uint32_t>::max() / 5 - 1 || surface.bits == nullptr ||
        surface.width <= 0 || surface.height <= 0) {
        DrawPlain(history, view, lastPoint, surface);
        return;
    }
    surface_ = surface;
    const std::size_t area =
        static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height);
    const auto need = static_cast<std::uint32_t>(n * 5 + 5);  // above every Stamp of history
    // Stamps are cleared when the pixel count changes or the next range would overflow. A surface
    // of another shape but equal area may keep them, because old stamps all lie at or below the
    // new base.
    if (stamps_.size() != area || stampTop_ > std::numeric_limits<std::uint32_t>::max() - need) {
        stamps_.assign(area, 0);
        stampTop_ = 0;
    }
    stampBase_ = stampTop_;
    // For two samples the stamps are 1 to 10 and 15 are reserved, so the next drawing's start at
    // 16.
    stampTop_ = stampBase_ + need;
    for (int k = 0; k < 5; ++k)
        pixels_[k] = PixelOfColorRef(kLineColours[k]);

    std::int32_t lastX = 0;
    if (!view.withTime) {
        // Sample s stands at x = s + 1: only those from hs to hs + SW - 1 can end or start a
        // segment in the picture.
        const auto count = static_cast<std::int64_t>(n);
        // With hs 100, SW 200 and 1000 samples this takes samples 100 to 299, which stand at x 101
        // to 300.
        const auto begin = static_cast<std::size_t>(std::clamp<std::int64_t>(view.hs, 0, count));
        const auto end = static_cast<std::size_t>(
            std::clamp<std::int64_t>(std::int64_t{view.hs} + view.SW, 0, count));
        DrawSamples(history, view, {}, begin, end);
        lastX = NearestCoordinate(static_cast<double>(n));
    } else {
        const std::vector<std::int32_t>& xs = axis_.Xs(history, view.hourWidth);
        // DrawRuns searches its runs by halving, which needs positions that never fall back;
        // otherwise the whole history is walked.
        if (axis_.InTimeOrder()) {
            DrawRuns(history, view, xs);
        } else {
            DrawSamples(history, view, xs, 0, n);
        }
        lastX = xs.back();
    }

    std::int32_t h[5];
    // The line ends belong to the newest sample even when it is scrolled out of view, as DrawPlain
    // leaves them.
    Heights(history.back(), HeightMap(view), h);
    for (int k = 0; k < 5; ++k)
        lastPoint[k] = ChartPoint{lastX, h[k]};
}
