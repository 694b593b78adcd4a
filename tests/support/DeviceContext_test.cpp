/*
 * Draws into small in-memory images through DeviceContext and checks the resulting pixels. A
 * context works on the image it is given by pointer, so the tests select pen, font, colour or mix
 * mode first, draw, and then read the image itself. Expected pictures are either written out by
 * hand or made a second way: a larger image cut out, QPainter's own text, or one LineTo for each
 * x. Many cases lie partly or wholly outside the image, up to the limits of int, to pin down
 * clipping.
 */
#include "support/DeviceContext.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// Both carry full alpha because QImage::pixel reports RGB32 pixels as opaque, and comparisons are
// on all 32 bits. The three channels of kPen differ, so a swapped channel would show.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kPen = 0xFF123456;

// A new QImage has uninitialised pixels, so the fill is what makes comparisons repeatable. It
// stores the value raw: for a premultiplied format nothing is multiplied by alpha.
QImage Blank(int width, int height, QRgb colour = kBlack,
             QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Collects the coordinates whose colour matches exactly, alpha included. A set shows neither
// drawing order nor a pixel drawn twice; the Rectangle test uses inversion to catch the latter.
std::set<std::pair<int, int>> PixelsOf(const QImage& image, QRgb colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                out.insert({x, y});
        }
    }
    return out;
}

struct LineCase {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
}

class LineToTest : public ::testing::TestWithParam<LineCase> {};

// From (0, 0) to (4, 2) the exact heights at x = 1, 2, 3 are 0.5, 1 and 1.5, giving 1, 1 and 2.
// Drawn back from (4, 2), the halves fall to the other side, so a line and its reverse may cover
// different pixels.
TEST_P(LineToTest, DrawsBresenhamPixelsWithoutTheEndPoint) {
    const LineCase& c = GetParam();
    QImage image = Blank(8, 6);
    DeviceContext dc(&image);
    dc.SelectPen(kPen);
    dc.MoveTo(c.x1, c.y1);
    dc.LineTo(c.x2, c.y2);
    EXPECT_EQ(PixelsOf(image, kPen), c.pixels);
    // The position becomes the end point as given, even when it lies outside the image or no pixel
    // was drawn; the next LineTo starts there.
    EXPECT_EQ(dc.CurrentPosition(), QPoint(c.x2, c.y2));
}

