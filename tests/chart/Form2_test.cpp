/*
 * Drives the chart window through its own controls and through mouse, key and exposure events,
 * then reads pixels back from two images: the back buffer, which holds background, grid, traces
 * and icons, and the screen, which is a copy of it with hour labels and the pick marker on top.
 * The Chart fixture writes a delta log, lets the form load it on creation, and needs a show before
 * any picture exists. Expected places come from worked geometry, and for irregular histories from
 * a reference drawing of the same form. Most samples are given in GMT and read back three hours
 * later as local time.
 */
#include "chart/Form2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "chart/ChartTraces.h"
#include "logs/DateText.h"
#include "platform/AnsiText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/ReferenceChart.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

// Whole days are added to this to reach later dates, so it has to stay a day number without a time
// part.
const double kSep27 = static_cast<double>(DayNumberFromCivil(2007, 9, 27));
constexpr QRgb kBack = 0xFF809080;
constexpr QRgb kGrid = 0xFF708070;
constexpr QRgb kRim = 0xFF282828;  // the legend icons' dark edge
// In the order of contestants 1 to 5, so kLine[0] belongs to the first percentage. The alpha byte
// is FF because the pixels read back from the images are opaque.
constexpr QRgb kLine[5] = {0xFFFFFFFF, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFF0000FF};

double At(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// By default samples share one moment, noon GMT. That suits the tests without the time axis, where
// a sample's x is its place in the history and not its time.
minime S(double p1, double p2, double p3, double p4, double p5, double date = kSep27,
         double time = 0.5) {
    return MakeSample(p1, p2, p3, p4, p5, date, time);
}

// Inverting also clears the alpha byte, so it is set again: the background 0xFF809080 becomes
// 0xFF7F6F7F. Applied twice it gives the first colour back, which is how a marker can be taken
// away by drawing it again.
QRgb Inverted(QRgb p) {
    return ~p | 0xFF000000u;
}

// The screen is the drawing with the pick marker's column inverted and nothing else changed;
// a column off the picture: the drawing itself.
bool MarkedOnly(const QImage& drawing, const QImage& screen, int column) {
    // Different sizes are refused first, since the loops below read both images at the same
    // coordinates.
    if (screen.size() != drawing.size())
        return false;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb want = x == column ? Inverted(drawing.pixel(x, y)) : drawing.pixel(x, y);
            if (screen.pixel(x, y) != want)
                return false;
        }
    }
    return true;
}

// A chart window over a delta log of the test's own. Its clock is far ahead of every sample,
// so no log is taken for local time.
struct Chart {
    // Members are built in the order they are declared, so the clock exists before gmt takes it
    // and the directory before the log's path. The form comes last, in the body, because it reads
    // the log while it is being created.
    explicit Chart(std::vector<minime> samples = {}, int bias = -3) : gmt(bias, clock) {
        std::string log(HeaderLine());
        for (const minime& s : samples)
            AppendStampedDeltaLine(log, s, ',');
        WriteFile(delta, log);
        form = std::make_unique<Form2>(gmt, ',', delta);
    }
    // Runs while every member is still alive. Closing the window would only hide it, so the
    // fixture ends it with Unload before the form, and then the zone, clock and directory it was
    // given, are destroyed.
    ~Chart() { form->Unload(); }

    // Shown with the picture's inner size w × h (a 2-pixel edge around it, the check box row
    // above, the scroll bar below).
    void Show(int w, int h) {
        // Across, 1 pixel beside the picture and 2 of edge on each side make 6. Down, 22 above the
        // picture, 22 below it and two edges of 2 make 48. A window of 400 × 300 thus has a
        // picture of 394 × 252 inside.
        form->resize(w + 6, h + 48);
        form->show();
    }
    void ShowWindow(int ww, int wh) {
        form->resize(ww, wh);
        form->show();
    }
    // Call it only after a show: until then hDib() is null, and it is dereferenced here.
    QImage Back() const { return *form->BackBuffer().hDib(); }
    QImage Screen() const { return form->WORKPIC()->Image(); }
    // Press or drag at a point of the picture.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
        PictureBox* pic = form->WORKPIC();
        // Points are given from the inside of the picture, so the edge is added to get widget
        // coordinates.
        const QPointF local = at + pic->contentsRect().topLeft();
        // In Qt a move event carries no button of its own, only the set of those held, so the two
        // arguments differ between a press and a drag.
        QMouseEvent e(type, local, pic->mapToGlobal(local),
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, buttons,
                      Qt::NoModifier);
        // Sent and not posted, so the form has finished with the event when this returns and the
        // picture can be read at once.
        QApplication::sendEvent(pic, &e);
    }
    // An empty string means that no detail window exists. The text box gives its lines back
    // separated by a single newline, while the text put into it has a carriage return and a
    // newline.
    QString Detail() const {
        return form->DetailWindow() ? form->DetailWindow()->Text1()->toPlainText() : QString();
    }

    TempDir dir;
    FixedClock clock{2030, 1, 1, 0, 0, 0};
    WholeHourGmt gmt;
    std::string delta = dir.file(kDeltaLogName);
    std::unique_ptr<Form2> form;
};

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    }
    return n;
}

}  // namespace

