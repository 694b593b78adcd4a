/*
 * Draws the five contestants' lines into a 32-bit surface. Draw first sets the surface, the stamp
 * range and the pixel colours that Plot, Line and Paint rely on, then picks a walk: DrawInView
 * where x never falls back, DrawSamples otherwise, or DrawPlain where stamps can't be used. Both
 * stamped walks split the work into vertical runs within one column and lines between columns, and
 * the stamp map settles which colour stays, so the two kinds may be painted in either order.
 * UpdateRuns has to come before anything that reads the runs, their spans or RunLast.
 */
#include "chart/ChartTraces.h"

#include <algorithm>
#include <limits>

#include "logs/ParallelFor.h"

namespace {

// The steps [from, to) of 0..n-1 at which start + sign·step lies in [0, end).
void ClipSteps(std::int64_t start, int sign, std::int64_t n, std::int64_t end, std::int64_t& from,
               std::int64_t& to) {
    // With start -3, sign 1, n 10 and end 5 this gives steps 3 to 7, at positions 0 to 4. Where no
    // step lies inside, from comes out at or above to, which the caller has to test.
    if (sign > 0) {
        from = std::max<std::int64_t>(0, -start);
        to = std::min<std::int64_t>(n, end - start);
    } else {
        // Walking down from start 7 with end 5 and n 10, steps 3 to 7 stand at positions 4 to 0.
        from = std::max<std::int64_t>(0, start - end + 1);
        to = std::min<std::int64_t>(n, start + 1);
    }
}

// Jumps straight to the first step inside the surface along the major axis, so a long line costs
// only its visible steps. Plot is called only with coordinates inside the surface, and the
// differences are taken in 64 bits so that far-off ends don't overflow.
template <class PlotPixel>
void RasterLine(std::int32_t width, std::int32_t height, std::int64_t x1, std::int64_t y1,
                std::int64_t x2, std::int64_t y2, PlotPixel&& plot) {
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    // A line of no length has no pixel besides its end, which is left out; returning here also
    // keeps n from being a zero divisor below.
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
    // For n 10, m 3 and from 5 the product is 15: the minor offset is 1 with remainder 5, and as
    // twice 5 reaches 10 the pixel goes to offset 2.
    const std::uint64_t product = static_cast<std::uint64_t>(from) * m;
    std::uint64_t r = product % un;
    std::int64_t major = majorStart + majorSign * from;
    std::int64_t minor = minorStart + minorSign * static_cast<std::int64_t>(product / un);
    for (std::int64_t i = from; i < to; ++i) {
        const std::int64_t at = 2 * r >= un ? minor + minorSign : minor;
        // Clipping covered the major axis alone, so the minor coordinate is tested at each step.
        if (at >= 0 && at < minorEnd) {
            if (xMajor) {
                plot(static_cast<std::int32_t>(major), static_cast<std::int32_t>(at));
            } else {
                plot(static_cast<std::int32_t>(at), static_cast<std::int32_t>(major));
            }
        }
        major += majorSign;
        r += m;
        // As m is at most n and r was below n, one subtraction is enough to bring r back below n.
        if (r >= un) {
            r -= un;
            minor += minorSign;
        }
    }
}

// Samples are stamped in drawing order: sample s (from 0), contestant k (from 0).
std::uint32_t Stamp(std::size_t s, int k) {
    // Counting from 1 leaves 0 for a pixel not yet painted. Sample 2 of contestant 3 gets 14,
    // above every contestant of sample 1 and below contestant 4 of its own sample.
    return static_cast<std::uint32_t>(s * 5 + static_cast<std::size_t>(k) + 1);
}

// The heights count upwards; callers subtract them from SH to get rows.
void Heights(const minime& sample, const HeightMap& height, std::int32_t (&h)[5]) {
    h[0] = height(sample.P1);
    h[1] = height(sample.P2);
    h[2] = height(sample.P3);
    h[3] = height(sample.P4);
    h[4] = height(sample.P5);
}

}  // namespace

// Keeps no stamps: a later call simply paints over an earlier one, so the order of calls decides
// the colour where lines cross.
void DrawLinePixels(PixelSurface surface, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, std::uint32_t pixel) {
    RasterLine(surface.width, surface.height, x1, y1, x2, y2, [&](std::int32_t x, std::int32_t y) {
        surface.bits[y * surface.stride + x] = pixel;
    });
}