// The rows from INT_MIN to INT_MAX span 2^32 - 1, more than an int holds, so differences need a
// wider type, and stepping through each point outside the image would take far too long.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineToTest,
    ::testing::Values(
        LineCase{1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}}},
        LineCase{4, 1, 1, 1, {{4, 1}, {3, 1}, {2, 1}}},
        LineCase{2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        LineCase{2, 5, 2, 2, {{2, 5}, {2, 4}, {2, 3}}},
        LineCase{0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        // Halves step away from the start.
        LineCase{0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        LineCase{4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        LineCase{0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}}, LineCase{3, 3, 3, 3, {}},
        // Clipped at the edges: only what lies inside.
        LineCase{-3, 2, 2, 2, {{0, 2}, {1, 2}}}, LineCase{6, 4, 10, 4, {{6, 4}, {7, 4}}},
        LineCase{-100, -100, 100, 100, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        LineCase{INT_MIN,
                 0,
                 INT_MAX,
                 0,
                 {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        LineCase{
            INT_MIN, INT_MIN, INT_MAX, INT_MAX, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        LineCase{3, INT_MAX, 3, INT_MIN, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}}));

// Clipping must not move a single pixel: a line drawn into a small image equals the same line
// drawn into a large one and cut out.
TEST(LineToClip, MatchesTheUnclippedLineCutOut) {
    // The fixed seed repeats the same lines on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-30, 40);
    // Shifted by 40, coordinates of -30 to 40 become 10 to 80, well inside the 120-pixel image, so
    // the large line is never clipped. The small image corresponds to its pixels 40 to 48.
    constexpr int kOffset = 40, kSmall = 9, kLarge = 120;
    for (int round = 0; round < 3000; ++round) {
        const int x1 = coordinate(random), y1 = coordinate(random);
        const int x2 = coordinate(random), y2 = coordinate(random);
        QImage small = Blank(kSmall, kSmall), large = Blank(kLarge, kLarge);
        DeviceContext smallDc(&small), largeDc(&large);
        smallDc.SelectPen(kPen);
        largeDc.SelectPen(kPen);
        smallDc.MoveTo(x1, y1);
        smallDc.LineTo(x2, y2);
        largeDc.MoveTo(x1 + kOffset, y1 + kOffset);
        largeDc.LineTo(x2 + kOffset, y2 + kOffset);
        ASSERT_EQ(small, large.copy(kOffset, kOffset, kSmall, kSmall))
            << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")";
    }
}

struct MixCase {
    int mode;
    QRgb expected;  // for pen 0x00F0CC and destination 0x0FAA33
};

void PrintTo(const MixCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

class MixModeTest : public ::testing::TestWithParam<MixCase> {};

// Each bit of the result depends on the same bit of pen and picture. For XorPen the channels give
// 00^0F = 0F, F0^AA = 5A and CC^33 = FF, hence 0x0F5AFF.
TEST_P(MixModeTest, MixesPenAndPicture) {
    constexpr QRgb kP = 0x00F0CC, kD = 0x0FAA33;
    QImage image = Blank(3, 1, kBlack | kD);
    DeviceContext dc(&image);
    dc.SelectPen(kBlack | kP);
    // SetROP2 returns the mode it replaces, which also shows that a new context starts with
    // CopyPen.
    EXPECT_EQ(dc.SetROP2(GetParam().mode), Rop2::CopyPen);
    EXPECT_EQ(dc.ROP2(), GetParam().mode);
    dc.MoveTo(0, 0);
    dc.LineTo(2, 0);
    EXPECT_EQ(image.pixel(0, 0), kBlack | GetParam().expected);
    EXPECT_EQ(image.pixel(1, 0), kBlack | GetParam().expected);
    // The end point of the line stays as it was in every mode.
    EXPECT_EQ(image.pixel(2, 0), kBlack | kD);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MixModeTest,
    ::testing::Values(MixCase{Rop2::Blackness, 0x000000}, MixCase{Rop2::NotMergePen, 0xF00500},
                      MixCase{Rop2::NotCopyPen, 0xFF0F33}, MixCase{Rop2::Invert, 0xF055CC},
                      MixCase{Rop2::XorPen, 0x0F5AFF}, MixCase{Rop2::MaskPen, 0x00A000},
                      MixCase{Rop2::Nop, 0x0FAA33}, MixCase{Rop2::CopyPen, 0x00F0CC},
                      MixCase{Rop2::MergePen, 0x0FFAFF}, MixCase{Rop2::Whiteness, 0xFFFFFF}));

// The returned 0 marks a refusal rather than a previous mode, and the mode in force is kept.
TEST(MixMode, UnknownModeIsRefused) {
    QImage image = Blank(1, 1);
    DeviceContext dc(&image);
    EXPECT_EQ(dc.SetROP2(0), 0);
    EXPECT_EQ(dc.SetROP2(17), 0);
    EXPECT_EQ(dc.ROP2(), Rop2::CopyPen);
}

// The first call is cut to x 0 to 2 and y 2 to 5, which is 12 pixels. Empty and reversed
// rectangles draw nothing; their corners are not swapped.
TEST(FillRect, FillsHalfOpenRectangleClippedAndIgnoresMixMode) {
    QImage image = Blank(8, 6);
    DeviceContext dc(&image);
    dc.SetROP2(Rop2::Invert);
    dc.FillRect(-5, 2, 3, 100, kPen);
    dc.FillRect(5, 1, 5, 4, kPen);  // empty
    dc.FillRect(7, 4, 6, 5, kPen);  // reversed
    std::set<std::pair<int, int>> expected;
    for (int y = 2; y < 6; ++y) {
        for (int x = 0; x < 3; ++x)
            expected.insert({x, y});
    }
    EXPECT_EQ(PixelsOf(image, kPen), expected);
    // The image has 8 * 6 = 48 pixels; the 36 outside the fill must still be black, so no inverted
    // or other colour slipped in.
    EXPECT_EQ(PixelsOf(image, kBlack).size(), 48u - expected.size());
}

// Under Invert a pixel touched twice turns black again and is missing from the count, so corners
// shared by two sides must be drawn once. The 4 by 3 outline has 2 * 4 + 2 * 1 = 10 pixels.
TEST(Rectangle, OutlineTouchesEachPixelOnceSoInvertingTwiceRestores) {
    struct Case {
        int left, top, right, bottom;
        bool filled;
        std::size_t pixels;
    };
    // Clipping must not create new edges. The outline from -2 to 20 lies wholly outside and gives
    // 0 pixels; from -2 to 3 only column 2 and row 2 are visible, 3 + 3 - 1 = 5 pixels.
    for (const Case& c :
         {Case{1, 1, 5, 4, false, 10}, Case{1, 1, 5, 4, true, 12}, Case{2, 2, 3, 5, false, 3},
          Case{0, 3, 6, 4, false, 6}, Case{4, 4, 5, 5, false, 1}, Case{-2, -2, 20, 20, false, 0},
          Case{-2, -2, 3, 3, false, 5}, Case{3, 3, 3, 5, false, 0}}) {
        QImage image = Blank(8, 6);
        DeviceContext dc(&image);
        dc.SetROP2(Rop2::Invert);
        dc.Rectangle(c.left, c.top, c.right, c.bottom, c.filled);
        EXPECT_EQ(PixelsOf(image, 0xFFFFFFFF).size(), c.pixels) << c.left << "," << c.top;
        dc.Rectangle(c.left, c.top, c.right, c.bottom, c.filled);
        EXPECT_EQ(image, Blank(8, 6));
    }
}

// With right 5 and bottom 4 excluded, the last column is 4 and the last row 3; the two inner
// pixels (2, 2) and (3, 2) stay black.
TEST(Rectangle, OutlineIsTheBorderOfTheHalfOpenRectangle) {
    QImage image = Blank(8, 6);
    DeviceContext dc(&image);
    dc.SelectPen(kPen);
    dc.Rectangle(1, 1, 5, 4, false);
    const std::set<std::pair<int, int>> expected{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                                 {4, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 3}};
    EXPECT_EQ(PixelsOf(image, kPen), expected);
}

struct BlitCase {
    std::uint32_t rop;
    QRgb expected;  // for source 0x00F0CC and destination 0x0FAA33; the pattern is white
};

void PrintTo(const BlitCase& c, std::ostream* os) {
    *os << "rop 0x" << std::hex << c.rop;
}

class BitBltRopTest : public ::testing::TestWithParam<BlitCase> {};

TEST_P(BitBltRopTest, CombinesWholePixelsAndKeepsAWindowOpaque) {
    // The raw source value has alpha 0x80 with a green above it. The colour must arrive bit for
    // bit, neither blended nor scaled by alpha, and the target must still read as opaque.
    QImage source = Blank(2, 2, 0x8000F0CC, QImage::Format_ARGB32_Premultiplied);
    QImage target = Blank(4, 4, kBlack | 0x0FAA33);
    DeviceContext from(&source), to(&target);
    to.BitBlt(1, 1, 2, 2, &from, 0, 0, GetParam().rop);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Only the 2 by 2 block at (1, 1) may change; the 12 pixels around it show any write
            // outside the rectangle.
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(target.pixel(x, y), kBlack | (inside ? GetParam().expected : 0x0FAA33))
                << x << "," << y;
        }
    }
}

// SRCERASE is source and not destination: 00&F0 = 00, F0&55 = 50, CC&CC = CC. With a white
// pattern, MERGECOPY equals the source and PATINVERT equals DSTINVERT.
INSTANTIATE_TEST_SUITE_P(
    Rops, BitBltRopTest,
    ::testing::Values(BlitCase{Rop::SRCCOPY, 0x00F0CC}, BlitCase{Rop::SRCPAINT, 0x0FFAFF},
                      BlitCase{Rop::SRCAND, 0x00A000}, BlitCase{Rop::SRCINVERT, 0x0F5AFF},
                      BlitCase{Rop::SRCERASE, 0x0050CC}, BlitCase{Rop::NOTSRCCOPY, 0xFF0F33},
                      BlitCase{Rop::NOTSRCERASE, 0xF00500}, BlitCase{Rop::MERGECOPY, 0x00F0CC},
                      BlitCase{Rop::MERGEPAINT, 0xFFAF33}, BlitCase{Rop::PATCOPY, 0xFFFFFF},
                      BlitCase{Rop::PATINVERT, 0xF055CC}, BlitCase{Rop::DSTINVERT, 0xF055CC},
                      BlitCase{Rop::BLACKNESS, 0x000000}, BlitCase{Rop::WHITENESS, 0xFFFFFF}));

TEST(BitBlt, CopiesOnlyWhatLiesInsideBothImages) {
    QImage source(5, 4, QImage::Format_ARGB32_Premultiplied);
    // Red holds x and green holds y, so each source pixel is unique and a shifted copy shows. Blue
    // 1 keeps pixel (0, 0) apart from the black target.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, 0xFF000000 | (x << 16) | (y << 8) | 1);
    }
    DeviceContext from(&source);
    struct Case {
        int left, top, width, height, srcLeft, srcTop;
    };
    for (const Case& c : {Case{0, 0, 5, 4, 0, 0}, Case{-2, -1, 5, 4, 0, 0}, Case{4, 3, 5, 4, 0, 0},
                          Case{1, 1, 9, 9, 2, 1}, Case{0, 0, 3, 3, -1, -2}, Case{2, 2, 0, 3, 0, 0},
                          Case{INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
                          Case{INT_MAX, 0, INT_MAX, 4, 0, 0}}) {
        QImage target = Blank(6, 5);
        DeviceContext to(&target);
        to.BitBlt(c.left, c.top, c.width, c.height, &from, c.srcLeft, c.srcTop, Rop::SRCCOPY);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                // The source pixel for each target pixel, in 64 bits because x - INT_MIN does not
                // fit an int. For left -2 and top -1, target (0, 0) reads source (2, 1).
                const std::int64_t sx = std::int64_t{x} - c.left + c.srcLeft;
                const std::int64_t sy = std::int64_t{y} - c.top + c.srcTop;
                // A pixel is copied only if it lies in the target rectangle and its source lies in
                // the source image. With source start (-1, -2), target (0, 0) stays black and (1,
                // 2) receives source (0, 0); the picture is not moved to fill the gap.
                const bool copied =
                    x >= c.left && std::int64_t{x} < std::int64_t{c.left} + c.width && y >= c.top &&
                    std::int64_t{y} < std::int64_t{c.top} + c.height && sx >= 0 && sx < 5 &&
                    sy >= 0 && sy < 4;
                const QRgb expected =
                    copied ? source.pixel(static_cast<int>(sx), static_cast<int>(sy)) : kBlack;
                EXPECT_EQ(target.pixel(x, y), expected)
                    << "case " << c.left << "," << c.top << " at " << x << "," << y;
            }
        }
    }
}

// Pixels 1 2 3 4 must become 1 1 2 3. Copying from left to right in place would read pixels
// already overwritten and give 1 1 1 1.
TEST(BitBlt, OverlappingMoveWithinOneImageReadsTheOldPicture) {
    QImage image = Blank(4, 1);
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 0, kBlack | static_cast<QRgb>(x + 1));
    DeviceContext dc(&image);
    dc.BitBlt(1, 0, 3, 1, &dc, 0, 0, Rop::SRCCOPY);
    EXPECT_EQ(image.pixel(0, 0), kBlack | 1u);
    EXPECT_EQ(image.pixel(1, 0), kBlack | 1u);
    EXPECT_EQ(image.pixel(2, 0), kBlack | 2u);
    EXPECT_EQ(image.pixel(3, 0), kBlack | 3u);
}