TEST(Form2, CreationLoadsTheDeltaLogHidden) {
    // The first value is the largest, so Max shows that the log was read during construction,
    // before any show.
    Chart c({S(45, 2, 3, 4, 5)});
    Form2& form = *c.form;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Дельта график"));
    EXPECT_EQ(form.Data().History().size(), 1u);
    EXPECT_EQ(form.Max(), 45);
    EXPECT_EQ(form.HourWidth(), 30);
    EXPECT_EQ(form.Check1()->text(), QStringLiteral("Со временем"));
    EXPECT_FALSE(form.Check1()->isChecked());
    EXPECT_EQ(form.Text1()->text(), QStringLiteral("30"));
    EXPECT_FALSE(form.Text1()->isEnabled());
    EXPECT_EQ(form.size(), QSize(312, 206));
    EXPECT_EQ(form.Check1()->geometry(), QRect(4, 0, 133, 21));
    EXPECT_EQ(form.Text1()->geometry(), QRect(144, 0, 53, 21));
    EXPECT_EQ(form.HS()->singleStep(), 50);
    EXPECT_EQ(form.HS()->pageStep(), 100);
    EXPECT_EQ(form.WORKPIC()->ForeColor(), 0xFF404040);
    for (int k = 0; k < 5; ++k)
        EXPECT_FALSE(form.Image1(k).pixmap(16, 16).isNull()) << k;
    EXPECT_EQ(form.BackBuffer().hDib(), nullptr);  // nothing to draw into before the first show
    // With no buffer to draw into, a repaint has to return quietly; changes that arrive while the
    // window is hidden rely on this too.
    form.REPAINT();
}

TEST(Form2, LayoutFollowsTheWindow) {
    Chart c({S(45, 2, 3, 4, 5)});
    c.ShowWindow(400, 300);
    Form2& form = *c.form;
    // The scroll bar takes the lowest 21 pixels, so it begins at 279. The picture spans 22 to 278,
    // leaving one free row between the two.
    EXPECT_EQ(form.HS()->geometry(), QRect(0, 279, 400, 21));
    EXPECT_EQ(form.WORKPIC()->geometry(), QRect(1, 22, 398, 256));
    EXPECT_EQ(form.BackBuffer().Width(), form.WORKPIC()->ScaleWidth());
    EXPECT_EQ(form.BackBuffer().Height(), form.WORKPIC()->ScaleHeight());
    // Without the time axis there are no hour labels, and nothing has been picked, so the screen
    // is a plain copy. Only the image format is brought into line before comparing.
    EXPECT_EQ(c.Screen(), c.Back().convertToFormat(QImage::Format_RGB32));
}

// The picture export sizes its chart area by the same layout, without a window.
TEST(Form2, TheChartAreaOfAWindowSizeIsTheLaidOutPicture) {
    // The two functions have to undo each other: 1926 × 1048 gives an area of 1920 × 1000, and
    // that area gives the same window again.
    const ChartSize windows[] = {{kChartWindowWidth, kChartWindowHeight}, {400, 300}, {1926, 1048}};
    for (const ChartSize window : windows) {
        Chart c({S(45, 2, 3, 4, 5)});
        c.ShowWindow(window.width, window.height);
        const ChartSize area = ChartAreaOf(window);
        EXPECT_EQ(area,
                  (ChartSize{c.form->WORKPIC()->ScaleWidth(), c.form->WORKPIC()->ScaleHeight()}))
            << window.width;
        EXPECT_EQ(ChartWindowAround(area), window) << window.width;
    }
}

TEST(Form2, ChangesWhileHiddenAreKeptAndLogged) {
    Chart c;
    // The clock is local time, so with a bias of -3 half past one on the 28th is written to the
    // log as 22:30 GMT on the 27th.
    c.clock.Set(2007, 9, 28, 1, 30, 0);
    c.form->IsChanges(std::make_shared<const minime>(MakeSample(1, 2, 3, 4, 50)));
    EXPECT_EQ(c.form->Data().History().size(), 1u);
    EXPECT_EQ(c.form->Max(), 50);
    EXPECT_EQ(ReadWholeFile(c.delta),
              std::string(HeaderLine()) + "27.09.2007\t22:30:00\t1\t2\t3\t4\t50\r\n");
}

TEST(Form2, ChangesWhileShownAreDrawnAtOnce) {
    // A sample's x is its place counted from 1, so the hundredth stands at x 100 and the line has
    // not reached 101. With 50 as the maximum, contestant 1 runs level at y 8.
    std::vector<minime> samples(100, S(50, 0, 0, 0, 0));
    Chart c(samples);
    c.Show(300, 200);
    EXPECT_FALSE(c.form->HS()->isEnabled());
    EXPECT_EQ(c.Screen().pixel(101, 8), kBack);
    for (int i = 0; i < 150; ++i)
        c.form->IsChanges(std::make_shared<const minime>(S(50, 0, 0, 0, 0)));
    EXPECT_EQ(c.Screen().pixel(200, 8), kLine[0]);  // between samples 200 and 201
    // Of the window's width of 306, 75 pixels are kept free, so 231 samples fit without scrolling.
    // A hundred leave the bar disabled; 250 give a range of 19.
    EXPECT_EQ(c.form->HS()->maximum(), 250 - (306 - 75));
    EXPECT_TRUE(c.form->HS()->isEnabled());
}

