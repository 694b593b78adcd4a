#include "support/PictureBox.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

#include "support/cSprite.h"

namespace {

constexpr QRgb kBack = 0xFF809080;
constexpr QRgb kRed = 0xFFFF0000;

// A gradient, so that any stray pixel shows.
void PaintGradient(PictureBox& box) {
    // At 40 by 30 the channels peak at 234, 232 and 204, so none passes 255 and wraps.
    for (int y = 0; y < box.ScaleHeight(); ++y) {
        for (int x = 0; x < box.ScaleWidth(); ++x) {
            box.hDC()->FillRect(x, y, x + 1, y + 1, qRgb(x * 6, y * 8, (x + y) * 3));
        }
    }
}

class PictureBoxTest : public ::testing::Test {
  protected:
    // The border goes first so that the picture is the full 40 by 30, and the gradient comes last
    // because setting the back colour clears the picture.
    PictureBoxTest() {
        box.SetBorderStyle(0);
        box.resize(40, 30);
        box.SetBackColor(kBack);
        PaintGradient(box);
    }
    PictureBox box;
};

TEST(PictureBoxSize, PictureIsTheInnerSizeEvenWhileHidden) {
    PictureBox box;
    box.resize(50, 40);
    EXPECT_EQ(box.BorderStyle(), 1);
    // The default border takes two pixels on each side: 50 - 4 = 46 and 40 - 4 = 36.
    EXPECT_EQ(box.ScaleWidth(), 46);
    EXPECT_EQ(box.ScaleHeight(), 36);
    EXPECT_EQ(box.Image().size(), QSize(46, 36));
    EXPECT_EQ(box.hDC()->Width(), 46);
    box.SetBorderStyle(0);
    EXPECT_EQ(box.Image().size(), QSize(50, 40));
    box.resize(1, 1);
    box.SetBorderStyle(1);
    // One pixel less the border would be negative; the size stops at 0 and the picture becomes a
    // null image.
    EXPECT_EQ(box.ScaleWidth(), 0);
    EXPECT_TRUE(box.Image().isNull());
    box.Line(0, 0, 5, 5);  // nothing to draw on, and no harm
    box.Cls();
}

TEST(PictureBoxSize, ResizeKeepsThePictureAndFillsNewAreaWithBackColor) {
    PictureBox box;
    box.SetBorderStyle(0);
    box.resize(10, 8);
    box.SetBackColor(kBack);
    // Right and bottom are exclusive, so the red block covers x 8 to 9 and y 6 to 7, and (9, 7) is
    // its last pixel.
    box.hDC()->FillRect(8, 6, 10, 8, kRed);
    box.resize(14, 9);
    const QImage& grown = box.Image();
    EXPECT_EQ(grown.size(), QSize(14, 9));
    EXPECT_EQ(grown.pixel(9, 7), kRed);
    EXPECT_EQ(grown.pixel(10, 7), kBack);
    EXPECT_EQ(grown.pixel(9, 8), kBack);
    EXPECT_EQ(grown.pixel(0, 0), kBack);
    // At 9 by 7 just (8, 6) of the red block survives, which the next growth shows.
    box.resize(9, 7);
    EXPECT_EQ(box.Image().size(), QSize(9, 7));
    box.resize(14, 9);
    EXPECT_EQ(box.Image().pixel(8, 6), kRed);
    EXPECT_EQ(box.Image().pixel(9, 7), kBack);  // cut off by the smaller size
}

TEST_F(PictureBoxTest, WidgetShowsItsPictureInsideTheBorder) {
    box.SetBorderStyle(1);
    // 44 by 34 less the border leaves a 40 by 30 picture, so picture point (39, 29) appears at
    // widget point (41, 31).
    box.resize(44, 34);
    box.show();
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(44, 34));
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(17, 5), QPoint(3, 28)}) {
        EXPECT_EQ(shown.pixel(p + QPoint(2, 2)), box.Image().pixel(p)) << p.x() << "," << p.y();
    }
}

