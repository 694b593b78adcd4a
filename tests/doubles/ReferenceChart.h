#pragma once

#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QString>

#include "chart/ChartGeometry.h"
#include "chart/Form2.h"
#include "logs/NumberText.h"
#include "platform/TimeZone.h"
#include "support/DeviceContext.h"
#include "support/cSprite.h"
#include "tests/doubles/PlainInView.h"

// The chart window's back buffer as a plain drawer would make it, to hold the window's column
// drawing against: the background, the hour grid, the five lines and the legend icons, the
// lines segment by segment, either each through the device context or those of the samples in
// view alone. ends gets where the lines end, starting from where the window's last drawing
// left them.
enum class ReferenceLines { Segments, SegmentsInView };

inline QImage ReferenceBackBuffer(const Form2& form, const TimeZone& zone, ReferenceLines lines,
                                  ChartPoint (&ends)[5]) {
    const SampleSeries& history = form.Data().History();
    ChartView view;
    view.SW = form.WORKPIC()->ScaleWidth();
    view.SH = form.WORKPIC()->ScaleHeight();
    view.hs = form.HS()->value();
    view.withTime = form.Check1()->isChecked();
    view.hourWidth = form.HourWidth();
    view.max = form.Max();
    view.min = form.Min();
    for (int k = 0; k < 5; ++k)
        ends[k] = form.LastPoint(k + 1);

    cSprite back;
    back.Create(view.SW, view.SH);
    DeviceContext& dc = *back.hDc();
    dc.FillRect(0, 0, view.SW, view.SH, FromColorRef(kChartBackground));
    if (view.withTime && !history.empty()) {
        const int labelWidth =
            QFontMetrics(form.WORKPIC()->font()).horizontalAdvance(QStringLiteral("00")) + 8;
        for (const HourLine& line :
             VisibleHourLines(zone, history.front().XDATE, HourCount(history), view, labelWidth)) {
            if (line.x < view.hs)
                continue;
            const int x = RoundToInt32(static_cast<double>(line.x - view.hs));
            dc.SelectPen(FromColorRef(kHourGridColour));
            dc.MoveTo(x, 0);
            dc.LineTo(x, view.SH);
        }
    }
    if (lines == ReferenceLines::Segments) {
        std::int32_t x = 0;
        bool notFirst = false;
        for (const minime& sample : history) {
            x = view.withTime ? SampleX(sample, history.front(), view.hourWidth)
                              : NearestCoordinate(static_cast<double>(x) + 1);
            for (int k = 0; k < 5; ++k) {
                if (auto segment = PlotPoint(x, ends[k], sample.P(k + 1), notFirst, view)) {
                    dc.MoveTo(segment->x1, segment->y1);
                    dc.SelectPen(FromColorRef(kLineColours[k]));
                    dc.LineTo(segment->x2, segment->y2);
                }
            }
            notFirst = true;
        }
    } else {
        QImage& image = dc.Image();
        DrawPlainInView(history, view, ends,
                        {reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                         image.width(), image.height()});
    }
    for (int k = 0; k < 5; ++k) {
        const IconPlace at = LegendIconPlace(ends[k], view);
        dc.DrawIcon(at.left, at.top, form.Image1(k), kLegendIconSize, kLegendIconSize);
    }
    return back.hDib()->copy();
}
