#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/DateText.h"
#include "platform/TimeZone.h"
#include "sample/SampleSeries.h"
#include "sample/minime.h"

// Where the chart puts things: the pixel maths of the delta chart, free of any window.
// Positions are pixels of the chart's picture, x to the right and y downwards from its top-left
// inner corner. A line point is kept as an unscrolled x and a height above the bottom edge and
// drawn at (x - hs, SH - height).

// Colour references, 0x00BBGGRR.
inline constexpr std::uint32_t kChartBackground = 0x809080;  // grey-green
inline constexpr std::uint32_t kHourGridColour = 0x708070;
inline constexpr std::uint32_t kHourLabelColour = 0x404040;
// White, cyan, magenta, yellow, and blue for the fifth: the other four are all light, and blue is
// the one hue none of them comes near, dark enough to stand out on the grey-green.
inline constexpr std::uint32_t kLineColours[5] = {0xFFFFFF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF0000};

inline constexpr std::int32_t kMinHourWidth = 5;
inline constexpr std::int32_t kMaxHourWidth = 150;
inline constexpr std::int32_t kDefaultHourWidth = 30;
inline constexpr int kLegendIconSize = 16;

// Every x, height and scroll value is kept within ±2^30, so that x - hs and SH - height stay
// inside 32 bits whatever the samples hold (years apart, values far out of range).
inline constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 30;

// Nearest whole number, halves to even, clamped to ±kCoordinateLimit; NaN gives 0.
inline std::int32_t NearestCoordinate(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = static_cast<double>(kCoordinateLimit);
    const double v = value < -kLimit ? -kLimit : (value > kLimit ? kLimit : value);
    // Adding 1.5 · 2^52 leaves no fraction, rounded to the nearest with halves to even (the
    // default rounding); taking it away again is exact. The chart rounds every x and height,
    // and this costs no library call.
    constexpr double kShift = 6755399441055744.0;
    return static_cast<std::int32_t>((v + kShift) - kShift);
}

// The calendar date of a date value's day; anything unusable (NaN, beyond ±10^9 days) is
// taken as the nearest usable day.
CivilDate DateOfValue(double dateValue);
std::int64_t DateOfValueDays(double dateValue);

// One contestant's line end: unscrolled x, height above the bottom edge.
struct ChartPoint {
    std::int32_t x = 0;
    std::int32_t height = 0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// What a drawing of the chart depends on, read at the moment of drawing.
struct ChartView {
    std::int32_t SW = 0;  // picture's inner width
    std::int32_t SH = 0;  // picture's inner height
    std::int32_t hs = 0;  // scroll value
    bool withTime = false;
    std::int32_t hourWidth = kDefaultHourWidth;  // pixels per hour, 5 to 150
    double max = 0;
    double min = 0;

    // The height between the lowest and the highest value; with time a 30-pixel band at the
    // top is kept for the hour labels.
    std::int32_t PlotHeight() const { return SH - 16 - (withTime ? 30 : 0); }
};

// The hour width a text stands for: its leading number to the nearest whole number, clamped
// to 5..150; a text with no number gives 5.
std::int32_t HourWidthFromText(std::string_view text);
std::int32_t ClampHourWidth(double value);

// Unscrolled x on the time axis: hourWidth pixels per hour from 00:00 GMT of the first
// sample's date.
std::int32_t SampleX(const minime& sample, const minime& first, std::int32_t hourWidth);

// The first sample from `from` on whose SampleX is at least x, or history.size() when none
// is: by halving, for a history in time order (SampleSeries::InTimeOrder), along which SampleX
// never falls back.
std::size_t FirstSampleFrom(const SampleSeries& history, std::size_t from, std::int32_t hourWidth,
                            std::int64_t x);

// The time axis a drawing follows: an hour width and a history that grows. A new hour width,
// or a history whose first sample changed or that shrank, starts afresh; a history replaced by
// one that merely looks like the old one must be announced with Forget. Following costs
// nothing per sample: a history in time order needs no x kept, its samples in view are found
// by halving. Only a walk of a history out of time order asks for each sample's x (Xs), kept
// from one use to the next, samples that arrived since added.
class TimeAxis {
  public:
    void Follow(const SampleSeries& history, std::int32_t hourWidth);
    // Follows, and gives each sample's SampleX.
    const std::vector<std::int32_t>& Xs(const SampleSeries& history, std::int32_t hourWidth);
    // Whether the x positions Xs gave never fall back.
    bool InTimeOrder() const { return inTimeOrder_; }
    // Changes whenever the axis starts afresh.
    std::uint64_t Generation() const { return generation_; }
    void Forget();

  private:
    void Restart(std::int32_t hourWidth, const minime* first);

