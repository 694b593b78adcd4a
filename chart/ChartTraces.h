#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/ChartGeometry.h"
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
// Draw gives exactly the same pixels at a cost bounded by what is visible plus one cheap pass
// over the history. Samples that fall into one pixel column form a run of vertical segments;
// the plain drawing paints each of them, over and over. Draw paints each pixel of a run once,
// with the colour that would have been painted there last: a pixel belongs to whichever
// contestant's segment covered it latest. For one contestant's run the latest segment
// covering pixel y is found from two stacks kept as the run grows, the suffix minima of the
// segments' low ends and the suffix maxima of their high ends; where five lines cross, the
// latest writer of each pixel wins through a per-pixel stamp.
class ChartTraces {
  public:
    void Draw(const std::vector<SamplePtr>& history, const ChartView& view,
              ChartPoint (&lastPoint)[5], PixelSurface surface);
    static void DrawPlain(const std::vector<SamplePtr>& history, const ChartView& view,
                          ChartPoint (&lastPoint)[5], PixelSurface surface);

  private:
    struct Entry {
        std::uint32_t stamp;
        std::int64_t y;
    };
    struct Run {
        std::vector<Entry> low;   // low ends, rising towards the newest
        std::vector<Entry> high;  // high ends, falling towards the newest
    };

    void Push(Run& run, std::int64_t fromY, std::int64_t toY, std::uint32_t stamp);
    void Flush(Run& run, std::int32_t column, std::uint32_t pixel);
    void Plot(std::int32_t x, std::int32_t y, std::uint32_t stamp, std::uint32_t pixel);
    void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::uint32_t stamp, std::uint32_t pixel);

    PixelSurface surface_;
    std::vector<std::uint32_t> stamps_;
    Run runs_[5];
};
