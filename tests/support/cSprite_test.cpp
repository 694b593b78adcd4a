/*
 * Checks an off-screen 32-bit picture against pixel values worked out by hand. A typical test
 * creates a sprite, fills it through its hDc() context, runs one operation, then reads the result
 * from the sprite's own bitmap or from a small window image it was painted on. Pixels of the
 * sprite are stored premultiplied, so they are compared as raw 32-bit values. A sprite has to hold
 * a bitmap before it can be filled, because hDc() and hDib() are null until Create() succeeds and
 * again after ClearUp().
 */
#include "support/cSprite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>

#include <QPixmap>

namespace {

// Doubles as the opaque alpha mask that Colour() and the inverted-pixel check OR in.
constexpr QRgb kBlack = 0xFF000000;

// A distinct opaque colour for each pixel of a small picture.
QRgb Colour(int x, int y) {
    // Pixel (2, 1) gives 0xFF211155: red 2·16+1 = 0x21, green 1·16+1 = 0x11. Colours are distinct
    // only while x and y stay below 16; at 16 the sum is 257 and the low byte repeats that of 0.
    return kBlack | static_cast<QRgb>((x * 16 + 1) << 16 | (y * 16 + 1) << 8 | 0x55);
}

// Needs a held bitmap. Width() and Height() keep their values after ClearUp() or a failed
// Create(), so with a positive size the loops would run and use a null hDc().
void Paint(cSprite& sprite) {
    for (int y = 0; y < sprite.Height(); ++y) {
        // The right and bottom edges of FillRect are exclusive, so x + 1 and y + 1 make a
        // rectangle of exactly one pixel.
        for (int x = 0; x < sprite.Width(); ++x)
            sprite.hDc()->FillRect(x, y, x + 1, y + 1, Colour(x, y));
    }
}

// A window surface: RGB32, as a picture box holds it.
struct Surface {
    Surface(int width, int height, QRgb colour = 0xFF102030)
        : image(width, height, QImage::Format_RGB32), dc(&image) {
        image.fill(colour);
    }
    // Must stay declared before dc: members are built in declaration order, and dc is constructed
    // with the address of image.
    QImage image;
    DeviceContext dc;
};

// The raw 32-bit value of a pixel, alpha and premultiplied colour as stored.
std::uint32_t Raw(const QImage& image, int x, int y) {
    // QImage::pixel() would undo the premultiplication and lose the stored value, so the scan line
    // is read directly. There is no bounds check; x and y must lie inside the image.
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
}

// Compares alpha as well as colour, so opaque black does not count as zero. The sprite must hold a
// bitmap, since hDib() is dereferenced at once.
bool AllZero(const cSprite& sprite) {
    for (int y = 0; y < sprite.hDib()->height(); ++y) {
        for (int x = 0; x < sprite.hDib()->width(); ++x) {
            if (Raw(*sprite.hDib(), x, y) != 0)
                return false;
        }
    }
    return true;
}

TEST(cSpriteCreate, MakesAZeroedBitmapOfTheSize) {
    cSprite sprite;
    EXPECT_EQ(sprite.Width(), 0);
    EXPECT_EQ(sprite.Height(), 0);
    EXPECT_EQ(sprite.hDc(), nullptr);
    ASSERT_TRUE(sprite.Create(300, 200));
    EXPECT_EQ(sprite.Width(), 300);
    EXPECT_EQ(sprite.Height(), 200);
    // 300 pixels of 4 bytes make 1200 bytes a row, and 200 such rows give the 240000 of
    // biSizeImage.
    EXPECT_EQ(sprite.BytesPerScanLine(), 1200);
    const BitmapInfoHeader& h = sprite.Header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 300);
    EXPECT_EQ(h.biHeight, 200);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 240000u);
    // An ASSERT ends the test here if the context is null, which keeps the next lines from
    // dereferencing it.
    ASSERT_NE(sprite.hDc(), nullptr);
    EXPECT_EQ(sprite.hDc()->Width(), 300);
    EXPECT_EQ(sprite.hDc()->Height(), 200);
    ASSERT_NE(sprite.hDib(), nullptr);
    EXPECT_EQ(sprite.hDib()->bytesPerLine(), 1200);
    EXPECT_EQ(sprite.DIBSectionBitsPtr(), sprite.hDib()->constBits());
    EXPECT_TRUE(AllZero(sprite));
    // Blank is black on a window, and a window stays opaque.
    Surface window(2, 2);
    // A negative width or height stands for the sprite's own size, here 300 × 200, so the copy is
    // also clipped to the 2 × 2 window.
    sprite.PaintPicture(&window.dc, 0, 0, -1, -1, 0, 0, Rop::SRCCOPY);
    EXPECT_EQ(Raw(window.image, 1, 1), 0xFF000000u);
}