// The pictures the chart draws, at the places its geometry puts things.
TEST(Form2, DrawsWhereTheGeometrySays) {
    // For a picture 200 high without time, the maximum lies at y 8 and the minimum at 192, with
    // 184 pixels between them. With a maximum of 50, the value 12.5 is 46 pixels up, at 146, and
    // 25 is at 100. The time axis moves the maximum down by 30, to 38, which leaves room for the
    // hour labels.
    std::vector<minime> many(400, S(50, 0, 0, 0, 0));
    const std::vector<minime> twoDates = {S(50, 0, 0, 0, 0, kSep27, At(3, 0, 0)),
                                          S(50, 0, 0, 0, 0, kSep27 + 1, At(12, 0, 0))};
    // A line leaves out its end pixel. In the scrolled case the last sample is at 400 - 175 = 225,
    // so 224 is lit and 225 is background, and the icon follows 4 pixels further on.
    struct Probe {
        int x, y;
        QRgb colour;
    };
    const struct {
        const char* what;
        std::vector<minime> samples;
        bool withTime;
        int w, h, hs;
        std::vector<Probe> probes;
    } cases[] = {
        {"one sample: no segment, the icons at x 5",
         {S(0, 12.5, 25, 37.5, 50)},
         false,
         300,
         200,
         0,
         {{1, 192, kBack},
          {3, 146, kBack},
          {4, 192, kBack},
          {7, 192, kLine[0]},  // each icon centred on its point
          {7, 146, kLine[1]},
          {7, 100, kLine[2]},
          {7, 54, kLine[3]},
          {7, 8, kLine[4]}}},
        {"Max 8 pixels below the top without time",
         {S(50, 0, 0, 0, 0), S(50, 0, 0, 0, 0)},
         false,
         300,
         200,
         0,
         {{1, 8, kLine[0]}, {1, 7, kBack}, {1, 9, kBack}, {0, 8, kBack}, {1, 192, kLine[4]}}},
        {"Max 38 below the top with time; a sample at 12:00 at x 360",
         {S(50, 0, 0, 0, 0, kSep27, At(11, 0, 0)), S(50, 0, 0, 0, 0, kSep27, At(12, 0, 0))},
         true,
         400,
         200,
         0,
         {{330, 38, kLine[0]},
          {359, 38, kLine[0]},
          {360, 38, kGrid},
          {329, 38, kBack},
          {345, 37, kBack},
          {345, 39, kBack},
          {360, 30, kGrid},
          {330, 100, kGrid},
          {364 + 2, 38, kLine[0]}}},
        {"400 samples scrolled to the end: the last at x 225",
         many,
         false,
         294,
         200,
         175,
         {{0, 8, kLine[0]}, {224, 8, kLine[0]}, {225, 8, kBack}, {229 + 2, 8, kLine[0]}}},
        {"two GMT dates with time: 49 hour lines from x 0 to 1440",
         twoDates,
         true,
         1500,
         200,
         0,
         {{0, 1, kGrid},
          {30, 1, kGrid},
          {720, 1, kGrid},
          {1440, 1, kGrid},
          {1470, 1, kBack},
          {15, 1, kBack},
          {1455, 1, kBack},
          {1440, 199, kGrid}}},
        {"a contestant at Min: its icon's top edge at SH - 16",
         {S(50, 0, 50, 50, 50), S(50, 0, 50, 50, 50)},
         false,
         300,
         200,
         0,
         {{2 + 4 + 7, 200 - 16, kRim}, {2 + 4 + 7, 200 - 17, kBack}, {1, 192, kLine[1]}}},
    };
    for (const auto& k : cases) {
        Chart c(k.samples);
        c.form->Check1()->setChecked(k.withTime);
        c.Show(k.w, k.h);
        // Set after the mode and the show, since the scroll range depends on both the time axis
        // and the window's width.
        c.form->HS()->setValue(k.hs);
        // A scroll bar limits a value to its range without complaint. A range that came out too
        // short is therefore caught here and not as a puzzling pixel further down.
        ASSERT_EQ(c.form->HS()->value(), k.hs) << k.what;
        const QImage back = c.Back();
        ASSERT_EQ(back.size(), QSize(k.w, k.h)) << k.what;
        for (const Probe& p : k.probes) {
            EXPECT_EQ(back.pixel(p.x, p.y), p.colour) << k.what << " at " << p.x << "," << p.y;
        }
        if (k.withTime) {
            // Row 1 lies above all lines and icons, so a grid colour there can only be an hour
            // line. A picture 400 wide shows 14 of them, at 0 to 390; two whole days have 49,
            // counting both ends, however wide the picture is.
            int lines = 0;
            for (int x = 0; x < k.w; ++x)
                lines += back.pixel(x, 1) == kGrid;
            EXPECT_EQ(lines, std::min(k.w / 30 + 1, 49)) << k.what;
        }
    }
}