// SRCCOPY with a null source leaves the image alone instead of failing. DSTINVERT reads only the
// target, so it still runs, clipped to the image.
TEST(BitBlt, WithoutSourceOnlyOperationsThatReadNoneWork) {
    QImage image = Blank(3, 3, kBlack | 0x0FAA33);
    DeviceContext dc(&image);
    dc.BitBlt(0, 0, 3, 3, nullptr, 0, 0, Rop::SRCCOPY);
    EXPECT_EQ(image, Blank(3, 3, kBlack | 0x0FAA33));
    dc.BitBlt(1, 1, 5, 5, nullptr, 0, 0, Rop::DSTINVERT);
    EXPECT_EQ(image.pixel(0, 0), kBlack | 0x0FAA33);
    EXPECT_EQ(image.pixel(2, 2), kBlack | 0xF055CC);
}

TEST(FromColorRef, SwapsRedAndBlue) {
    EXPECT_EQ(FromColorRef(0x809080), qRgb(128, 144, 128));
    EXPECT_EQ(FromColorRef(0xFFFF00), qRgb(0, 255, 255));
    EXPECT_EQ(FromColorRef(0x0000FF), qRgb(255, 0, 0));
    // The top byte of the input is dropped; the result is opaque either way.
    EXPECT_EQ(FromColorRef(0xFFFFFF00), qRgb(0, 255, 255));
}

