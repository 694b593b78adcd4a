/*
 * Turns samples, scroll state and zone offsets into pixel positions for the chart, and pointer
 * positions back into samples. SampleX is the shared basis with time: the halving search, the kept
 * axis, the newest scroll position and the picking go through it, so they agree on where a sample
 * stands. HourCount gives the range that VisibleHourLines walks, and HourLineLabel turns each line
 * found into text. Only TimeAxis holds state between calls; the other functions work from their
 * arguments alone. Doubles are limited or tested for NaN before they become integers, since an
 * out-of-range cast is undefined.
 */
#include "chart/ChartGeometry.h"

#include <algorithm>
#include <cmath>

#include "logs/DateText.h"
#include "logs/NumberText.h"
#include "support/FloorDiv.h"
#include "support/LeadingNumber.h"

namespace {

// Keeps only the last two decimal digits, so 7 gives "07"; a negative value would yield characters
// below '0', so callers pass days and hours.
void AppendTwoDigits(std::string& out, std::int64_t value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::int64_t DateOfValueDays(double dateValue) {
    // NaN has to be caught first because std::clamp would hand it through to the cast; infinities
    // end at the limits.
    const double day = std::isnan(dateValue) ? 0 : std::clamp(std::floor(dateValue), -1e9, 1e9);
    return static_cast<std::int64_t>(day);
}

CivilDate DateOfValue(double dateValue) {
    return CivilFromDayNumber(DateOfValueDays(dateValue));
}

std::int32_t ClampHourWidth(double value) {
    if (std::isnan(value))
        return kMinHourWidth;
    // Both limits are whole numbers, so rounding after the clamp cannot leave the range.
    const double r = RoundHalfEven(std::clamp(value, double{kMinHourWidth}, double{kMaxHourWidth}));
    return static_cast<std::int32_t>(r);
}

std::int32_t HourWidthFromText(std::string_view text) {
    const LeadingNumber n = ParseLeadingNumber(text);
    return n.hasDigit ? ClampHourWidth(n.value) : kMinHourWidth;
}

std::int32_t SampleX(const minime& sample, const minime& first, std::int32_t hourWidth) {
    // XDATE counts days and XTIME is a fraction of a day: at 30 pixels an hour, noon one day after
    // the first date gives 720 + 360 = 1080.
    return NearestCoordinate(24.0 * hourWidth * (sample.XDATE - first.XDATE) +
                             hourWidth * sample.XTIME * 24.0);
}

std::size_t FirstSampleFrom(const SampleSeries& history, std::size_t from, std::int32_t hourWidth,
                            std::int64_t x) {
    if (history.empty())
        return 0;
    const minime& first = history.front();
    // A start beyond the end is cut to the size, so the loop is skipped and the size returned.
    // Throughout, samples from the start up to lo lie below x, and those from hi on are at or past
    // it.
    std::size_t lo = std::min(from, history.size()), hi = history.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (SampleX(history[mid], first, hourWidth) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TimeAxis::Follow(const SampleSeries& history, std::int32_t hourWidth) {
    const minime* first = history.empty() ? nullptr : &history.front();
    // The first sample is compared by address, not by content, so samples that move in memory also
    // restart the axis.
    if (hourWidth != hourWidth_ || first != first_ || history.size() < followed_)
        Restart(hourWidth, first);
    followed_ = history.size();
}

const std::vector<std::int32_t>& TimeAxis::Xs(const SampleSeries& history, std::int32_t hourWidth) {
    Follow(history, hourWidth);
    xs_.reserve(history.size());
    // Resumes after the x values already kept; this is valid only because Follow has just cleared
    // them if the width or first sample changed.
    for (std::size_t s = xs_.size(); s < history.size(); ++s) {
        const std::int32_t x = SampleX(history[s], *first_, hourWidth);
        // Equal x values still count as in order. One fall clears the flag until the next restart,
        // since later samples cannot repair it.
        if (!xs_.empty() && x < xs_.back())
            inTimeOrder_ = false;
        xs_.push_back(x);
    }
    return xs_;
}

void TimeAxis::Restart(std::int32_t hourWidth, const minime* first) {
    ++generation_;
    xs_.clear();
    followed_ = 0;
    hourWidth_ = hourWidth;
    first_ = first;
    inTimeOrder_ = true;
}

void TimeAxis::Forget() {
    // With no first sample remembered, the next Follow of a non-empty history restarts again, even
    // if its address is the old one.
    Restart(0, nullptr);
}

std::int32_t PointHeight(double value, const ChartView& view) {
    return HeightMap(view)(value);
}

std::optional<ChartSegment> PlotPoint(std::int32_t x, ChartPoint& point, double value,
                                      bool notFirst, const ChartView& view) {
    const std::int32_t height = PointHeight(value, view);
    std::optional<ChartSegment> segment;
    // The old end must be read before point is overwritten below. With hs 20 and SH 100, a step
    // from x 50, height 30 to x 80, height 40 gives (30, 70) to (60, 60).
    if (SegmentDrawn(point.x, x, notFirst, view)) {
        segment =
            ChartSegment{point.x - view.hs, view.SH - point.height, x - view.hs, view.SH - height};
    }
    point = ChartPoint{x, height};
    return segment;
}

std::int32_t ScrollMaximum(const SampleSeries& history, bool withTime, std::int32_t hourWidth,
                           std::int32_t windowInnerWidth) {
    if (withTime) {
        if (history.empty())
            return 0;
        const minime& f = history.front();
        const minime& l = history.back();
        // The last time of day counts hourWidth per day, not per hour: the range ends a little
        // past the end of the last date's grid whatever the hour.
        return NearestCoordinate(l.XTIME * hourWidth + (l.XDATE - f.XDATE + 1) * hourWidth * 24.0 +
                                 20);
    }
    const auto samples = static_cast<std::int64_t>(history.size());
    // For example, 500 samples in a window 312 wide give 500 - (312 - 75) = 263.
    return NearestCoordinate(
        static_cast<double>(samples - (std::int64_t{windowInnerWidth} - kNewestFromRight)));
}

// The surround is 6 pixels across and 48 down, so a 306 by 158 picture needs a 312 by 206 window.
ChartSize ChartWindowAround(ChartSize area) {
    constexpr std::int32_t kAcross = 2 + 2 * kChartPictureEdge;
    constexpr std::int32_t kDown = kChartTopRow + kChartBarHeight + 2 + 2 * kChartPictureEdge;
    return {area.width + kAcross, area.height + kDown};
}

ChartSize ChartAreaOf(ChartSize window) {
    // The window around an empty area is the surround itself, which keeps this the inverse of
    // ChartWindowAround; windows smaller than that give 0.
    const ChartSize around = ChartWindowAround({0, 0});
    return {std::max(window.width - around.width, 0), std::max(window.height - around.height, 0)};
}

std::int32_t NewestScroll(const SampleSeries& history, bool withTime, std::int32_t hourWidth,
                          std::int32_t windowInnerWidth) {
    // Raised to at least 0 because std::clamp below needs its upper bound not to be under its
    // lower one.
    const std::int32_t maximum =
        std::max(ScrollMaximum(history, withTime, hourWidth, windowInnerWidth), 0);
    if (!withTime || history.empty())
        return maximum;
    const std::int32_t x = SampleX(history.back(), history.front(), hourWidth);
    return std::clamp(x - (windowInnerWidth - kNewestFromRight), 0, maximum);
}

std::int64_t HourCount(const SampleSeries& history) {
    if (history.empty())
        return -1;
    const double n = RoundHalfEven(24.0 * (1 + history.back().XDATE - history.front().XDATE));
    // Written as a negation so that NaN is refused together with negative counts.
    if (!(n >= 0))
        return -1;
    return static_cast<std::int64_t>(std::min(n, 1e15));
}

namespace {

constexpr std::int64_t kHour = 3600;

}  // namespace

std::vector<HourLine> VisibleHourLines(const TimeZone& zone, double firstDate, std::int64_t count,
                                       const ChartView& view, std::int32_t labelWidth) {
    std::vector<HourLine> lines;
    if (count < 0)
        return lines;
    const std::int64_t hw = std::max(view.hourWidth, 1);
    // The pixels a line may stand on, and the hours of GMT they span, an hour spare each side.
    const std::int64_t xFirst = std::int64_t{view.hs} - labelWidth;
    const std::int64_t xLast = std::int64_t{view.hs} + view.SW - 1;
    const std::int64_t hourFrom = std::max<std::int64_t>(0, FloorDiv(xFirst, hw) - 1);
    const std::int64_t hourTo = std::min<std::int64_t>(count, FloorDiv(xLast, hw) + 2);
    if (hourFrom > hourTo)
        return lines;
    const std::int64_t start = (DateOfValueDays(firstDate) - kEpochDay) * kSecondsPerDay;
    const std::int64_t from = start + hourFrom * kHour;
    const std::int64_t to = start + hourTo * kHour;

    // Under one offset the whole hours come every hour; a change of offset is found by halving
    // between a moment before it and the first one seen after it. One question to the zone a
    // line, and a few more at a change.
    std::int64_t known = from;  // a moment with offset `offset`
    std::int32_t offset = zone.OffsetAt(from);
    std::int64_t at = from;
    while (at <= to) {
        // Seconds to the next whole local hour, 0 if already on one. At offset 19800 and moment 0
        // that is 1800, where the local clock reads 21600, or 06:00.
        const std::int64_t next = at + FloorMod(-(at + offset), kHour);
        const std::int64_t probe = std::min(next, to);
        if (zone.OffsetAt(probe) != offset) {
            std::int64_t lo = known, hi = probe;
            // lo keeps the old offset and hi a different one, so the loop ends with hi on the
            // first second after the change.
            while (hi - lo > 1) {
                const std::int64_t mid = lo + (hi - lo) / 2;
                (zone.OffsetAt(mid) == offset ? lo : hi) = mid;
            }
            // Resuming at the change itself, which may lie before the old at, keeps whole hours
            // just after it from being skipped. When clocks go back an hour, the same local hour
            // thus gets a second line.
            known = at = hi;
            offset = zone.OffsetAt(hi);
            continue;
        }
        if (next > to)
            break;
        // Whole pixels are computed exactly in integers; otherwise halves go to even, so 1800
        // seconds at 5 pixels an hour, 2.5, gives 2.
        const std::int64_t x = (next - start) * hw % kHour == 0
                                   ? (next - start) * hw / kHour
                                   : NearestCoordinate(static_cast<double>(next - start) *
                                                       static_cast<double>(hw) / kHour);
        if (x >= xFirst && x <= xLast)
            lines.push_back(HourLine{x, next + offset});
        // The probe was this very moment, so its offset is confirmed and it can serve as the lower
        // end of a later halving.
        known = next;
        at = next + kHour;
    }
    return lines;
}

std::string HourLineLabel(const HourLine& line) {
    // Floor division keeps the hour non-negative before 1970: -3600 falls on day -1 at hour 23.
    const std::int64_t day = FloorDiv(line.local, kSecondsPerDay);
    const CivilDate local = CivilFromDayNumber(day + kEpochDay);
    std::string label;
    AppendTwoDigits(label, local.day);
    label += "\r\n";
    AppendTwoDigits(label, (line.local - day * kSecondsPerDay) / kHour);
    return label;
}

IconPlace LegendIconPlace(const ChartPoint& point, const ChartView& view) {
    return IconPlace{point.x - view.hs + 4, view.SH - (point.height + kLegendIconSize / 2)};
}

std::optional<ChartPick> PickSample(const SampleSeries& history, const ChartView& view,
                                    std::int32_t X, std::int32_t Y, std::int32_t hsTop,
                                    TimeAxis& axis) {
    if (history.empty())
        return std::nullopt;
    const std::size_t n = history.size();
    if (view.withTime) {
        // The first pair of neighbours (k, k + 1) whose x bracket the pointer; else the newest.
        const std::int64_t at = std::int64_t{view.hs} + X;
        const minime& first = history.front();
        if (history.InTimeOrder()) {
            // The first k + 1 with x >= at; the pair brackets when x(k) <= at.
            const ChartPick newest{n, SampleX(history.back(), first, view.hourWidth)};
            // The search starts at 1 because a pair needs a left neighbour; a single sample
            // therefore falls to newest.
            const std::size_t next = FirstSampleFrom(history, 1, view.hourWidth, at);
            if (next >= n)
                return newest;
            const std::int32_t before = SampleX(history[next - 1], first, view.hourWidth);
            // Only a pointer left of the first sample gets here with before > at. Otherwise next,
            // an index from 0, is also the left neighbour's number counted from 1.
            return before > at ? newest : ChartPick{next, before};
        }
        const std::vector<std::int32_t>& xs = axis.Xs(history, view.hourWidth);
        const ChartPick newest{n, xs.back()};
        // Asked only after Xs has brought the flag up to date. Samples out of time order may still
        // round to x values that never fall, and then halving works.
        if (axis.InTimeOrder()) {
            const auto next = std::lower_bound(
                xs.begin() + 1, xs.end(), at, [](std::int32_t x, std::int64_t v) { return x < v; });
            if (next == xs.end() || *(next - 1) > at)
                return newest;
            const auto k = static_cast<std::size_t>(next - xs.begin());
            return ChartPick{k, xs[k - 1]};
        }
        // Where x falls back, several pairs may bracket the pointer; the walk takes the earliest.
        for (std::size_t k = 1; k < n; ++k) {
            if (xs[k - 1] <= at && at <= xs[k])
                return ChartPick{k, xs[k - 1]};
        }
        return newest;
    }
    if (Y >= hsTop)
        return std::nullopt;
    // Without time, sample k stands at column k, so positions off either end pick the first or
    // last sample.
    const std::int64_t k =
        std::clamp<std::int64_t>(std::int64_t{X} + view.hs, 1, static_cast<std::int64_t>(n));
    return ChartPick{static_cast<std::size_t>(k), NearestCoordinate(static_cast<double>(k))};
}