TEST(cSpriteCreate, NewBitmapReplacesTheOldOneAndStartsBlankAgain) {
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(4, 3));
    sprite.hDc()->FillRect(0, 0, 4, 3, 0xFFFFFFFF);
    // 6 × 2 has as many pixels as 4 × 3, so memory taken over from the old bitmap without zeroing
    // would show up as white.
    ASSERT_TRUE(sprite.Create(6, 2));
    EXPECT_EQ(sprite.hDc()->Width(), 6);
    EXPECT_EQ(sprite.hDc()->Height(), 2);
    EXPECT_EQ(sprite.hDib()->size(), QSize(6, 2));
    EXPECT_TRUE(AllZero(sprite));
}

class cSpriteBadSize : public ::testing::TestWithParam<std::pair<std::int32_t, std::int32_t>> {};

TEST_P(cSpriteBadSize, FailsLeavingTheInstanceEmptyWithTheRequestedSize) {
    const auto [width, height] = GetParam();
    cSprite sprite;
    // Starts from a good bitmap, so the failing Create() also has to drop what was held before.
    ASSERT_TRUE(sprite.Create(5, 5));
    EXPECT_FALSE(sprite.Create(width, height));
    EXPECT_EQ(sprite.hDc(), nullptr);
    EXPECT_EQ(sprite.hDib(), nullptr);
    EXPECT_EQ(sprite.DIBSectionBitsPtr(), nullptr);
    // The size is that of the failed request, so a nonzero Width() does not mean there is a
    // bitmap; hDc() or hDib() tells that.
    EXPECT_EQ(sprite.Width(), width);
    EXPECT_EQ(sprite.Height(), height);
    // Nothing of an empty sprite reaches a window.
    Surface window(4, 4);
    // A QImage copy shares its pixels until one side is written through a call that detaches. The
    // snapshot therefore holds the old picture only as long as painting goes through such calls.
    const QImage before = window.image;
    sprite.PaintPicture(&window.dc, 0, 0, -1, -1, 0, 0, Rop::SRCCOPY);
    EXPECT_EQ(window.image, before);
}

// Two negative sides have a positive product (−300 · −200 = 60000), so each side has to be checked
// by itself. 23171 is the smallest square whose bytes pass INT_MAX: 23171² · 4 = 2147580964, while
// 23170² · 4 = 2147395600 still fits. 65536² is 2³², which wraps to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Sizes, cSpriteBadSize,
                         ::testing::Values(std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 5},
                                           std::pair{5, -1}, std::pair{-300, -200},
                                           std::pair{23171, 23171}, std::pair{1 << 16, 1 << 16},
                                           std::pair{INT_MAX, INT_MAX}, std::pair{INT_MIN, 1}));

