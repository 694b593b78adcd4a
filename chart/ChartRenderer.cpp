#include "chart/ChartRenderer.h"

#include <vector>

#include <QFontMetrics>
#include <QString>

#include "chart/Drawing.h"
#include "logs/NumberText.h"
#include "support/DeviceContext.h"
#include "support/cSprite.h"

// The legend icons live in the headless library's resources; a static library has to ask for
// them.
static void LoadChartResources() {
    Q_INIT_RESOURCE(chart);
}

ChartRenderer::ChartRenderer(const TimeZone& zone) : zone_(zone) {
    LoadChartResources();
    for (int k = 0; k < 5; ++k)
        icons_[k] = QIcon(QStringLiteral(":/chart/contestant%1.png").arg(k + 1));
}

void ChartRenderer::Draw(const SampleSeries& history, const ChartView& view, DeviceContext& back,
                         DeviceContext& picture) {
    FillBox(&back, 0, 0, back.Width(), back.Height(), kChartBackground);

    // Without a first sample there is no time axis to draw. The lines of the labels that
    // reach into the picture from its left are the picture's own lines and some left of it.
    const bool axis = view.withTime && !history.empty();
    std::vector<HourLine> hourLines;
    if (axis) {
        const int labelWidth =
            QFontMetrics(picture.Font()).horizontalAdvance(QStringLiteral("00")) + 8;
        hourLines =
            VisibleHourLines(zone_, history.front().XDATE, HourCount(history), view, labelWidth);
        // Drawn row by row: line by line, each pixel would fall on a row of its own.
        std::vector<int> xs;
        for (const HourLine& line : hourLines) {
            if (line.x >= view.hs)
                xs.push_back(RoundToInt32(static_cast<double>(line.x - view.hs)));
        }
        back.SelectPen(FromColorRef(kHourGridColour));
        back.VerticalLines(xs, 0, view.SH);
    }

    QImage& image = back.Image();
    const PixelSurface surface{reinterpret_cast<std::uint32_t*>(image.bits()),
                               image.bytesPerLine() / 4, image.width(), image.height()};
    traces_.Draw(history, view, lastPoint_, surface);

    for (int k = 0; k < 5; ++k) {
        const IconPlace at = LegendIconPlace(lastPoint_[k], view);
        back.DrawIcon(at.left, at.top, icons_[k], kLegendIconSize, kLegendIconSize);
    }

    picture.BitBlt(0, 0, back.Width(), back.Height(), &back, 0, 0, Rop::SRCCOPY);

    if (axis) {
        std::vector<DeviceContext::PlacedText> texts;
        for (const HourLine& line : hourLines) {
            // Digits and a line break only: no code page to convert through.
            texts.push_back({static_cast<int>(line.x - view.hs) + 2, 2,
                             QString::fromLatin1(HourLineLabel(line))});
        }
        picture.DrawTexts(texts);
    }
}

QImage ChartRenderer::Picture(const SampleSeries& history, const ChartView& view,
                              const QFont& font) {
    cSprite back;
    QImage image(view.SW, view.SH, QImage::Format_RGB32);
    if (!back.Create(view.SW, view.SH) || image.isNull())
        return {};
    image.fill(FromColorRef(kChartBackground));
    DeviceContext picture(&image);
    picture.SelectFont(font);
    picture.SetTextColor(FromColorRef(kHourLabelColour));
    Draw(history, view, *back.hDc(), picture);
    return image;
}
