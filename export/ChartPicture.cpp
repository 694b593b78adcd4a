#include "export/ChartPicture.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

namespace {

QSize ShownArea(Form2& chart) {
    return {chart.WORKPIC()->ScaleWidth(), chart.WORKPIC()->ScaleHeight()};
}

}  // namespace

int NewestScroll(const Form2& chart) {
    const QScrollBar* bar = chart.HS();
    const SampleSeries& history = chart.Data().History();
    if (!chart.Check1()->isChecked() || history.empty())
        return bar->maximum();
    // The time axis's range runs on past the last date's grid; stop where the newest sample
    // stands as far from the right edge as the end of the other axis puts it.
    const std::int32_t x = SampleX(history.back(), history.front(), chart.HourWidth());
    return std::clamp(x - (chart.width() - kNewestFromRight), bar->minimum(), bar->maximum());
}

QSize DefaultChartArea(Form2& chart) {
    chart.show();
    QApplication::processEvents();
    return ShownArea(chart);
}

QImage ChartPicture(Form2& chart, const ChartPictureOptions& options) {
    // Laid out once to learn what the window has around its chart area (the check box row,
    // the scroll bar, the frame), then sized so the area is what was asked.
    const QSize shown = DefaultChartArea(chart);
    const QSize area = options.area.isEmpty() ? shown : options.area;
    chart.resize(chart.size() - shown + area);
    QApplication::processEvents();
    // As the user would set them: the check box, which lets the box take a width, the box,
    // then the scroll bar.
    chart.Check1()->setChecked(options.withTime);
    if (options.withTime)
        chart.Text1()->setText(QString::number(options.hourWidth));
    QScrollBar* bar = chart.HS();
    bar->setValue(options.newest ? NewestScroll(chart) : bar->minimum());
    chart.REPAINT();
    return chart.WORKPIC()->Image().copy();
}