// Covers ClearUp() before the first Create(), twice in a row, and followed by destruction, where a
// second release of the same bitmap would do harm.
TEST(cSpriteClearUp, IsHarmlessAnyTimeAndKeepsTheSize) {
    cSprite never;
    never.ClearUp();
    never.ClearUp();
    EXPECT_EQ(never.hDc(), nullptr);

    auto sprite = std::make_unique<cSprite>();
    ASSERT_TRUE(sprite->Create(7, 3));
    sprite->ClearUp();
    sprite->ClearUp();
    EXPECT_EQ(sprite->hDc(), nullptr);
    EXPECT_EQ(sprite->hDib(), nullptr);
    EXPECT_EQ(sprite->Width(), 7);
    EXPECT_EQ(sprite->Height(), 3);
    // Still 7 · 4 bytes: the row length follows the kept width and not the presence of a bitmap.
    EXPECT_EQ(sprite->BytesPerScanLine(), 28);
    sprite.reset();  // teardown after ClearUp
    auto held = std::make_unique<cSprite>();
    ASSERT_TRUE(held->Create(2, 2));
    held.reset();  // teardown of a held bitmap
}

struct PaintCase {
    int left, top, width, height, srcLeft, srcTop;
};

// GoogleTest finds this overload by argument type and uses it to name the failing case in readable
// form instead of dumping bytes.
void PrintTo(const PaintCase& c, std::ostream* os) {
    *os << "at (" << c.left << ", " << c.top << ") size " << c.width << " x " << c.height
        << " from (" << c.srcLeft << ", " << c.srcTop << ")";
}

class cSpritePaintPicture : public ::testing::TestWithParam<PaintCase> {};

// A 4 × 3 picture onto a 7 × 5 window: what lands inside both is copied, the rest stays.
TEST_P(cSpritePaintPicture, CopiesTheBlockClippedToBothPictures) {
    const PaintCase& c = GetParam();
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(4, 3));
    Paint(sprite);
    Surface window(7, 5);
    sprite.PaintPicture(&window.dc, c.left, c.top, c.width, c.height, c.srcLeft, c.srcTop,
                        Rop::SRCCOPY);
    // Mirrors the rule that a negative size means the whole sprite. Zero is not negative and stays
    // an empty block.
    const int width = c.width < 0 ? 4 : c.width, height = c.height < 0 ? 3 : c.height;
    int copied = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Maps each window pixel back to the sprite pixel that should land there. With the
            // block at (1, 1) taken from (1, 1), window pixel (2, 1) comes from sprite pixel (2,
            // 1).
            const int sx = x - c.left + c.srcLeft, sy = y - c.top + c.srcTop;
            // A pixel is copied only if it lies in the target block and its source lies in the 4 ×
            // 3 sprite. For the case at (2, 2) from (−1, −1), window pixel (2, 2) maps to (−1, −1)
            // and stays untouched; the first copied one is (3, 3).
            const bool inside = x >= c.left && x < c.left + width && y >= c.top &&
                                y < c.top + height && sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
            copied += inside;
            EXPECT_EQ(window.image.pixel(x, y), inside ? Colour(sx, sy) : 0xFF102030)
                << x << "," << y;
        }
    }
    // Guards the expectation itself: for the plain whole copy it must have counted all 4 · 3
    // pixels, so a mistake in inside cannot let the loop pass with nothing copied.
    if (c.left == 0 && c.top == 0 && c.width < 0 && c.srcLeft == 0) {
        EXPECT_EQ(copied, 12);
    }
}

// The cases cover blocks cut at the right and bottom (at (5, 4) just 2 × 1 pixels remain), cut at
// the left and top, larger than the sprite, reaching outside the source, and zero wide.
INSTANTIATE_TEST_SUITE_P(
    Offsets, cSpritePaintPicture,
    ::testing::Values(PaintCase{0, 0, -1, -1, 0, 0}, PaintCase{3, 2, -1, -1, 0, 0},
                      PaintCase{5, 4, -1, -1, 0, 0}, PaintCase{-2, -1, -1, -1, 0, 0},
                      PaintCase{1, 1, 2, 2, 1, 1}, PaintCase{0, 0, 10, 10, 0, 0},
                      PaintCase{0, 0, -1, 2, 2, 0}, PaintCase{2, 2, -1, -1, -1, -1},
                      PaintCase{0, 0, 0, 3, 0, 0}));