TEST_F(PictureBoxTest, ClsAndBackColorClearThePicture) {
    box.Cls();
    EXPECT_EQ(box.Image().pixel(17, 11), kBack);
    EXPECT_EQ(box.hDC()->CurrentPosition(), QPoint(0, 0));
    // The colour is given without alpha and comes back opaque, in the property as well as in the
    // pixels.
    box.SetBackColor(0x000000);
    EXPECT_EQ(box.Image().pixel(39, 29), 0xFF000000);
    EXPECT_EQ(box.BackColor(), 0xFF000000);
}

// One shape with points it must colour and points it must leave alone. The probes sit at ends,
// corners and just outside, where an off-by-one would show.
struct ShapeCase {
    int x1, y1, x2, y2;
    bool box, filled;
    std::vector<QPoint> drawn, untouched;
};

// GoogleTest finds this by argument type and prints the shape instead of raw bytes when a case
// fails.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << (c.box ? (c.filled ? "filled box " : "box ") : "line ") << "(" << c.x1 << ", " << c.y1
        << ")-(" << c.x2 << ", " << c.y2 << ")";
}

class PictureBoxShapes : public PictureBoxTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PictureBoxShapes, DrawInTheColourAndInvertTwiceRestores) {
    const ShapeCase& c = GetParam();
    auto draw = [&] {
        if (c.box) {
            box.Box(c.x1, c.y1, c.x2, c.y2, kRed, c.filled);
        } else {
            box.Line(c.x1, c.y1, c.x2, c.y2, kRed);
        }
    };
    // Held by value, so later drawing on the box does not alter this reference picture.
    const QImage before = box.Image();
    draw();
    for (const QPoint p : c.drawn)
        EXPECT_EQ(box.Image().pixel(p), kRed) << p.x() << "," << p.y();
    for (const QPoint p : c.untouched)
        EXPECT_EQ(box.Image().pixel(p), before.pixel(p));

    // The red shape has to go first, or the inversion would start from it and not from the pixels
    // in before.
    PaintGradient(box);
    ASSERT_EQ(box.Image(), before);
    box.SetDrawMode(Rop2::Invert);
    EXPECT_EQ(box.DrawMode(), Rop2::Invert);
    draw();
    for (const QPoint p : c.drawn) {
        // Inverting flips the colour bits and ignores red, while alpha stays opaque: FF665854 at
        // (17, 11) would become FF99A7AB.
        EXPECT_EQ(box.Image().pixel(p), 0xFF000000 | ~before.pixel(p)) << p.x() << "," << p.y();
    }
    for (const QPoint p : c.untouched)
        EXPECT_EQ(box.Image().pixel(p), before.pixel(p));
    // The restore works when a pass touches a pixel an odd number of times or not at all. A box
    // corner drawn by two sides in one pass would already fail the check above.
    draw();
    EXPECT_EQ(box.Image(), before);
}

// A line leaves out its end point: (1, 1)-(5, 1) colours x 1 to 4. A box includes both corners:
// (5, 4)-(2, 1) reaches all four. In the last case the outline lies wholly outside the picture, so
// nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PictureBoxShapes,
    ::testing::Values(
        // A marker column from the top to below the bottom edge.
        ShapeCase{12, 0, 12, 45, false, false, {{12, 0}, {12, 15}, {12, 29}}, {{11, 5}, {13, 5}}},
        ShapeCase{1, 1, 5, 1, false, false, {{1, 1}, {4, 1}}, {{5, 1}, {0, 1}, {1, 2}}},
        ShapeCase{3, 2, 9, 8, false, false, {{3, 2}, {8, 7}}, {{9, 8}, {4, 2}}},
        // Corners in any order, both inside the box.
        ShapeCase{5,
                  4,
                  2,
                  1,
                  true,
                  false,
                  {{2, 1}, {5, 1}, {2, 4}, {5, 4}, {2, 3}},
                  {{3, 2}, {4, 3}, {6, 4}, {2, 5}}},
        ShapeCase{2, 1, 5, 4, true, true, {{2, 1}, {3, 2}, {5, 4}}, {{6, 4}, {2, 5}, {1, 1}}},
        // A bar from the bottom edge up: the row past the edge is not there.
        ShapeCase{2, 30, 6, 20, true, true, {{2, 20}, {6, 29}, {4, 25}}, {{7, 25}, {2, 19}}},
        ShapeCase{-5, -5, 60, 60, true, false, {}, {{0, 0}, {39, 29}}}));