TEST(Form2, ScrollRangeFollowsTheSamplesAndTheMode) {
    // The last sample is moved to noon of the next day, so that the range with time depends on the
    // dates while the range without time depends on the count alone.
    std::vector<minime> many(400, S(1, 2, 3, 4, 5, kSep27, At(3, 0, 0)));
    many.back().XDATE = kSep27 + 1;
    many.back().XTIME = 0.5;
    Chart c(many);
    c.ShowWindow(300, 200);
    QScrollBar* hs = c.form->HS();
    // 400 samples less the 300 - 75 pixels they may fill.
    EXPECT_EQ(hs->maximum(), 175);
    EXPECT_TRUE(hs->isEnabled());
    c.form->Check1()->setChecked(true);
    EXPECT_EQ(hs->maximum(), 1475);
    EXPECT_TRUE(c.form->Text1()->isEnabled());
    c.form->Text1()->setText(QStringLiteral("60"));
    EXPECT_EQ(c.form->HourWidth(), 60);
    EXPECT_EQ(hs->maximum(), 2930);
    c.form->Check1()->setChecked(false);
    EXPECT_FALSE(c.form->Text1()->isEnabled());
    EXPECT_EQ(hs->maximum(), 175);

    // Here 100 - 225 is negative, so the range must stop at 0 and the bar be switched off.
    Chart few(std::vector<minime>(100, S(1, 2, 3, 4, 5)));
    few.ShowWindow(300, 200);
    EXPECT_EQ(few.form->HS()->maximum(), 0);
    EXPECT_FALSE(few.form->HS()->isEnabled());
}

TEST(Form2, HourWidthComesFromTheBoxClamped) {
    // One and two hours after midnight put the samples at one and two hour widths from the left,
    // so the line's ends give the width in use directly.
    const std::vector<minime> samples = {S(50, 0, 0, 0, 0, kSep27, At(1, 0, 0)),
                                         S(50, 0, 0, 0, 0, kSep27, At(2, 0, 0))};
    // Text that is not a number counts as 0, and the result is held to 5 to 150.
    const struct {
        const char* text;
        int width;
    } cases[] = {{"60", 60}, {"0", 5}, {"", 5}, {"abc", 5}, {"1000000000", 150}, {"12", 12}};
    Chart c(samples);
    c.form->Check1()->setChecked(true);
    c.Show(400, 200);
    for (const auto& k : cases) {
        c.form->Text1()->setText(QString::fromLatin1(k.text));
        EXPECT_EQ(c.form->HourWidth(), k.width) << k.text;
        // The line of contestant 1 runs from the first sample's hour to the second's.
        const QImage back = c.Back();
        EXPECT_EQ(back.pixel(k.width, 38), kLine[0]) << k.text;
        // Keeps the reads inside the picture. At the widest setting the second sample stands at
        // 300; its own column is not lit, because the line stops one pixel before it.
        if (2 * k.width < 400) {
            EXPECT_EQ(back.pixel(2 * k.width - 1, 38), kLine[0]) << k.text;
            EXPECT_NE(back.pixel(2 * k.width, 38), kLine[0]) << k.text;
        }
    }
}

TEST(Form2, HourLabelsAreWrittenOntoThePictureAfterTheCopy) {
    Chart c({S(50, 0, 0, 0, 0, kSep27, At(3, 0, 0))}, -3);
    c.form->Check1()->setChecked(true);
    c.Show(300, 200);
    const QImage back = c.Back();
    const QImage screen = c.Screen();
    // The back buffer holds no label: its top band is background and grid only.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 300; ++x)
            ASSERT_TRUE(back.pixel(x, y) == kBack || back.pixel(x, y) == kGrid) << x << "," << y;
    }
    // The picture is the copy with the labels drawn over it: 27 over 03 for 00:00 GMT at
    // x 2, then 27 over 04 at x 32, and so on.
    QImage expected = back.convertToFormat(QImage::Format_RGB32);
    // The labels are drawn here with the picture's own font and text colour, by the same class, so
    // the comparison holds whatever font the machine has.
    DeviceContext dc(&expected);
    dc.SelectFont(c.form->WORKPIC()->font());
    dc.SetTextColor(0xFF404040);
    for (int i = 0; i * 30 < 300; ++i) {
        const DeviceContext::PlacedText label[] = {
            {30 * i + 2, 2,
             QStringLiteral("%1\r\n%2")
                 .arg(27 + (i + 3) / 24)
                 .arg((i + 3) % 24, 2, 10, QLatin1Char('0'))}};
        dc.DrawTexts(label);
    }
    EXPECT_EQ(screen, expected);
    // Guards the comparison above: had the text come out invisible, both images would agree
    // without any label. So the first hour's cell must differ from the back buffer in more than a
    // few pixels.
    int label = 0;
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 30; ++x)
            label += screen.pixel(x, y) != back.pixel(x, y);
    }
    EXPECT_GT(label, 10);
}

TEST(Form2, EmptyHistoryWithTimeDrawsTheBackgroundAndNoGrid) {
    Chart c;
    c.form->Check1()->setChecked(true);
    c.Show(300, 200);
    const QImage back = c.Back();
    EXPECT_EQ(CountColour(back, kGrid), 0);
    // Without samples only the icons may cover the background, at most five squares of 16 × 16,
    // which is 1280 pixels.
    EXPECT_GT(CountColour(back, kBack), 300 * 200 - 5 * 16 * 16);
    EXPECT_EQ(c.Screen(), back.convertToFormat(QImage::Format_RGB32));  // and no label
    EXPECT_FALSE(c.form->HS()->isEnabled());
    c.Mouse(QEvent::MouseButtonPress, QPoint(20, 20));
    EXPECT_EQ(c.form->DetailWindow(), nullptr);  // nothing to pick
}