TEST(cSpritePaintPicture, RasterOperationAppliesAndInvertTwiceRestores) {
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(4, 3));
    Paint(sprite);
    Surface window(5, 5);
    const QImage before = window.image;
    sprite.PaintPicture(&window.dc, 1, 1, -1, -1, 0, 0, Rop::SRCINVERT);
    // Colour(0, 0) is 0xFF010155, and XOR with 0xFF102030 leaves 0x00112165. The alpha bytes
    // cancel out, so the opaque alpha a window must show is put back: 0xFF112165.
    EXPECT_EQ(window.image.pixel(1, 1), kBlack | ((Colour(0, 0) ^ 0xFF102030) & 0xFFFFFF));
    sprite.PaintPicture(&window.dc, 1, 1, -1, -1, 0, 0, Rop::SRCINVERT);
    // XOR with the same pixels a second time cancels the first, so the whole window must match,
    // not only the painted block.
    EXPECT_EQ(window.image, before);
    sprite.PaintPicture(nullptr);  // no target: nothing happens
}

// The switch survives Create() and is reset by ClearUp(), and it must not change what is painted.
TEST(cSpriteUseDrawDib, KeptAcrossCreateDroppedByClearUpSamePainting) {
    cSprite sprite;
    EXPECT_FALSE(sprite.UseDrawDib());
    sprite.SetUseDrawDib(true);
    ASSERT_TRUE(sprite.Create(4, 3));
    EXPECT_TRUE(sprite.UseDrawDib());
    Paint(sprite);
    Surface on(6, 6), off(6, 6);
    // SRCPAINT ORs the sprite into the target, so the result depends on what was there. Both
    // windows therefore start from the same fill and differ only in the switch.
    sprite.PaintPicture(&on.dc, 1, 2, -1, -1, 1, 0, Rop::SRCPAINT);
    sprite.SetUseDrawDib(false);
    sprite.PaintPicture(&off.dc, 1, 2, -1, -1, 1, 0, Rop::SRCPAINT);
    EXPECT_EQ(on.image, off.image);
    sprite.SetUseDrawDib(true);
    sprite.ClearUp();
    EXPECT_FALSE(sprite.UseDrawDib());
}

TEST(cSpriteFillAlpha, SetsAlphaAndScalesColoursToTheNearest) {
    cSprite sprite;
    EXPECT_FALSE(sprite.FillAlpha(128));
    ASSERT_TRUE(sprite.Create(2, 1));
    sprite.hDc()->FillRect(0, 0, 1, 1, qRgb(200, 100, 50));
    sprite.hDc()->FillRect(1, 0, 2, 1, qRgb(255, 1, 128));
    // 0 and 255 are the ends of the range, so these two calls sit just outside it and must be
    // refused.
    EXPECT_FALSE(sprite.FillAlpha(256));
    EXPECT_FALSE(sprite.FillAlpha(-1));
    ASSERT_TRUE(sprite.FillAlpha(128));
    // 200·128/255 = 100.4, 100·128/255 = 50.2, 50·128/255 = 25.1, 1·128/255 = 0.502
    EXPECT_EQ(Raw(*sprite.hDib(), 0, 0), 0x80643219u);
    // 255 becomes 128 (0x80), 1 becomes 0.502 and rounds up to 1, and 128 becomes 64.25, hence
    // 0x40. Cutting off the fraction would turn the green into 0.
    EXPECT_EQ(Raw(*sprite.hDib(), 1, 0), 0x80800140u);
    // With alpha 0 the premultiplied colours scale to 0 too, so the whole pixel is 0.
    ASSERT_TRUE(sprite.FillAlpha(0));
    EXPECT_EQ(Raw(*sprite.hDib(), 0, 0), 0u);
}

