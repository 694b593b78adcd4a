/*
 * Builds the view a chart window would have from the options and the loaded history, then lets the
 * renderer draw it into an image without a window.
 */
#include "export/ChartPicture.h"

#include "chart/ChartRenderer.h"

QImage ChartPicture(const SampleHistory& history, const TimeZone& zone,
                    const ChartPictureOptions& options, const QFont& font) {
    const ChartSize area = options.area.isEmpty()
                               ? ChartAreaOf({kChartWindowWidth, kChartWindowHeight})
                               : ChartSize{options.area.width(), options.area.height()};
    // The scroll range follows the width of the window around the area.
    const std::int32_t windowWidth = ChartWindowAround(area).width;
    ChartView view;
    view.SW = area.width;
    view.SH = area.height;
    view.withTime = options.withTime;
    view.hourWidth = options.withTime ? options.hourWidth : kDefaultHourWidth;
    view.hs = options.newest
                  ? NewestScroll(history.History(), view.withTime, view.hourWidth, windowWidth)
                  : 0;
    // In a new history both start at 0 and only widen, so samples between 2 and 7 give a scale
    // from 0 to 7.
    view.max = history.Max();
    view.min = history.Min();
    ChartRenderer renderer(zone);
    return renderer.Picture(history.History(), view, font);
}