TEST(Form2, PickWithoutTimeMarksTheColumnAndShowsTheSample) {
    // Sample i stands at x i, has i as its first percentage and i as its seconds, so the marker's
    // column and the text can each be traced to the same sample. 21:30 GMT is half past midnight
    // on the 28th there.
    std::vector<minime> samples;
    for (int i = 1; i <= 10; ++i)
        samples.push_back(S(i, 2, 3, 4, 5, kSep27, At(21, 30, i)));
    Chart c(samples, -3);
    c.Show(300, 200);
    const QImage back = c.Back().convertToFormat(QImage::Format_RGB32);

    c.Mouse(QEvent::MouseMove, QPoint(3, 50), Qt::NoButton);  // no button held: nothing
    EXPECT_EQ(c.form->DetailWindow(), nullptr);
    c.Mouse(QEvent::MouseButtonPress, QPoint(3, 50));
    ASSERT_NE(c.form->DetailWindow(), nullptr);
    EXPECT_TRUE(c.form->DetailWindow()->isVisible());
    EXPECT_EQ(c.form->DetailWindow()->windowTitle(), QStringLiteral("Подробно"));
    EXPECT_EQ(c.form->DetailWindow()->size(), QSize(225, 97));
    EXPECT_EQ(c.Detail(), QStringLiteral("[28] сентября [00:30:03]\n"
                                         "Kordaxi Volimir\t3,00%\n"
                                         "Tarvelko Tolmar\t\t2,00%\n"
                                         "Kelvadov Orsen\t\t3,00%\n"
                                         "Zelvarova Ingrit\t4,00%\n"
                                         "Porvakin Demsar\t5,00%"));
    // Each check compares with the drawing made before the first pick, so a marker left behind by
    // an earlier pick would show as a second inverted column.
    const auto markedOnly = [&](int column) { return MarkedOnly(back, c.Screen(), column); };
    EXPECT_TRUE(markedOnly(3));

    // Dragging on moves the one marker: the old line drawn again is gone.
    c.Mouse(QEvent::MouseMove, QPoint(6, 120));
    EXPECT_TRUE(markedOnly(6));
    EXPECT_TRUE(
        c.Detail().startsWith(QStringLiteral("[28] сентября [00:30:06]\nKordaxi Volimir\t6,00%")));
    c.Mouse(QEvent::MouseMove, QPoint(250, 120));  // right of the last: the newest
    EXPECT_TRUE(markedOnly(10));
    EXPECT_TRUE(c.Detail().contains(QStringLiteral("10,00%")));
    // Down at the scroll bar's top: ignored, marker and text stay.
    c.Mouse(QEvent::MouseMove, QPoint(4, c.form->HS()->y()));
    EXPECT_TRUE(markedOnly(10));
    // A redraw wipes the marker; the next pick draws only its own.
    c.form->REPAINT();
    // Column -1 is off the picture, so the screen must equal the drawing. The form also has to
    // forget column 10 at this point, or the next pick would invert it again as if to erase it,
    // and so leave a second marker.
    EXPECT_TRUE(markedOnly(-1));
    c.Mouse(QEvent::MouseMove, QPoint(2, 30));
    EXPECT_TRUE(markedOnly(2));

    // Closed by the user, the detail window is gone; the next pick makes it anew.
    c.form->DetailWindow()->close();
    // Closing only schedules the window's deletion. No event loop runs in the test, so the pending
    // deletion is carried out by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.form->DetailWindow(), nullptr);
    c.Mouse(QEvent::MouseButtonPress, QPoint(5, 30));
    ASSERT_NE(c.form->DetailWindow(), nullptr);
    EXPECT_TRUE(c.Detail().contains(QStringLiteral("5,00%")));
}

// The right button opens the picture's menu; only the left one picks.
TEST(Form2, OnlyTheLeftButtonPicks) {
    // A press is judged by its own button and a drag by the buttons held, so each case gives both.
    // Holding the right button does not stop a left press from picking.
    struct Case {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons held;
        bool picks;
    };
    const Case cases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, true},
        {"left drag", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, true},
        {"left press, right held", QEvent::MouseButtonPress, Qt::LeftButton,
         Qt::LeftButton | Qt::RightButton, true},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, false},
        {"right drag", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, false},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, false},
    };
    for (const Case& k : cases) {
        // Made anew for each case, so a detail window or marker from one case can't pass for the
        // result of the next.
        Chart c({S(1, 2, 3, 4, 5), S(6, 7, 8, 9, 10)});
        c.Show(300, 200);
        const QImage before = c.Screen().copy();
        PictureBox* pic = c.form->WORKPIC();
        const QPointF local = QPointF(1, 50) + pic->contentsRect().topLeft();
        QMouseEvent e(k.type, local, pic->mapToGlobal(local), k.button, k.held, Qt::NoModifier);
        QApplication::sendEvent(pic, &e);
        EXPECT_EQ(c.form->DetailWindow() != nullptr, k.picks) << k.name;
        EXPECT_EQ(c.Screen() != before, k.picks) << k.name;  // the marker
        EXPECT_TRUE(MarkedOnly(before, c.Screen(), k.picks ? 1 : -1)) << k.name;
    }
}