// One blend of a white 1 × 1 sprite over a grey, black or white window. White and grey have equal
// channels, so one expected number serves red, green and blue.
struct BlendCase {
    int constantAlpha;
    int ownAlpha;  // FillAlpha on the white sprite
    QRgb under;
    int expected;  // each colour channel
};

void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << "constant " << c.constantAlpha << " own " << c.ownAlpha << " over 0x" << std::hex
        << c.under;
}

class cSpriteAlphaPaintPicture : public ::testing::TestWithParam<BlendCase> {};

TEST_P(cSpriteAlphaPaintPicture, BlendsByOwnAndConstantAlpha) {
    const BlendCase& c = GetParam();
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(1, 1));
    sprite.hDc()->FillRect(0, 0, 1, 1, 0xFFFFFFFF);
    ASSERT_TRUE(sprite.FillAlpha(c.ownAlpha));
    // Three pixels wide with the target in the middle, so that painting beyond the block on either
    // side is noticed.
    Surface window(3, 1, c.under);
    ASSERT_TRUE(sprite.AlphaPaintPicture(&window.dc, 1, 0, 1, 1, 0, 0, 1, 1, c.constantAlpha))
        << sprite.LastErrorText().toStdString();
    const QRgb p = window.image.pixel(1, 0);
    // Constant 51 is k = 0.2; with own alpha 128 over grey 200 the sum is 128·0.2 + 200·(1 −
    // 0.502·0.2) = 205.5. The tolerance of 1 allows for rounding at different steps.
    EXPECT_NEAR(qRed(p), c.expected, 1);
    EXPECT_NEAR(qGreen(p), c.expected, 1);
    EXPECT_NEAR(qBlue(p), c.expected, 1);
    EXPECT_EQ(qAlpha(p), 255);
    EXPECT_EQ(window.image.pixel(0, 0), c.under);
    EXPECT_EQ(window.image.pixel(2, 0), c.under);
}

// dst = src·k + dst·(1 − own·k), k = constant / 255, src premultiplied.
INSTANTIATE_TEST_SUITE_P(
    Values, cSpriteAlphaPaintPicture,
    ::testing::Values(BlendCase{255, 255, 0xFF000000, 255}, BlendCase{0, 255, 0xFF646464, 100},
                      BlendCase{128, 255, 0xFF000000, 128}, BlendCase{128, 255, 0xFFC8C8C8, 228},
                      BlendCase{255, 128, 0xFF000000, 128}, BlendCase{255, 128, 0xFFFFFFFF, 255},
                      BlendCase{255, 0, 0xFF646464, 100}, BlendCase{51, 128, 0xFFC8C8C8, 205}));

// Two pixels stretched to 4 × 2 become two solid columns each: red at x = 1 and 2, blue at 3 and
// 4. The exact colours at the border rule out any mixing between neighbours.
TEST(cSpriteAlphaPaintPicture, StretchesTheSourceToTheTarget) {
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(2, 1));
    sprite.hDc()->FillRect(0, 0, 1, 1, 0xFFFF0000);
    sprite.hDc()->FillRect(1, 0, 2, 1, 0xFF0000FF);
    Surface window(6, 3);
    ASSERT_TRUE(sprite.AlphaPaintPicture(&window.dc, 1, 1, 4, 2, 0, 0, 2, 1, 255));
    for (int x = 1; x < 5; ++x) {
        EXPECT_EQ(window.image.pixel(x, 1), x < 3 ? 0xFFFF0000 : 0xFF0000FF) << x;
        EXPECT_EQ(window.image.pixel(x, 2), x < 3 ? 0xFFFF0000 : 0xFF0000FF) << x;
    }
    EXPECT_EQ(window.image.pixel(0, 1), 0xFF102030);
    EXPECT_EQ(window.image.pixel(5, 1), 0xFF102030);
    EXPECT_EQ(window.image.pixel(1, 0), 0xFF102030);
}