TEST(DrawTexts, WritesEachLineBelowThePreviousInTheTextColour) {
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    // Without antialiasing each glyph pixel is exactly the text colour, which the count of 60 * 60
    // = 3600 below relies on.
    font.setStyleStrategy(QFont::NoAntialias);
    QImage image = Blank(60, 60);
    DeviceContext dc(&image);
    dc.SelectFont(font);
    EXPECT_EQ(dc.SetTextColor(0xFFFF0000), kBlack);
    const DeviceContext::PlacedText label[] = {{10, 5, QStringLiteral("27\r\n03")}};
    dc.DrawTexts(label);
    // The second line starts one line spacing below the first, so y = 5 + spacing separates them.
    // Both halves must hold pixels, which fails if the CR LF does not break the line.
    const int spacing = QFontMetrics(font).lineSpacing();
    const auto red = PixelsOf(image, 0xFFFF0000);
    EXPECT_EQ(red.size() + PixelsOf(image, kBlack).size(), 3600u);  // nothing but text colour
    int first = 0, second = 0;
    for (const auto& [x, y] : red) {
        EXPECT_GE(x, 10);
        EXPECT_GE(y, 5);
        EXPECT_LT(y, 5 + 2 * spacing);
        (y < 5 + spacing ? first : second)++;
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
}

// A picture that is not one colour, so that blending and mixing show.
QImage Stripes(int width, int height) {
    // The image needs no fill, as the loops write each pixel.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) * 3 % 256));
    }
    return image;
}