TEST(Form2, PickWithTimeSnapsToTheSampleLeftOfThePointer) {
    // At x 60, 120 and 180 with hour width 30.
    const std::vector<minime> samples = {S(11, 0, 0, 0, 0, kSep27, At(2, 0, 0)),
                                         S(22, 0, 0, 0, 0, kSep27, At(4, 0, 0)),
                                         S(33, 0, 0, 0, 0, kSep27 + 1, At(6, 0, 0))};
    // The sample picked is the last one strictly left of the pointer: at 120, exactly on the
    // second, it is still the first, and at 121 the second. Left of all samples the newest is
    // taken, which is 30 hours after the first midnight and so at x 900.
    const struct {
        int X;
        const char* first;  // detail text's first two lines
        int markerX;
    } cases[] = {
        {120, "[27] сентября [05:00:00]\nKordaxi Volimir\t11,00%", 60},  // on sample 2
        {121, "[27] сентября [07:00:00]\nKordaxi Volimir\t22,00%", 120},
        {59, "[28] сентября [09:00:00]\nKordaxi Volimir\t33,00%", 900},  // left of the first
        {200, "[27] сентября [07:00:00]\nKordaxi Volimir\t22,00%", 120},
    };
    Chart c(samples, -3);
    c.form->Check1()->setChecked(true);
    // A width of 960 takes in that last marker at 900, so the scroll stays at 0 and picture
    // coordinates equal chart coordinates.
    c.Show(960, 200);  // wide enough to show every marker unscrolled
    ASSERT_EQ(c.form->HS()->value(), 0);
    const QImage drawing = c.Screen().copy();
    for (const auto& k : cases) {
        c.Mouse(QEvent::MouseButtonPress, QPoint(k.X, 250));  // Y does not matter with time
        EXPECT_TRUE(c.Detail().startsWith(QString::fromUtf8(k.first)))
            << k.X << " " << c.Detail().toStdString();
        EXPECT_TRUE(MarkedOnly(drawing, c.Screen(), k.markerX)) << k.X;
    }
}

TEST(Form2, DetailNamesTheSamplesOwnMonth) {
    // 22:00 GMT on 31 October is 01:00 on 1 November three hours ahead. The fixture's clock stands
    // in January 2030, so the month can't have come from the present date.
    Chart c({S(1, 2, 3, 4, 5, static_cast<double>(DayNumberFromCivil(2007, 10, 31)), At(22, 0, 0))},
            -3);
    c.Show(300, 200);
    c.Mouse(QEvent::MouseButtonPress, QPoint(1, 10));
    EXPECT_TRUE(c.Detail().startsWith(QStringLiteral("[01] ноября [01:00:00]")))
        << c.Detail().toStdString();
}

TEST(Form2, CloseBoxOnlyHidesAndKeepsTheState) {
    Chart c(std::vector<minime>(400, S(1, 2, 3, 4, 5)));
    c.ShowWindow(300, 200);
    // Well inside the range of 175, so the value is stored unchanged and a reset on hiding would
    // be noticed.
    c.form->HS()->setValue(120);
    EXPECT_FALSE(c.form->close());  // refused: hidden instead
    EXPECT_FALSE(c.form->isVisible());
    c.form->show();
    EXPECT_EQ(c.form->HS()->value(), 120);
    EXPECT_EQ(c.form->Data().History().size(), 400u);
    c.form->Unload();
    EXPECT_FALSE(c.form->isVisible());
}

// The column drawing, the segment-by-segment drawing through the device context and the one
// of the samples in view give the same picture, on histories of every sort.
TEST(Form2, ColumnDrawingIsTheSegmentDrawingPixelForPixel) {
    // The fixed seed gives the same histories in each run, so a failing round number is enough to
    // find the case again.
    std::mt19937 rng(2024);
    for (int round = 0; round < 24; ++round) {
        std::vector<minime> samples;
        std::int64_t seconds = 39350LL * 86400;
        double p[5] = {40, 25, 15, 12, 8};
        const int n = round < 12 ? 3000 : 200;
        for (int i = 0; i < n; ++i) {
            // Every third round packs samples up to 30 seconds apart, so many of them share a
            // column when time is on; the others spread out to 400 seconds.
            seconds += round % 3 == 0 ? std::uniform_int_distribution<int>(0, 30)(rng)
                                      : std::uniform_int_distribution<int>(0, 400)(rng);
            if (round % 4 == 3 && i % 97 == 5)
                seconds -= 20000;  // out of order
            minime s;
            s.XDATE = static_cast<double>(seconds / 86400);
            s.XTIME = static_cast<double>(seconds % 86400) / 86400.0;
            for (int k = 0; k < 5; ++k) {
                // Odd rounds jump anywhere from 0 to 60 and are drawn without time; even rounds
                // drift by small steps and are drawn with it.
                p[k] = round % 2 ? std::uniform_real_distribution<double>(0, 60)(rng)
                                 : p[k] + std::uniform_real_distribution<double>(-1.5, 1.5)(rng);
                s.SetP(k + 1, p[k]);
            }
            samples.push_back(s);
        }
        Chart c(samples);
        c.form->Check1()->setChecked(round % 2 == 0);
        // Runs from 5 in the first round to 143 in the last, inside the limits of the box, so the
        // width typed is the width used.
        c.form->Text1()->setText(QString::number(5 + round * 6));
        c.Show(360, 180);
        // Somewhere along the samples, not past them.
        QScrollBar* hs = c.form->HS();
        const SampleSeries& history = c.form->Data().History();
        // The x of the last sample: its distance from the first date with time, its place in the
        // history without. Stopping 100 pixels short of it keeps some of the traces in view.
        const int end = round % 2 == 0
                            ? SampleX(history.back(), history.front(), c.form->HourWidth())
                            : static_cast<int>(history.size());
        hs->setValue(std::uniform_int_distribution<int>(0, std::max(end - 100, 0))(rng));
        ChartPoint ends[5];
        // The reference takes scroll, scale and size from the form as it stands, so nothing may be
        // changed between this and the repaint it is compared with.
        const QImage segments =
            ReferenceBackBuffer(*c.form, c.gmt.Zone(), ReferenceLines::Segments, ends);
        c.form->REPAINT();
        EXPECT_EQ(c.Back(), segments) << "round " << round;
        // The end points place the icons, so they are compared as well; a difference could escape
        // the pixels if an icon lay off the picture. LastPoint counts contestants from 1, the
        // array from 0.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(c.form->LastPoint(k + 1), ends[k]) << "round " << round;
        ChartPoint inViewEnds[5];
        EXPECT_EQ(
            ReferenceBackBuffer(*c.form, c.gmt.Zone(), ReferenceLines::SegmentsInView, inViewEnds),
            segments)
            << "in view, round " << round;
        // Two empty pictures would also be equal, so some traces must really be in view.
        int lit = 0;
        for (QRgb colour : kLine)
            lit += CountColour(segments, colour);
        EXPECT_GT(lit, 50) << "round " << round;
    }
}

