#pragma once

#include <QFont>
#include <QImage>
#include <QSize>

#include "chart/ChartGeometry.h"
#include "chart/SampleHistory.h"
#include "platform/TimeZone.h"

// The chart as a picture, drawn by the chart renderer: the pixels the chart window's chart
// area shows of the same history at the same size, axis, hour width and scroll position.
struct ChartPictureOptions {
    bool withTime = false;
    int hourWidth = kDefaultHourWidth;  // 5 to 150
    QSize area;                         // the chart area; empty: the window's as it opens
    bool newest = true;                 // scrolled to the newest samples, else the oldest
};

// The hour labels take the font, as the window's take the forms' font.
QImage ChartPicture(const SampleHistory& history, const TimeZone& zone,
                    const ChartPictureOptions& options, const QFont& font);