// Costs a step for each sample of the history, visible or not. The order of the two loops matters,
// since the last segment painted over a pixel is the one that shows, and Stamp numbers the
// segments in this same order.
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
        // Set only after the inner loop, so that all five contestants of the first sample are
        // treated as having no segment before them.
        notFirst = true;
    }
}

// Keeps the newest segment's colour whatever order the segments arrive in. The coordinates must
// already lie inside the surface, as nothing is tested here; Line gets that from RasterLine.
void ChartTraces::Plot(std::int32_t x, std::int32_t y, std::uint32_t stamp, std::uint32_t pixel) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_.width) +
                           static_cast<std::size_t>(x);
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

// Adds one segment of a single contestant's column. Segments must come in rising stamp order and
// each must start where the one before ended, or the covered rows would not form the unbroken span
// ToSpans counts on.
void ChartTraces::Push(Stacks& stacks, std::int64_t fromY, std::int64_t toY, std::uint32_t stamp) {
    if (fromY == toY)
        return;
    // A vertical segment covers its start and stops one short of its end.
    const std::int64_t low = fromY < toY ? fromY : toY + 1;
    // From row 10 to row 6 the covered rows are 7 to 10; from row 6 to row 10 they are 6 to 9.
    const std::int64_t high = fromY < toY ? toY - 1 : fromY;
    // An older entry that reaches no further than the new one can never decide a row again, so it
    // goes. What stays has its extreme over the whole run at the front, and each entry is pushed
    // and popped at most once.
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
        // Going down the rows, lo can only move to newer entries and hi only to older ones, so
        // both stacks are passed once. hi can't run below 0, because bottom is no lower on the
        // picture than the front entry of the high stack.
        std::size_t lo = 0;
        std::size_t hi = stacks.high.size() - 1;
        for (std::int64_t y = top; y <= bottom; ++y) {
            while (lo + 1 < stacks.low.size() && stacks.low[lo + 1].y <= y)
                ++lo;
            while (stacks.high[hi].y < y)
                --hi;
            // Take rows 2 to 6 at stamp 6, then 6 to 4 at stamp 11. The low stack holds 2 and 5,
            // the high stack only 6 at stamp 11. Rows 2 to 4 get min(6, 11) = 6 and rows 5 and 6
            // get 11.
            const std::uint32_t stamp = std::min(stacks.low[lo].stamp, stacks.high[hi].stamp);
            const auto row = static_cast<std::int32_t>(y);
            if (!out.empty() && out.back().contestant == contestant && out.back().stamp == stamp &&
                out.back().bottom == row - 1) {
                out.back().bottom = row;
            } else {
                out.push_back(Span{row, row, stamp, contestant});
            }
        }
    }
    // Emptied even when no row was visible, or the next run would inherit these segments.
    stacks.low.clear();
    stacks.high.clear();
}

// Spans know neither their column nor the drawing they were made in, which is why kept ones can be
// painted again after a scroll.
void ChartTraces::Paint(std::int64_t column, const std::vector<Span>& spans) {
    if (column < 0 || column >= surface_.width)
        return;
    const auto x = static_cast<std::size_t>(column);
    const auto width = static_cast<std::size_t>(surface_.width);
    for (const Span& span : spans) {
        const std::int32_t top = std::max(span.top, 0);
        const std::int32_t bottom = std::min(span.bottom, surface_.height - 1);
        if (top > bottom)
            continue;
        // Down the column: the same test as Plot, a pixel at a time.
        std::uint32_t* stamp = stamps_.data() + static_cast<std::size_t>(top) * width + x;
        std::uint32_t* pixel =
            surface_.bits + top * surface_.stride + static_cast<std::ptrdiff_t>(x);
        // The base is added at painting time, so the stamps inside kept spans stay valid from one
        // drawing to the next.
        const std::uint32_t at = span.stamp + stampBase_;
        const std::uint32_t colour = pixels_[span.contestant];
        for (std::int32_t y = top; y <= bottom; ++y) {
            if (at > *stamp) {
                *stamp = at;
                *pixel = colour;
            }
            // The stamp map's rows are width apart but the surface's are stride apart, so the two
            // pointers advance by different steps.
            stamp += width;
            pixel += surface_.stride;
        }
    }
}