// Each case breaks one rule: no target, a negative size, a source block outside the sprite, or an
// alpha outside 0 to 255. A refusal has to leave a reason in LastErrorText() and the window as it
// was.
TEST(cSpriteAlphaPaintPicture, RefusesBadArgumentsWithAReason) {
    cSprite empty;
    Surface window(4, 4);
    const QImage before = window.image;
    EXPECT_FALSE(empty.AlphaPaintPicture(&window.dc, 0, 0, 1, 1, 0, 0, 1, 1, 255));
    EXPECT_FALSE(empty.LastErrorText().isEmpty());

    cSprite sprite;
    ASSERT_TRUE(sprite.Create(3, 3));
    sprite.hDc()->FillRect(0, 0, 3, 3, 0xFFFFFFFF);
    // The target position is left out because the call below passes 0, 0 each time.
    struct Case {
        DeviceContext* dc;
        int dw, dh, sl, st, sw, sh, alpha;
    };
    // The case 2, 0, 2, 1 asks for source columns 2 and 3 of a sprite whose last column is 2: the
    // source is refused, not clipped as in PaintPicture().
    for (const Case& c :
         {Case{nullptr, 1, 1, 0, 0, 1, 1, 255}, Case{&window.dc, -1, 1, 0, 0, 1, 1, 255},
          Case{&window.dc, 1, 1, 0, 0, 1, -1, 255}, Case{&window.dc, 1, 1, 2, 0, 2, 1, 255},
          Case{&window.dc, 1, 1, 0, -1, 1, 1, 255}, Case{&window.dc, 1, 1, 0, 0, 1, 1, 256},
          Case{&window.dc, 1, 1, 0, 0, 1, 1, -1}}) {
        EXPECT_FALSE(
            sprite.AlphaPaintPicture(c.dc, 0, 0, c.dw, c.dh, c.sl, c.st, c.sw, c.sh, c.alpha));
        EXPECT_FALSE(sprite.LastErrorText().isEmpty());
    }
    EXPECT_EQ(window.image, before);
    // A good call after the failures must also clear the old reason, so the text describes the
    // latest call.
    EXPECT_TRUE(sprite.AlphaPaintPicture(&window.dc, 0, 0, 3, 3, 0, 0, 3, 3, 255));
    EXPECT_TRUE(sprite.LastErrorText().isEmpty());
}

TEST(cSpriteGetDibMassive, IndexesBytesBottomUpWithoutACopy) {
    cSprite sprite;
    EXPECT_TRUE(sprite.Get_dib_Massive().IsEmpty());
    ASSERT_TRUE(sprite.Create(3, 2));
    sprite.hDc()->FillRect(0, 1, 1, 2, qRgb(0x30, 0x20, 0x10));  // bottom-left pixel
    // At() takes a byte offset within the row first and the row second, with row 0 at the bottom
    // of the picture.
    const DibArray dib = sprite.Get_dib_Massive();
    ASSERT_FALSE(dib.IsEmpty());
    EXPECT_EQ(dib.BytesPerRow(), 12);
    EXPECT_EQ(dib.Rows(), 2);
    EXPECT_EQ(dib.At(0, 0), 0x10);  // blue
    EXPECT_EQ(dib.At(1, 0), 0x20);  // green
    EXPECT_EQ(dib.At(2, 0), 0x30);  // red
    EXPECT_EQ(dib.At(3, 0), 0xFF);  // alpha
    EXPECT_EQ(dib.At(0, 1), 0);
    // The pixel at x = 2 starts at byte 2 · 4 = 8, and red is the third of its four bytes. Row 1
    // is the top row of this two-row picture.
    dib.At(8 + 2, 1) = 0x7F;  // red of the top-right pixel
    dib.At(8 + 3, 1) = 0xFF;
    // The bytes written through the array show up in the bitmap, which proves that both use the
    // same memory.
    EXPECT_EQ(Raw(*sprite.hDib(), 2, 0), 0xFF7F0000u);
}