// The window redraws from what it kept of the last drawing: after arrivals, scrolling, a new hour
// width and a reload of another log of the same length, it still draws what the segments draw.
TEST(Form2, KeptColumnsFollowArrivalsAndReloads) {
    std::mt19937 rng(11);
    // The generator is held by reference and moves on with each call, so the log loaded at the end
    // has other values than the first and a kept column can't match it by chance.
    auto log = [&rng](double start) {
        std::vector<minime> samples;
        double p[5] = {40, 25, 15, 12, 8};
        double t = 0.1;
        for (int i = 0; i < 800; ++i) {
            t += std::uniform_int_distribution<int>(0, 60)(rng) / 86400.0;
            for (double& v : p)
                v += std::uniform_real_distribution<double>(-1, 1)(rng);
            // The whole part of t is carried into the date, so the time of day stays below 1.
            samples.push_back(
                S(p[0], p[1], p[2], p[3], p[4], start + std::floor(t), t - std::floor(t)));
        }
        return samples;
    };
    Chart c(log(kSep27));
    c.form->Check1()->setChecked(true);
    c.form->Text1()->setText(QStringLiteral("5"));
    c.Show(300, 150);
    // All steps use one and the same form, with no fresh start between them. What it kept from the
    // step before is therefore what gets tested.
    auto same = [&c](const char* when) {
        ChartPoint ends[5];
        const QImage segments =
            ReferenceBackBuffer(*c.form, c.gmt.Zone(), ReferenceLines::Segments, ends);
        c.form->REPAINT();
        EXPECT_EQ(c.Back(), segments) << when;
    };
    same("loaded");
    for (int i = 0; i < 30; ++i) {
        c.form->IsChanges(std::make_shared<const minime>(
            S(50 - i, 20 + i, 10, 5, 1, kSep27 + 2, 0.1 + 20 * i / 86400.0)));
    }
    same("after arrivals");
    c.form->HS()->setValue(c.form->HS()->maximum() / 3);
    same("scrolled");
    c.form->Text1()->setText(QStringLiteral("7"));
    same("new hour width");
    const std::string other = c.dir.file("other.log");
    std::string text(HeaderLine());
    for (const minime& s : log(kSep27 + 1))
        AppendStampedDeltaLine(text, s, ',');
    WriteFile(other, text);
    // The history is replaced under an unchanged mode, width and size, so none of those settings
    // can tell the form that its kept columns are out of date.
    c.form->RELOADLOG(other);
    same("reloaded");
}