    std::uint64_t generation_ = 0;
    std::vector<std::int32_t> xs_;
    std::size_t followed_ = 0;  // samples of the history last followed
    std::int32_t hourWidth_ = 0;
    const minime* first_ = nullptr;
    bool inTimeOrder_ = true;
};

// Height above the bottom edge: min 8 pixels up, max 8 below the top (38 with time). A zero or
// unusable scale (max = min) puts every value on the bottom line.
std::int32_t PointHeight(double value, const ChartView& view);

// PointHeight with the scale worked out once, for many values.
class HeightMap {
  public:
    explicit HeightMap(const ChartView& view)
        : plotHeight_(view.PlotHeight()), min_(view.min), scale_(view.max - view.min) {
        usable_ = scale_ > 0 && std::isfinite(scale_);
    }
    std::int32_t operator()(double value) const {
        if (!usable_)
            return 8;
        const double h = plotHeight_ * ((value - min_) / scale_) + 8;
        return std::isfinite(h) ? NearestCoordinate(h) : 8;
    }

  private:
    double plotHeight_;
    double min_;
    double scale_;
    bool usable_;
};

// Whether the segment that ends at a sample of unscrolled x is drawn, coming from a point of
// unscrolled x previousX: not into the first sample, not into x 0 or 1, and only when it
// starts left of the right edge and ends right of the left edge.
inline bool SegmentDrawn(std::int64_t previousX, std::int64_t x, bool notFirst,
                         const ChartView& view) {
    return notFirst && x > 1 && view.SW > previousX - view.hs && x - view.hs > 0;
}

// A line on the picture, in screen pixels; the end point itself is not drawn.
struct ChartSegment {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// One contestant's step to the next sample: the segment to draw, if any; point becomes the new
// line end either way.
std::optional<ChartSegment> PlotPoint(std::int32_t x, ChartPoint& point, double value,
                                      bool notFirst, const ChartView& view);

// Without the time axis the scroll bar's end leaves the newest sample this far left of the
// window's right edge.
inline constexpr std::int32_t kNewestFromRight = 75;
// The scroll bar's maximum (may be 0 or negative: nothing to scroll). With time: from 00:00 GMT
// of the first sample's date to past the last one; an empty history gives 0. Without time:
// one column per sample, the last standing kNewestFromRight left of the window's right edge.
std::int32_t ScrollMaximum(const SampleSeries& history, bool withTime, std::int32_t hourWidth,
                           std::int32_t windowInnerWidth);

// The chart window's layout, in pixels: its inner size as it opens, the row of the check box
// above the picture box, the scroll bar below it, and the picture box's edge on each side.
inline constexpr std::int32_t kChartWindowWidth = 312;
inline constexpr std::int32_t kChartWindowHeight = 206;
inline constexpr std::int32_t kChartTopRow = 21;
inline constexpr std::int32_t kChartBarHeight = 21;
inline constexpr std::int32_t kChartPictureEdge = 2;
struct ChartSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ChartSize&, const ChartSize&) = default;
};
// The window's inner size whose picture is area, and the picture of a window's inner size.
ChartSize ChartWindowAround(ChartSize area);
ChartSize ChartAreaOf(ChartSize window);

// The scroll position that shows the newest samples: the bar's end without the time axis;
// with it, where the newest sample stands kNewestFromRight left of the right edge (the bar's
// own end lies past the last date's grid, where nothing is drawn).
std::int32_t NewestScroll(const SampleSeries& history, bool withTime, std::int32_t hourWidth,
                          std::int32_t windowInnerWidth);

// The hours of the time axis, 0 to count, from 00:00 GMT of the first sample's date through
// 24:00 of the last sample's date; count < 0 for none.
std::int64_t HourCount(const SampleSeries& history);

// A line of the hour grid: a moment at which the local clock shows a whole hour.
struct HourLine {
    std::int64_t x = 0;      // unscrolled, hourWidth pixels per hour from 00:00 GMT of firstDate
    std::int64_t local = 0;  // the local clock then, seconds since 1970
};
// The hour lines from 00:00 GMT of firstDate through count hours later, by the zone's rules,
// whose line or whose label reaching labelWidth pixels to its right touches the picture. The
// grid follows the local clock: where daylight saving starts or ends a local day has 23 or 25
// lines, and a zone half an hour off GMT has its lines half an hour off GMT's hours. A whole-hour
// zone without daylight saving has its lines at GMT's hours, hourWidth pixels apart.
std::vector<HourLine> VisibleHourLines(const TimeZone& zone, double firstDate, std::int64_t count,
                                       const ChartView& view, std::int32_t labelWidth);
// "dd" CR LF "hh" of the line's local day and hour.
std::string HourLineLabel(const HourLine& line);

// Top-left corner of a contestant's legend icon: just right of its line's end, centred on it.
struct IconPlace {
    std::int32_t left = 0;
    std::int32_t top = 0;
};
IconPlace LegendIconPlace(const ChartPoint& point, const ChartView& view);

// The sample a press or drag at (X, Y) of the picture picks: k counts from 1, markerX is the
// unscrolled x of its marker. Nothing for an empty history, and, without time, when Y reaches
// the scroll bar's top (hsTop, in the window's coordinates). The time axis is kept by the
// caller: a history in time order is searched by halving, one out of order walked over the
// axis' x positions.
struct ChartPick {
    std::size_t k = 0;
    std::int32_t markerX = 0;
};
std::optional<ChartPick> PickSample(const SampleSeries& history, const ChartView& view,
                                    std::int32_t X, std::int32_t Y, std::int32_t hsTop,
                                    TimeAxis& axis);
