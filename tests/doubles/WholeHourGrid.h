#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "chart/ChartGeometry.h"
#include "logs/DateText.h"
#include "logs/cGMT.h"
#include "support/FloorDiv.h"

// The hour grid as it stands when local time is GMT shifted by whole hours all year: a line every
// hourWidth pixels from 00:00 GMT of the first date. The reference the zone's own grid is held to.

// The hours [first, last] whose grid line, or whose label reaching labelWidth pixels to the
// right of the line, touches the picture; first > last when none does.
struct HourRange {
    std::int64_t first = 0;
    std::int64_t last = -1;
};
inline HourRange VisibleHours(std::int64_t count, const ChartView& view,
                              std::int32_t labelWidth = 0) {
    const std::int64_t hw = std::max(view.hourWidth, 1);
    HourRange r;
    r.first = std::max<std::int64_t>(0, -FloorDiv(std::int64_t{labelWidth} - view.hs, hw));
    r.last = std::min<std::int64_t>(count, FloorDiv(std::int64_t{view.hs} + view.SW - 1, hw));
    return r;
}

// "dd" CR LF "hh": the local day and hour of the GMT instant hour hours after 00:00 of
// firstDate.
inline std::string HourLabel(const cGMT& gmt, double firstDate, std::int64_t hour) {
    double date = firstDate + static_cast<double>(FloorDiv(hour, 24));
    double time = static_cast<double>(hour - FloorDiv(hour, 24) * 24) / 24.0;
    gmt.FromGMT(date, time);
    const CivilDate local = DateOfValue(date);
    const std::int64_t h = SecondsOfDay(time) / 3600;
    std::string label;
    label += static_cast<char>('0' + local.day / 10 % 10);
    label += static_cast<char>('0' + local.day % 10);
    label += "\r\n";
    label += static_cast<char>('0' + h / 10 % 10);
    label += static_cast<char>('0' + h % 10);
    return label;
}