TEST(cSpriteRandomiseBits, ColoursNeverExceedAlphaAndGreyIsGrey) {
    for (bool grey : {false, true}) {
        cSprite sprite, again;
        ASSERT_TRUE(sprite.Create(40, 30));
        ASSERT_TRUE(again.Create(40, 30));
        sprite.RandomiseBits(grey);
        int distinct = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const std::uint32_t p = Raw(*sprite.hDib(), x, y);
                const std::uint32_t a = p >> 24, r = p >> 16 & 0xFF, g = p >> 8 & 0xFF,
                                    b = p & 0xFF;
                // In premultiplied storage no colour may exceed its alpha, so random bits cannot
                // simply be written as they come.
                EXPECT_LE(r, a);
                EXPECT_LE(g, a);
                EXPECT_LE(b, a);
                if (grey) {
                    EXPECT_EQ(r, g);
                    EXPECT_EQ(g, b);
                }
                // Counts the pixels that differ from the one at (0, 0), not the number of
                // different values. Of 1200 pixels more than 1000 must differ.
                distinct += p != Raw(*sprite.hDib(), 0, 0);
            }
        }
        EXPECT_GT(distinct, 1000);
        again.RandomiseBits(grey);  // other bits each time
        // Both sprites have the same size, so a difference can only come from their pixels.
        EXPECT_NE(*sprite.hDib(), *again.hDib());
    }
}

TEST(cSpriteResample, InterpolatesBilinearlyBetweenPixelCentres) {
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(2, 1));
    sprite.hDc()->FillRect(0, 0, 1, 1, 0xFF000000);
    sprite.hDc()->FillRect(1, 0, 2, 1, 0xFFFFFFFF);
    // Centres of the 4 new pixels fall at −0.25, 0.25, 0.75, 1.25 of the old ones.
    const auto wide = sprite.Resample(1, 4);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->Width(), 4);
    EXPECT_EQ(wide->Height(), 1);
    // At 0.25 the value is 0.25 · 255 = 63.75, so 64, and at 0.75 it is 191.25, so 191. The outer
    // centres fall beyond the old ones and take the edge pixel's value.
    const int expected[] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Raw(*wide->hDib(), x, 0), 0xFF000000u | expected[x] * 0x010101u);

    cSprite square;
    ASSERT_TRUE(square.Create(2, 2));
    square.hDc()->FillRect(0, 0, 1, 1, qRgb(0, 0, 0));
    square.hDc()->FillRect(1, 0, 2, 1, qRgb(100, 0, 0));
    square.hDc()->FillRect(0, 1, 1, 2, qRgb(200, 0, 0));
    square.hDc()->FillRect(1, 1, 2, 2, qRgb(61, 0, 0));
    const auto one = square.Resample(1, 1);
    ASSERT_NE(one, nullptr);
    // The single new centre lies at (0.5, 0.5), in the middle of all four pixels: 361 / 4 = 90.25
    // gives 90.
    EXPECT_EQ(Raw(*one->hDib(), 0, 0), 0xFF000000u | 90u << 16);  // mean of 0, 100, 200, 61
    const auto tall = square.Resample(3, 2);
    ASSERT_NE(tall, nullptr);
    // Rows at −1/6, 1/2, 7/6: the middle row is halfway between the two.
    EXPECT_EQ(Raw(*tall->hDib(), 0, 0), 0xFF000000u);
    EXPECT_EQ(Raw(*tall->hDib(), 0, 1), 0xFF000000u | 100u << 16);
    EXPECT_EQ(Raw(*tall->hDib(), 1, 1), 0xFF000000u | 80u << 16);  // (100 + 61) / 2 = 80.5, to even
    // The row at 7/6 lies past the last old centre and is held at the bottom row instead of being
    // extrapolated.
    EXPECT_EQ(Raw(*tall->hDib(), 1, 2), 0xFF000000u | 61u << 16);
}

