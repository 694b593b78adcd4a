#pragma once

#include <QImage>
#include <QSize>

#include "chart/ChartGeometry.h"
#include "chart/Form2.h"

// The chart as a picture: the chart window itself, set as its box, check box and scroll bar
// would set it, gives the pixels of its chart area.
struct ChartPictureOptions {
    bool withTime = false;
    int hourWidth = kDefaultHourWidth;  // 5 to 150
    QSize area;                         // the chart area; empty: the window's default
    bool newest = true;                 // scrolled to the newest samples, else the oldest
};

// Without the time axis the scroll bar's end leaves the newest sample this far left of the
// window's right edge; "newest" puts it there with the time axis too.
inline constexpr int kNewestFromRight = 75;

// The scroll position that shows the newest samples: the bar's end without the time axis;
// with it, where the newest sample stands kNewestFromRight left of the right edge (the bar's
// own end lies past the last date's grid, where nothing is drawn).
int NewestScroll(const Form2& chart);

// The chart area of the window at its size now; the window is shown for it.
QSize DefaultChartArea(Form2& chart);

// Shows the chart window (on whatever platform the application has) at the size whose chart
// area is options.area, applies the options and gives what the chart area then shows.
QImage ChartPicture(Form2& chart, const ChartPictureOptions& options);