// Walks samples begin to end - 1, gathering neighbours with equal x into a run and drawing a line
// wherever x changes. xs is read only with the time axis on.
void ChartTraces::DrawSamples(const SampleSeries& history, const ChartView& view,
                              const std::vector<std::int32_t>& xs, std::size_t begin,
                              std::size_t end) {
    const HeightMap heights(view);
    auto xOf = [&](std::size_t s) {
        return view.withTime ? xs[s] : NearestCoordinate(static_cast<double>(s) + 1);
    };
    // The sample before begin is not walked, but its point is where the first segment starts.
    std::int64_t prevX = begin > 0 ? xOf(begin - 1) : 0;
    std::int32_t prevH[5] = {};
    bool prevHeights = false;
    bool inRun = false;
    std::int64_t runColumn = 0;
    // Has to run before the column changes, as the stacks describe one column at a time.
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
            // Heights are skipped for undrawn segments, so prevH is out of date here; the next
            // drawn segment works it out from the sample before it.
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
    // The last run has no following sample to close it.
    endRun();
}

struct ChartTraces::Positions {
    const SampleSeries& history;
    std::int32_t hourWidth;
    const std::vector<std::int32_t>* xs;  // each sample's x, or null to work them out

    std::int32_t X(std::size_t s) const {
        return xs ? (*xs)[s] : SampleX(history[s], history.front(), hourWidth);
    }
    // The first sample from `from` on with x at least x.
    std::size_t FirstFrom(std::size_t from, std::int64_t x) const {
        if (!xs)
            return FirstSampleFrom(history, from, hourWidth, x);
        // Needs xs not to fall from one sample to the next. The start is held within the array,
        // and the result is the number of samples when none reaches x.
        const auto begin = xs->begin() + static_cast<std::ptrdiff_t>(std::min(from, xs->size()));
        return static_cast<std::size_t>(
            std::lower_bound(begin, xs->end(), x,
                             [](std::int32_t v, std::int64_t w) { return v < w; }) -
            xs->begin());
    }
};

// Keeps runs_ and runSpans_ in step, entry for entry. It leaves stale spans in place: their
// readers compare the mapping and last sample stored with them.
void ChartTraces::UpdateRuns(const Positions& at, std::size_t begin, std::size_t end) {
    if (runsGeneration_ != axis_.Generation()) {
        runs_.clear();
        runSpans_.clear();
        // An empty range at begin lets the growth branch below fill the runs from nothing.
        runsBegin_ = runsEnd_ = begin;
        runsGeneration_ = axis_.Generation();
    }
    if (begin == runsBegin_ && end == runsEnd_)
        return;
    if (begin == runsBegin_ && end > runsEnd_) {
        // More samples at the right end (arrivals, a small scroll): the last run may grow.
        for (std::size_t s = runsEnd_; s < end; ++s) {
            const std::int32_t x = at.X(s);
            if (runs_.empty() || runs_.back().x != x) {
                runs_.push_back(Run{x, static_cast<std::uint32_t>(s)});
                runSpans_.emplace_back();
            }
        }
        runsEnd_ = end;
        return;
    }
    // Anew; a run that was in view before, with the same first sample, keeps its spans.
    std::vector<Run> runs;
    std::vector<RunSpans> spans;
    // Both lists rise by first sample, so old only moves forward and the match takes a single
    // pass.
    std::size_t old = 0;
    for (std::size_t s = begin; s < end; ++s) {
        const std::int32_t x = at.X(s);
        if (!runs.empty() && runs.back().x == x)
            continue;
        runs.push_back(Run{x, static_cast<std::uint32_t>(s)});
        spans.emplace_back();
        while (old < runs_.size() && runs_[old].first < s)
            ++old;
        if (old < runs_.size() && runs_[old].first == s && runs_[old].x == x)
            spans.back() = std::move(runSpans_[old]);
    }
    runs_ = std::move(runs);
    runSpans_ = std::move(spans);
    runsBegin_ = begin;
    runsEnd_ = end;
}

