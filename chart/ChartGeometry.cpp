#include "chart/ChartGeometry.h"

#include <algorithm>
#include <cmath>

#include "logs/DateText.h"
#include "logs/NumberText.h"
#include "support/LeadingNumber.h"

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void AppendTwoDigits(std::string& out, std::int64_t value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

CivilDate DateOfValue(double dateValue) {
    const double day = std::isnan(dateValue) ? 0 : std::clamp(std::floor(dateValue), -1e9, 1e9);
    return CivilFromDayNumber(static_cast<std::int64_t>(day));
}

std::int32_t ClampHourWidth(double value) {
    if (std::isnan(value))
        return kMinHourWidth;
    const double r = RoundHalfEven(std::clamp(value, double{kMinHourWidth}, double{kMaxHourWidth}));
    return static_cast<std::int32_t>(r);
}

std::int32_t HourWidthFromText(std::string_view text) {
    const LeadingNumber n = ParseLeadingNumber(text);
    return n.hasDigit ? ClampHourWidth(n.value) : kMinHourWidth;
}

std::int32_t SampleX(const minime& sample, const minime& first, std::int32_t hourWidth) {
    return NearestCoordinate(24.0 * hourWidth * (sample.XDATE - first.XDATE) +
                             hourWidth * sample.XTIME * 24.0);
}

std::size_t FirstSampleFrom(const SampleSeries& history, std::size_t from, std::int32_t hourWidth,
                            std::int64_t x) {
    if (history.empty())
        return 0;
    const minime& first = history.front();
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
    if (hourWidth != hourWidth_ || first != first_ || history.size() < followed_)
        Restart(hourWidth, first);
    followed_ = history.size();
}

const std::vector<std::int32_t>& TimeAxis::Xs(const SampleSeries& history, std::int32_t hourWidth) {
    Follow(history, hourWidth);
    xs_.reserve(history.size());
    for (std::size_t s = xs_.size(); s < history.size(); ++s) {
        const std::int32_t x = SampleX(history[s], *first_, hourWidth);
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
    Restart(0, nullptr);
}

std::int32_t PointHeight(double value, const ChartView& view) {
    return HeightMap(view)(value);
}

std::optional<ChartSegment> PlotPoint(std::int32_t x, ChartPoint& point, double value,
                                      bool notFirst, const ChartView& view) {
    const std::int32_t height = PointHeight(value, view);
    std::optional<ChartSegment> segment;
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
    return NearestCoordinate(static_cast<double>(samples - (std::int64_t{windowInnerWidth} - 75)));
}

std::int64_t HourCount(const SampleSeries& history) {
    if (history.empty())
        return -1;
    const double n = RoundHalfEven(24.0 * (1 + history.back().XDATE - history.front().XDATE));
    if (!(n >= 0))
        return -1;
    return static_cast<std::int64_t>(std::min(n, 1e15));
}

HourRange VisibleHours(std::int64_t count, const ChartView& view, std::int32_t labelWidth) {
    const std::int64_t hw = std::max(view.hourWidth, 1);
    HourRange r;
    r.first = std::max<std::int64_t>(0, -FloorDiv(std::int64_t{labelWidth} - view.hs, hw));
    r.last = std::min<std::int64_t>(count, FloorDiv(std::int64_t{view.hs} + view.SW - 1, hw));
    return r;
}

std::string HourLabel(const cGMT& gmt, double firstDate, std::int64_t hour) {
    double date = firstDate + static_cast<double>(FloorDiv(hour, 24));
    double time = static_cast<double>(hour - FloorDiv(hour, 24) * 24) / 24.0;
    gmt.FromGMT(date, time);
    const CivilDate local = DateOfValue(date);
    std::string label;
    AppendTwoDigits(label, local.day);
    label += "\r\n";
    AppendTwoDigits(label, SecondsOfDay(time) / 3600);
    return label;
}

IconPlace LegendIconPlace(const ChartPoint& point, const ChartView& view) {
    return IconPlace{point.x - view.hs + 4, view.SH - (point.height + kLegendIconSize / 2)};
}

std::optional<ChartPick> PickSample(const SampleSeries& history, const ChartView& view,
                                    std::int32_t X, std::int32_t Y, std::int32_t hsTop) {
    TimeAxis axis;
    return PickSample(history, view, X, Y, hsTop, axis);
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
            const std::size_t next = FirstSampleFrom(history, 1, view.hourWidth, at);
            if (next >= n)
                return newest;
            const std::int32_t before = SampleX(history[next - 1], first, view.hourWidth);
            return before > at ? newest : ChartPick{next, before};
        }
        const std::vector<std::int32_t>& xs = axis.Xs(history, view.hourWidth);
        const ChartPick newest{n, xs.back()};
        if (axis.InTimeOrder()) {
            const auto next = std::lower_bound(
                xs.begin() + 1, xs.end(), at, [](std::int32_t x, std::int64_t v) { return x < v; });
            if (next == xs.end() || *(next - 1) > at)
                return newest;
            const auto k = static_cast<std::size_t>(next - xs.begin());
            return ChartPick{k, xs[k - 1]};
        }
        for (std::size_t k = 1; k < n; ++k) {
            if (xs[k - 1] <= at && at <= xs[k])
                return ChartPick{k, xs[k - 1]};
        }
        return newest;
    }
    if (Y >= hsTop)
        return std::nullopt;
    const std::int64_t k =
        std::clamp<std::int64_t>(std::int64_t{X} + view.hs, 1, static_cast<std::int64_t>(n));
    return ChartPick{static_cast<std::size_t>(k), NearestCoordinate(static_cast<double>(k))};
}