// The painter's own left- and top-aligned unclipped text, which the cached layouts must equal.
TEST(DrawTexts, EqualsThePainterDrawingEachTextWhateverTheFont) {
    // The set covers a repeated text, both kinds of line break, an empty line in the middle and
    // letters outside ASCII.
    const QString texts[] = {QStringLiteral("00"),         QStringLiteral("23"),
                             QStringLiteral("7"),          QStringLiteral("27\r\n03"),
                             QStringLiteral("a\nbc\n\nd"), QStringLiteral("Со временем"),
                             QStringLiteral("00")};
    QFont plain(QStringLiteral("DejaVu Sans"), 9);
    QFont bold(QStringLiteral("DejaVu Serif"), 14, QFont::Bold);
    QFont sharp = plain;
    sharp.setStyleStrategy(QFont::NoAntialias);
    // The plain font comes again after the others, and sharp differs from it only in its style
    // strategy, so layouts kept for one font and used for another would show.
    for (const QFont& font : {plain, bold, sharp, plain}) {
        QImage expected = Stripes(200, 120), actual = expected, oneByOne = expected;
        std::vector<DeviceContext::PlacedText> placed;
        {
            // The inner block ends the painter before the image is copied below; a QPainter must
            // not be active on an image that others go on to use.
            QPainter painter(&expected);
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(0xFFFF2040));
            int i = 0;
            for (const QString& text : texts) {
                // The first text starts at x = -5 and the last at -5 + 31 * 6 = 181, so both side
                // edges cut through text.
                const int left = -5 + 31 * i, top = 3 + 17 * (i % 3);
                QString lines = text;
                lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                painter.drawText(QRect(left, top, 1 << 16, 1 << 16),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, lines);
                placed.push_back({left, top, text});
                ++i;
            }
        }
        DeviceContext dc(&actual), single(&oneByOne);
        for (DeviceContext* context : {&dc, &single}) {
            context->SelectFont(font);
            context->SetTextColor(0xFFFF2040);
        }
        dc.DrawTexts(placed);
        dc.DrawTexts(placed);  // again, from the cache: text over text blends the same way
        for (int round = 0; round < 2; ++round) {
            for (const auto& p : placed)
                single.DrawTexts(std::span(&p, 1));
        }
        // Starts from the picture that already has one pass and adds another. Antialiased edges
        // grow stronger when drawn over themselves, so the reference needs two passes, as the
        // contexts made.
        QImage twice = expected;
        {
            QPainter painter(&twice);
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(0xFFFF2040));
            for (const auto& p : placed) {
                QString lines = p.text;
                lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                painter.drawText(QRect(p.left, p.top, 1 << 16, 1 << 16),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, lines);
            }
        }
        // Guards against an empty comparison: if no text were drawn at all, the images would agree
        // too.
        EXPECT_NE(twice, Stripes(200, 120));
        EXPECT_EQ(actual, twice) << font.toString().toStdString();
        EXPECT_EQ(oneByOne, twice) << font.toString().toStdString();
    }
}