// Covers the segments between samples first and last; the one leading into first comes from
// another column and is drawn by DrawInView. It writes only to out and the caller's stacks, which
// must arrive empty and are left empty by ToSpans.
void ChartTraces::WorkOutSpans(std::size_t first, std::size_t last, RunSpans& out,
                               const SampleSeries& history, const ChartView& view,
                               Stacks (&stacks)[5]) const {
    const HeightMap heights(view);
    std::int32_t prev[5], h[5];
    Heights(history[first], heights, prev);
    for (std::size_t s = first + 1; s <= last; ++s) {
        Heights(history[s], heights, h);
        for (int k = 0; k < 5; ++k) {
            Push(stacks[k], std::int64_t{view.SH} - prev[k], std::int64_t{view.SH} - h[k],
                 Stamp(s, k));
            prev[k] = h[k];
        }
    }
    out.spans.clear();
    for (int k = 0; k < 5; ++k)
        ToSpans(stacks[k], k, surface_.height, out.spans);
    out.spansFor = mappingId_;
    out.spansLast = last;
}

// The reference points into runSpans_ and holds until UpdateRuns changes that vector.
ChartTraces::RunSpans& ChartTraces::Ends(std::size_t r, const SampleSeries& history,
                                         const HeightMap& heights) {
    RunSpans& kept = runSpans_[r];
    const std::size_t last = RunLast(r);
    if (kept.endsFor != mappingId_ || kept.endsLast != last) {
        Heights(history[runs_[r].first], heights, kept.firstHeights);
        Heights(history[last], heights, kept.lastHeights);
        kept.endsFor = mappingId_;
        kept.endsLast = last;
    }
    return kept;
}

void ChartTraces::DrawInView(const SampleSeries& history, const ChartView& view,
                             const Positions& at) {
    // The scroll position is left out, since it moves columns and not rows. A new id makes every
    // kept span and height stale at once, without touching them.
    const Mapping mapping{view.SH, view.PlotHeight(), surface_.height, view.min, view.max};
    if (mappingId_ == 0 || !(mapping == mapping_)) {
        mapping_ = mapping;
        ++mappingId_;
    }
    // Samples at x > hs may end a segment in the picture; the first at x >= hs + SW is the
    // last one whose incoming segment can start there, and its own column is out of it.
    const std::int64_t left = view.hs, right = std::int64_t{view.hs} + view.SW;
    const std::size_t n = history.size();
    const std::size_t begin = at.FirstFrom(0, left + 1);
    const std::size_t out = std::max(begin, at.FirstFrom(begin, right));
    // With hs 100 and SW 400, begin is the first sample at x 101 or more and out the first at 500
    // or more; the 1 added takes that sample in too.
    UpdateRuns(at, begin, out < n ? out + 1 : n);
    // After a new hour width or height, or the time axis switched on, every run in view needs
    // its spans anew: many runs are shared out among the threads the drawing may use, each run
    // on its own, as they depend on nothing but their samples.
    std::vector<std::size_t> stale;
    std::size_t staleSamples = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const std::size_t last = RunLast(r);
        const RunSpans& kept = runSpans_[r];
        if (last > runs_[r].first && SegmentDrawn(runs_[r].x, runs_[r].x, true, view) &&
            (kept.spansFor != mappingId_ || kept.spansLast != last)) {
            stale.push_back(r);
            staleSamples += last - runs_[r].first;
        }
    }
    // A thread is worth starting for some 30000 samples (a millisecond of work).
    constexpr std::size_t kSamplesPerThread = 32768;
    // 100000 stale samples ask for 3 threads, if WorkerThreads allows as many; fewer than 65536
    // stay with one.
    const auto threads = static_cast<unsigned>(
        std::clamp<std::size_t>(staleSamples / kSamplesPerThread, 1, WorkerThreads()));
    const std::size_t parts = std::min<std::size_t>(stale.size(), std::size_t{threads} * 4);
    ParallelFor(parts, threads, [&](std::size_t p) {
        // Each part has its own stacks because stacks_ is shared, and each writes only to the
        // entries of its own runs.
        Stacks stacks[5];
        // Ten runs in 4 parts split as 0-1, 2-4, 5-6 and 7-9, so each run falls to exactly one
        // part.
        for (std::size_t i = p * stale.size() / parts; i < (p + 1) * stale.size() / parts; ++i) {
            const std::size_t r = stale[i];
            WorkOutSpans(runs_[r].first, RunLast(r), runSpans_[r], history, view, stacks);
        }
    });

    const HeightMap heights(view);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        const std::size_t s = run.first;
        if (s > 0) {
            // All samples of a run share its x, so the previous run's x is also that of sample s -
            // 1. Before the first run that sample is not in any run and is looked up.
            const std::int64_t previousX = r > 0 ? runs_[r - 1].x : at.X(s - 1);
            if (SegmentDrawn(previousX, run.x, true, view)) {
                std::int32_t before[5];
                const std::int32_t* a = before;
                if (r > 0)
                    a = Ends(r - 1, history, heights).lastHeights;
                else
                    Heights(history[s - 1], heights, before);
                const std::int32_t* b = Ends(r, history, heights).firstHeights;
                for (int k = 0; k < 5; ++k) {
                    Line(static_cast<std::int32_t>(previousX - left), view.SH - a[k],
                         static_cast<std::int32_t>(run.x - left), view.SH - b[k], Stamp(s, k),
                         pixels_[k]);
                }
            }
        }
        const std::size_t last = RunLast(r);
        if (last > s && SegmentDrawn(run.x, run.x, true, view)) {
            RunSpans& kept = runSpans_[r];
            if (kept.spansFor != mappingId_ || kept.spansLast != last)
                WorkOutSpans(s, last, kept, history, view, stacks_);
            Paint(run.x - left, kept.spans);
        }
    }
}

