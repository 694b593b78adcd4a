#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>

#include "chart/ChartGeometry.h"
#include "chart/ChartTraces.h"
#include "platform/TimeZone.h"
#include "sample/SampleSeries.h"

class DeviceContext;

// The delta chart drawn from the history and a view of it, with no window: the chart window
// draws through it onto its picture box, the PNG export into a picture of its own, and both
// get the same pixels for the same history, view and font.
//
// Everything but the hour labels goes into the back buffer; that is copied whole onto the
// picture, and the labels are written onto the picture after it. The renderer keeps what one
// drawing leaves to the next: the line ends (a drawing of an empty history puts the icons
// where the lines ended last) and the columns of the lines (see ChartTraces).
class ChartRenderer {
  public:
    explicit ChartRenderer(const TimeZone& zone);

    // back is view.SW × view.SH; the labels take picture's font and text colour.
    void Draw(const SampleSeries& history, const ChartView& view, DeviceContext& back,
              DeviceContext& picture);
    // The chart as a picture of view.SW × view.SH (32-bit RGB), its labels in the font.
    QImage Picture(const SampleSeries& history, const ChartView& view, const QFont& font);

    // Where each contestant's line ended at the last drawing, contestant 1 to 5.
    ChartPoint LastPoint(int contestant) const { return lastPoint_[contestant - 1]; }
    // The legend icon of contestant index + 1.
    const QIcon& Icon(int index) const { return icons_[index]; }
    // The time axis the drawings follow; a history replaced by another is announced here.
    TimeAxis& Axis() { return traces_.Axis(); }

  private:
    const TimeZone& zone_;
    ChartPoint lastPoint_[5];
    QIcon icons_[5];
    ChartTraces traces_;
};
