#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/ChartGeometry.h"
#include "sample/SampleSeries.h"
#include "sample/minime.h"

// A 32-bit picture to draw into: width × height pixels, each row stride pixels after the last.
struct PixelSurface {
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The opaque 0xAARRGGBB pixel of a colour reference 0x00BBGGRR.
constexpr std::uint32_t PixelOfColorRef(std::uint32_t colorRef) {
    return 0xFF000000u | ((colorRef & 0xFFu) << 16) | (colorRef & 0xFF00u) |
           ((colorRef >> 16) & 0xFFu);
}

// A 1-pixel line from (x1, y1) to (x2, y2) without its end pixel, clipped to the surface:
// the pixels the chart's device context draws (Bresenham; step i of n along the major axis is
// offset i·m/n along the minor one, rounded to the nearest, halves away from the start).
void DrawLinePixels(PixelSurface surface, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, std::uint32_t pixel);

// The five lines of the chart, drawn over what the surface holds, and the line ends they leave
// in lastPoint.
//
// DrawPlain draws them as the chart always has: for every sample in history order and every
// contestant in table order, the segment from its last point (PlotPoint).
//
// Draw gives exactly the same pixels at a cost bounded by what is visible. Samples that fall
// into one pixel column form a run of vertical segments, which the plain drawing paints one
// over the other. Draw paints each pixel of a run once, with the colour that would have been
// painted there last: a pixel belongs to whichever contestant's segment covered it latest. For
// one contestant's run the latest segment covering pixel y is found from two stacks built as
// the run grows, the suffix minima of the segments' low ends and the suffix maxima of their
// high ends; where lines cross, the latest writer of each pixel wins through a per-pixel stamp.
//
// With the time axis, a history in time order has its samples in view found by halving on
// their x; only those are grouped into runs, one run a pixel column, and Draw keeps from one
// drawing to the next the runs in view and the pixel spans each paints. A drawing after a
// scroll, a new hour width or the time axis switched on works out the runs in view alone;
// only the spans of runs that grew, or of every run in view after a change of height or scale,
// are worked out anew. A history out of time order is walked sample by sample.
class ChartTraces {
  public:
    TimeAxis& Axis() { return axis_; }
    void Draw(const SampleSeries& history, const ChartView& view, ChartPoint (&lastPoint)[5],
              PixelSurface surface);
    static void DrawPlain(const SampleSeries& history, const ChartView& view,
                          ChartPoint (&lastPoint)[5], PixelSurface surface);

  private:
    struct Entry {
        std::uint32_t stamp;
        std::int64_t y;
    };
    struct Stacks {
        std::vector<Entry> low;   // low ends, rising towards the newest
        std::vector<Entry> high;  // high ends, falling towards the newest
    };
    // Rows top to bottom of one contestant's run, last covered at stamp.
    struct Span {
        std::int32_t top;
        std::int32_t bottom;
        std::uint32_t stamp;
        std::int32_t contestant;
    };
    // The samples of one pixel column, from first up to the next run's first. Histories too
    // long for 32-bit sample numbers are drawn plainly.
    struct Run {
        std::int32_t x;
        std::uint32_t first;
    };
    // What a run in view paints, kept while it stays in view: its spans, and the heights of
    // its first and last samples, where the segments into it and out of it start and end.
    struct RunSpans {
        std::uint64_t spansFor = 0;  // the mapping its spans were worked out for; 0: none
        std::size_t spansLast = 0;   // and its last sample then
        std::vector<Span> spans;
        std::uint64_t endsFor = 0;  // the same for the heights
        std::size_t endsLast = 0;
        std::int32_t firstHeights[5] = {};
        std::int32_t lastHeights[5] = {};
    };
    // Where the samples stand on the time axis: worked out as asked for, or kept in xs.
    struct Positions;
    // What turns values into rows.
    struct Mapping {
        std::int32_t SH = 0;
        std::int32_t plotHeight = 0;
        std::int32_t rows = 0;
        double min = 0;
        double max = 0;
        bool operator==(const Mapping&) const = default;
    };

    void DrawSamples(const SampleSeries& history, const ChartView& view,
                     const std::vector<std::int32_t>& xs, std::size_t begin, std::size_t end);
    // Draws a history whose x never falls back: the runs of samples in view.
    void DrawInView(const SampleSeries& history, const ChartView& view, const Positions& at);
    // The runs of samples begin to end - 1, kept with their spans where they were in view
    // before.
    void UpdateRuns(const Positions& at, std::size_t begin, std::size_t end);
    std::size_t RunLast(std::size_t r) const {
        return r + 1 < runs_.size() ? runs_[r + 1].first - std::size_t{1} : runsEnd_ - 1;
    }
    // Run r's kept heights, worked out anew where the mapping or the run changed.
    RunSpans& Ends(std::size_t r, const SampleSeries& history, const HeightMap& heights);
    // Into out, with stacks of the caller's: drawings share the runs out among threads.
    void WorkOutSpans(std::size_t first, std::size_t last, RunSpans& out,
                      const SampleSeries& history, const ChartView& view,
                      Stacks (&stacks)[5]) const;
    static void Push(Stacks& stacks, std::int64_t fromY, std::int64_t toY, std::uint32_t stamp);
    // Empties the stacks into spans, within rows 0 to rows - 1.
    static void ToSpans(Stacks& stacks, std::int32_t contestant, std::int32_t rows,
                        std::vector<Span>& out);
    void Paint(std::int64_t column, const std::vector<Span>& spans);
    void Plot(std::int32_t x, std::int32_t y, std::uint32_t stamp, std::uint32_t pixel);
    void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::uint32_t stamp, std::uint32_t pixel);

    PixelSurface surface_;
    // Stamps of earlier drawings stay below stampBase_, so the map is cleared only when the
    // stamps would overflow or the surface changes size.
    std::vector<std::uint32_t> stamps_;
    std::uint32_t stampBase_ = 0;
    std::uint32_t stampTop_ = 0;
    std::uint32_t pixels_[5] = {};
    Stacks stacks_[5];
    std::vector<Span> spans_;
    TimeAxis axis_;
    // The runs of samples runsBegin_ to runsEnd_ - 1, as the axis of runsGeneration_ places
    // them, and what each paints.
    std::vector<Run> runs_;
    std::vector<RunSpans> runSpans_;
    std::uint64_t runsGeneration_ = 0;
    std::size_t runsBegin_ = 0;
    std::size_t runsEnd_ = 0;
    Mapping mapping_;
    std::uint64_t mappingId_ = 0;
};