void ChartTraces::Draw(const SampleSeries& history, const ChartView& view,
                       ChartPoint (&lastPoint)[5], PixelSurface surface) {
    if (history.empty())
        return;
    const std::size_t n = history.size();
    // The limit keeps n * 5 + 5 within 32 bits, so every segment of the history can have its own
    // stamp.
    if (n >= std::numeric_limits<std::uint32_t>::max() / 5 - 1 || surface.bits == nullptr ||
        surface.width <= 0 || surface.height <= 0) {
        DrawPlain(history, view, lastPoint, surface);
        return;
    }
    surface_ = surface;
    const std::size_t area =
        static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height);
    const auto need = static_cast<std::uint32_t>(n * 5 + 5);  // above every Stamp of history
    // Comparing against the maximum less need avoids overflowing in the test itself. A surface of
    // another shape but equal area needs no clearing, since old stamps don't exceed the new base.
    if (stamps_.size() != area || stampTop_ > std::numeric_limits<std::uint32_t>::max() - need) {
        stamps_.assign(area, 0);
        stampTop_ = 0;
    }
    // With 100 samples need is 505: the first drawing uses stamps 1 to 500, and the next starts
    // from 506.
    stampBase_ = stampTop_;
    stampTop_ = stampBase_ + need;
    for (int k = 0; k < 5; ++k)
        pixels_[k] = PixelOfColorRef(kLineColours[k]);

    std::int32_t lastX = 0;
    if (!view.withTime) {
        // Sample s stands at x = s + 1: only those from hs to hs + SW - 1 can end or start a
        // segment in the picture.
        const auto count = static_cast<std::int64_t>(n);
        // With hs 100, SW 400 and 1000 samples this walks 100 to 499. Sample 499 stands at column
        // 400, just outside, but its segment starts at column 399.
        const auto begin = static_cast<std::size_t>(std::clamp<std::int64_t>(view.hs, 0, count));
        const auto end = static_cast<std::size_t>(
            std::clamp<std::int64_t>(std::int64_t{view.hs} + view.SW, 0, count));
        DrawSamples(history, view, {}, begin, end);
        lastX = NearestCoordinate(static_cast<double>(n));
    } else {
        const std::int32_t hourWidth = view.hourWidth;
        if (history.InTimeOrder()) {
            // Comes before DrawInView, where UpdateRuns compares the axis generation with that of
            // the kept runs.
            axis_.Follow(history, hourWidth);
            DrawInView(history, view, Positions{history, hourWidth, nullptr});
            lastX = SampleX(history.back(), history.front(), hourWidth);
        } else {
            const std::vector<std::int32_t>& xs = axis_.Xs(history, hourWidth);
            // DrawInView searches xs by halving, so it is used only where the axis reports order;
            // otherwise visible samples may be anywhere and the whole history is walked.
            if (axis_.InTimeOrder()) {
                DrawInView(history, view, Positions{history, hourWidth, &xs});
            } else {
                DrawSamples(history, view, xs, 0, n);
            }
            lastX = xs.back();
        }
    }

    // The line ends come from the last sample even when it is scrolled out of view, with x not
    // reduced by hs and y as a height, not a row.
    std::int32_t h[5];
    Heights(history.back(), HeightMap(view), h);
    for (int k = 0; k < 5; ++k)
        lastPoint[k] = ChartPoint{lastX, h[k]};
}