TEST(cSpriteResample, SameSizeCopiesAndBadSizesFail) {
    cSprite sprite;
    EXPECT_EQ(sprite.Resample(2, 2), nullptr);
    ASSERT_TRUE(sprite.Create(3, 2));
    Paint(sprite);
    // Height 2 and width 3 are the sprite's own size, so every new centre falls on an old one and
    // no value may change.
    const auto same = sprite.Resample(2, 3);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(*same->hDib(), *sprite.hDib());
    EXPECT_EQ(sprite.Resample(0, 3), nullptr);
    EXPECT_EQ(sprite.Resample(2, -3), nullptr);
}

TEST(cSpriteGetCopy, SamePixelsAndPositionIndependentBitmap) {
    cSprite empty;
    EXPECT_EQ(empty.GetCopy(), nullptr);
    cSprite sprite;
    ASSERT_TRUE(sprite.Create(4, 3));
    Paint(sprite);
    sprite.Left = 17;
    sprite.Top = -4;
    sprite.LockedPosition = true;
    // Set to something not empty, so the check on the copy shows that the key is left behind while
    // position and lock are carried over.
    sprite.Project_Key = QStringLiteral("key");
    const auto copy = sprite.GetCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy->hDib(), *sprite.hDib());
    EXPECT_EQ(copy->Left, 17);
    EXPECT_EQ(copy->Top, -4);
    EXPECT_TRUE(copy->LockedPosition);
    EXPECT_TRUE(copy->Project_Key.isEmpty());
    // Painting the copy white must leave the original alone, so the two may not share pixels.
    copy->hDc()->FillRect(0, 0, 4, 3, 0xFFFFFFFF);
    EXPECT_EQ(sprite.hDib()->pixel(0, 0), Colour(0, 0));
}

TEST(cSpriteCreateFromPicture, CopiesThePicture) {
    cSprite sprite;
    // QPixmap needs a running QGuiApplication, so this test depends on one being created before
    // it.
    EXPECT_FALSE(sprite.CreateFromPicture(QPixmap()));
    EXPECT_FALSE(sprite.CreateFromHBitmap(QImage()));
    QImage picture(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, Colour(x, y));
    }
    ASSERT_TRUE(sprite.CreateFromPicture(QPixmap::fromImage(picture)));
    EXPECT_EQ(sprite.Width(), 3);
    EXPECT_EQ(sprite.Height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Raw(*sprite.hDib(), x, y), Colour(x, y));
    }
    // From its own bitmap: the picture survives the new Create.
    ASSERT_TRUE(sprite.CreateFromHBitmap(*sprite.hDib()));
    // The far corner pixel is checked: had the old bitmap been dropped before it was read, it
    // would be blank.
    EXPECT_EQ(Raw(*sprite.hDib(), 2, 1), Colour(2, 1));
}

TEST(cSpriteLoadPictureBlt, CopiesFromAContextIntoTheTopLeftCorner) {
    Surface window(6, 5);
    for (int y = 0; y < 5; ++y) {
        // Written straight into the image after dc was made on it, so the copy below relies on dc
        // seeing the image's present pixels.
        for (int x = 0; x < 6; ++x)
            window.image.setPixel(x, y, Colour(x, y));
    }
    cSprite sprite;
    sprite.LoadPictureBlt(&window.dc, 0, 0, -1, -1, Rop::SRCCOPY);  // empty: nothing happens
    ASSERT_TRUE(sprite.Create(3, 3));
    // Takes window columns 2 to 4 and rows 1 and 2. The negative width covers the sprite's full
    // width, while height 2 leaves the sprite's third row at zero.
    sprite.LoadPictureBlt(&window.dc, 2, 1, -1, 2, Rop::SRCCOPY);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(Raw(*sprite.hDib(), x, y), y < 2 ? Colour(x + 2, y + 1) : 0u)
                << x << "," << y;
        }
    }
    sprite.LoadPictureBlt(nullptr);
}

}  // namespace