struct VerticalCase {
    std::vector<int> xs;
    int top;
    int bottom;
    int drawMode;
};

class VerticalLinesTest : public ::testing::TestWithParam<VerticalCase> {};

// VerticalLines must act as MoveTo and LineTo for each x in turn: bottom is excluded, and a
// repeated x is drawn again, which under XorPen restores the picture.
TEST_P(VerticalLinesTest, EqualsOneLineToForEachX) {
    const VerticalCase& c = GetParam();
    QImage expected = Stripes(40, 30), actual = expected;
    DeviceContext plain(&expected), fast(&actual);
    for (DeviceContext* dc : {&plain, &fast}) {
        dc->SelectPen(kPen);
        dc->SetROP2(c.drawMode);
    }
    for (int x : c.xs) {
        plain.MoveTo(x, c.top);
        plain.LineTo(x, c.bottom);
    }
    fast.VerticalLines(c.xs, c.top, c.bottom);
    EXPECT_EQ(actual, expected);
    // The position ends at the last x and bottom, even if that x is outside the image; with no xs
    // it does not move.
    EXPECT_EQ(fast.CurrentPosition(), plain.CurrentPosition());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VerticalLinesTest,
    ::testing::Values(VerticalCase{{0, 5, 10, 39}, 0, 30, Rop2::CopyPen},
                      VerticalCase{{-3, 2, 2, 40, 17, INT_MAX}, -10, 100, Rop2::CopyPen},
                      VerticalCase{{1, 4, 4, 8}, 25, 3, Rop2::XorPen},  // upwards; twice undoes
                      VerticalCase{{3, 6}, 5, 5, Rop2::CopyPen},        // no length, no pixel
                      VerticalCase{{0, 39, 20}, 29, -8, Rop2::Invert},
                      VerticalCase{{}, 0, 30, Rop2::CopyPen}));

// The left 8 columns are opaque green and the rest transparent. Drawn at (2, 3), green covers x 2
// to 9 and y 3 to 18; the other points checked must keep the blue background.
TEST(DrawIcon, BlendsTheIconThroughItsMask) {
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, 0xFF00FF00);
    }
    const QIcon icon(QPixmap::fromImage(picture));
    QImage image = Blank(20, 20, 0xFF0000FF, QImage::Format_ARGB32_Premultiplied);
    DeviceContext dc(&image);
    dc.DrawIcon(2, 3, icon, 16, 16);
    EXPECT_EQ(image.pixel(2, 3), 0xFF00FF00);
    EXPECT_EQ(image.pixel(9, 18), 0xFF00FF00);
    EXPECT_EQ(image.pixel(10, 3), 0xFF0000FF);  // transparent half of the icon
    EXPECT_EQ(image.pixel(1, 3), 0xFF0000FF);
    EXPECT_EQ(image.pixel(2, 19), 0xFF0000FF);
}

// A null QImage has no pixel memory, so each operation must stop before touching any. The blit
// gets a valid source, leaving the target as the only empty side.
TEST(EmptyImage, EveryOperationDoesNothing) {
    QImage image;
    DeviceContext dc(&image);
    QImage other = Blank(2, 2);
    DeviceContext source(&other);
    dc.MoveTo(-5, -5);
    dc.LineTo(5, 5);
    dc.FillRect(0, 0, 5, 5, kPen);
    dc.Rectangle(0, 0, 5, 5, true);
    dc.BitBlt(0, 0, 2, 2, &source, 0, 0, Rop::SRCCOPY);
    const DeviceContext::PlacedText x[] = {{0, 0, QStringLiteral("x")}};
    dc.DrawTexts(x);
    dc.DrawIcon(0, 0, QIcon(QPixmap(4, 4)), 4, 4);
    EXPECT_TRUE(image.isNull());
}

}  // namespace