// Bad histories draw something sensible and nothing hangs or overflows.
TEST(Form2, BadHistoriesStillDraw) {
    // Thirty years at 150 pixels an hour put the last sample about 39.4 million pixels to the
    // right, a distance the scroll position still has to hold.
    const double far = kSep27 + 365.0 * 30;
    const struct {
        const char* what;
        std::vector<minime> samples;
        const char* hourWidth;
        bool linesWithTime = true;
    } cases[] = {
        {"out of time order",
         {S(10, 20, 30, 40, 50, kSep27, 0.1), S(50, 40, 30, 20, 10, kSep27, 0.9),
          S(10, 20, 30, 40, 50, kSep27, 0.5), S(1, 2, 3, 4, 5, kSep27 + 1, 0.2)},
         "30"},
        // With time the axis runs from the first sample's date to the last's: none here, and
        // every sample lies right of the picture or left of it.
        {"last before first",
         {S(10, 20, 30, 40, 50, kSep27, 0.9), S(50, 40, 30, 20, 10, kSep27, 0.1),
          S(10, 20, 30, 40, 50, kSep27 - 2, 0.5)},
         "30",
         false},
        {"far outside 0 to 100", {S(1e12, -1e12, 5, 5, 5), S(-1e300, 1e300, 5, 5, 5)}, "30"},
        {"negative values", {S(-50, -20, -10, -5, -1), S(-40, -30, -20, -10, 0)}, "30"},
        {"equal everywhere", {S(0, 0, 0, 0, 0), S(0, 0, 0, 0, 0), S(0, 0, 0, 0, 0)}, "30"},
        {"years apart",
         {S(10, 20, 30, 40, 50, kSep27, 0.5), S(50, 40, 30, 20, 10, far, 0.5)},
         "150"},
        {"hour width 0",
         {S(10, 20, 30, 40, 50, kSep27, 0.2), S(50, 40, 30, 20, 10, kSep27, 0.6)},
         "0"},
        {"hour width 10^9",
         {S(10, 20, 30, 40, 50, kSep27, 0.2), S(50, 40, 30, 20, 10, kSep27 + 5, 0.6)},
         "1000000000"},
    };
    for (const auto& k : cases) {
        // Both modes are tried because they fail differently: without time the order of the
        // samples can't move them, with time a bad date can push the whole chart out of view.
        for (bool withTime : {false, true}) {
            Chart c(k.samples);
            c.form->Check1()->setChecked(withTime);
            c.form->Text1()->setText(QString::fromLatin1(k.hourWidth));
            c.Show(300, 200);
            QScrollBar* hs = c.form->HS();
            int lit = 0;
            // Both ends and the middle of the range are tried. A pick has to find a sample at each
            // of them, while the colours need to turn up at only one.
            for (int v : {0, hs->maximum() / 2, hs->maximum()}) {
                hs->setValue(v);
                c.Mouse(QEvent::MouseButtonPress, QPoint(150, 100));
                EXPECT_FALSE(c.Detail().isEmpty()) << k.what;
                // Lines or icons are there, somewhere along the chart.
                for (QRgb colour : kLine)
                    lit += CountColour(c.Back(), colour);
            }
            // The last date comes before the first, which leaves the axis without any length. The
            // buffer must then be background to the last pixel, with no grid, trace or icon, and
            // there is nothing to scroll.
            if (withTime && !k.linesWithTime) {
                EXPECT_EQ(CountColour(c.Back(), kBack), 300 * 200) << k.what;
                EXPECT_FALSE(hs->isEnabled()) << k.what;
            } else {
                EXPECT_GT(lit, 0) << k.what << " time " << withTime;
            }
        }
    }
}

// The marker of a pick is gone, and the picture is the chart itself again.
TEST(Form2, UpAtTheWidestHourRedrawsAndWipesTheMarker) {
    Chart c(
        {S(10, 20, 30, 40, 50, kSep27, At(0, 30, 0)), S(11, 21, 31, 41, 51, kSep27, At(1, 0, 0))});
    c.form->Check1()->setChecked(true);
    c.Show(300, 200);
    // At 150 pixels an hour the samples stand at 75 and 150, so the press at 100 below marks
    // column 75.
    c.form->Text1()->setText(QStringLiteral("150"));
    const QImage chart = c.Screen().copy();  // the hour labels on the drawing
    c.Mouse(QEvent::MouseButtonPress, QPoint(100, 50));
    // Makes sure that a marker is there, since otherwise the final comparison would pass with
    // nothing wiped.
    ASSERT_NE(c.Screen(), chart);
    // The width is already at its upper limit, so the text stays the same and can't report a
    // change. The redraw has to come from the key itself.
    QTest::keyClick(c.form->Text1(), Qt::Key_Up);
    EXPECT_EQ(c.form->Text1()->text(), QStringLiteral("150"));
    EXPECT_EQ(c.Screen(), chart);
}

TEST(Form2, EveryExposureDrawsTheChartAnew) {
    Chart c({S(10, 20, 30, 40, 50), S(11, 21, 31, 41, 51)});
    c.Show(300, 200);
    // Drains the exposure caused by the show. Left pending, it could redraw the picture later and
    // hide a failure of the exposure sent below.
    QCoreApplication::processEvents();  // the first exposure, at the show
    const QImage chart = c.Screen().copy();
    c.Mouse(QEvent::MouseButtonPress, QPoint(2, 50));
    ASSERT_TRUE(MarkedOnly(chart, c.Screen(), 2));
    // Something else drawn over the picture: a kept picture would keep it too.
    c.form->WORKPIC()->Line(0, 10, 300, 10, 0xFFFF0000);
    ASSERT_NE(c.Screen(), chart);

    // Uncovered: the window system tells the window which part to show again.
    QExposeEvent uncovered(QRegion(c.form->rect()));
    // Goes to the native window's handle and not to the widget, the way the platform delivers it.
    QApplication::sendEvent(c.form->windowHandle(), &uncovered);
    EXPECT_EQ(c.Screen(), chart);
    // The wiped marker is forgotten: the next pick draws its own and leaves no old one behind.
    c.Mouse(QEvent::MouseButtonPress, QPoint(2, 50));
    // Picking the same column again is the strict case: had the old marker been remembered, column
    // 2 would be inverted once to erase and once to draw, and no marker would be seen.
    EXPECT_TRUE(MarkedOnly(chart, c.Screen(), 2));
}