TEST_F(PictureBoxTest, LineWithoutColourUsesForeColor) {
    box.SetForeColor(0x00FF00);
    EXPECT_EQ(box.ForeColor(), 0xFF00FF00);
    // Pixel 2 is the last one drawn, yet the current position moves on to the end point (3, 3).
    box.Line(0, 3, 3, 3);
    EXPECT_EQ(box.Image().pixel(2, 3), 0xFF00FF00);
    EXPECT_EQ(box.hDC()->CurrentPosition(), QPoint(3, 3));
}

TEST_F(PictureBoxTest, SpritePaintedAtAnOffsetIsClippedToTheBox) {
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(10, 10));
    sprite.hDc()->FillRect(0, 0, 10, 10, kRed);
    const QImage before = box.Image();
    // The 10 by 10 sprite at (35, -4) reaches down to y 5, so its visible part is x 35 to 39 and y
    // 0 to 5.
    sprite.PaintPicture(box.hDC(), 35, -4, -1, -1, 0, 0, Rop::SRCCOPY);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool covered = x >= 35 && y < 6;
            EXPECT_EQ(box.Image().pixel(x, y), covered ? kRed : before.pixel(x, y));
        }
    }
    box.show();
    EXPECT_EQ(box.grab().toImage().pixel(36, 2), kRed);
}

TEST_F(PictureBoxTest, TextGoesInTheBoxFontAndForeColor) {
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setStyleStrategy(QFont::NoAntialias);
    box.setFont(font);
    box.SetForeColor(kRed);
    box.Cls();
    EXPECT_EQ(box.hDC()->Font(), font);
    const DeviceContext::PlacedText label[] = {{2, 2, QStringLiteral("27")}};
    box.hDC()->DrawTexts(label);
    int red = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QRgb p = box.Image().pixel(x, y);
            EXPECT_TRUE(p == kRed || p == kBack);
            red += p == kRed;
        }
    }
    EXPECT_GT(red, 10);
}

TEST(PictureBoxMouse, ReportsButtonsAndPicturePositions) {
    PictureBox box;
    box.resize(60, 40);  // a two-pixel border
    box.show();
    std::vector<std::tuple<char, Qt::MouseButtons, QPoint>> seen;
    QObject::connect(&box, &PictureBox::MouseDown,
                     [&](Qt::MouseButtons b, QPoint p) { seen.emplace_back('d', b, p); });
    QObject::connect(&box, &PictureBox::MouseMove,
                     [&](Qt::MouseButtons b, QPoint p) { seen.emplace_back('m', b, p); });
    QObject::connect(&box, &PictureBox::MouseUp,
                     [&](Qt::MouseButtons b, QPoint p) { seen.emplace_back('u', b, p); });
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(12, 7));
    // Built by hand to carry a held left button and a point outside the widget. The position is
    // not clamped: (-8, 20) less the border is (-10, 18).
    QMouseEvent drag(QEvent::MouseMove, QPointF(-8, 20), box.mapToGlobal(QPointF(-8, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &drag);
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(30, 9));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple('d', Qt::MouseButtons(Qt::LeftButton), QPoint(10, 5)));
    EXPECT_EQ(seen[1], std::make_tuple('m', Qt::MouseButtons(Qt::LeftButton), QPoint(-10, 18)));
    // In Qt a release event's buttons() no longer contains the released button, so the signal has
    // to take it from button().
    EXPECT_EQ(seen[2], std::make_tuple('u', Qt::MouseButtons(Qt::LeftButton), QPoint(28, 7)));
}

}  // namespace
