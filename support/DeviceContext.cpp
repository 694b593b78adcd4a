/*
 * Draws lines, rectangles, pixel blocks, texts and icons onto a 32-bit QImage, in the manner of a
 * GDI device context. The selected pen, draw mode, font, text colour and current position are
 * state that later calls use; LineTo and VerticalLines also move the position. Pen drawing mixes
 * pen and target by the draw mode, BitBlt mixes by a raster operation of its own, and FillRect
 * simply overwrites. These write the pixels directly after clipping to the image, while texts and
 * icons go through a QPainter made for the call.
 */
#include "support/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTextLayout>

namespace {

constexpr std::uint32_t kAlpha = 0xFF000000u;
constexpr std::uint32_t kWhiteBrush = 0xFFFFFFFFu;

// The bitwise value of a truth table over pen and destination (bit P·2 + D).
std::uint32_t Mix2(unsigned table, std::uint32_t p, std::uint32_t d) {
    // Each set bit of the table adds the pixels' bits for one pair of P and D. Table 6 takes P
    // without D and D without P, which is exclusive or; table 12 takes P with and without D, which
    // is the pen itself.
    std::uint32_t r = 0;
    if (table & 8)
        r |= p & d;
    if (table & 4)
        r |= p & ~d;
    if (table & 2)
        r |= ~p & d;
    if (table & 1)
        r |= ~p & ~d;
    return r;
}

// The bitwise value of a truth table over pattern, source and destination (bit P·4 + S·2 + D).
std::uint32_t Mix3(unsigned table, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    // Row i of the table stands for one combination of P, S and D. The mask built for it has a one
    // wherever the three inputs have just that combination, so the eight masks never overlap.
    for (unsigned i = 0; i < 8; ++i) {
        if (table >> i & 1)
            r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    }
    return r;
}

// Compares the half of the table where S is 1 (bits 2, 3, 6, 7) with the half where it is 0, moved
// onto the same places. Table 0xCC gives 0x33 against 0 and needs a source; 0x55 gives 0x11
// against 0x11 and needs none.
bool ReadsSource(unsigned table) {
    return ((table & 0xCC) >> 2) != (table & 0x33);
}

// The steps [from, to) of 0..n-1 at which start + sign·step lies in [lo, hi).
void ClipSteps(std::int64_t start, int sign, std::int64_t n, std::int64_t lo, std::int64_t hi,
               std::int64_t& from, std::int64_t& to) {
    if (sign > 0) {
        from = std::max<std::int64_t>(0, lo - start);
        to = std::min<std::int64_t>(n, hi - start);
    } else {
        // Going down, the upper bound decides the first step. From 12 into [0, 10) the steps are 3
        // to 12, at positions 9 to 0. When nothing lies inside, from is not below to, which
        // callers must test.
        from = std::max<std::int64_t>(0, start - hi + 1);
        to = std::min<std::int64_t>(n, start - lo + 1);
    }
}

}  // namespace

// The laid-out texts of the selected font, as the painter lays out a left- and top-aligned text
// that is not clipped: a line each, every line's top on a whole pixel, leading between lines.
struct DeviceContext::LayoutCache {
    // Enough for every hour label of a wide screen at the narrowest hour width.
    static constexpr std::size_t kLimit = 4096;
    // Keyed by the text alone, so one cache serves one font only and SelectFont drops it when the
    // font changes. The colour is no part of a layout and may change freely.
    std::unordered_map<QString, std::unique_ptr<QTextLayout>> layouts;

    const QTextLayout& Get(const QString& text, const QFont& font) {
        auto& layout = layouts[text];
        if (!layout) {
            QString lines = text;
            // The pairs go first, or a carriage return would stay behind at the line's end.
            // QTextLayout breaks a line at the separator character, not at "\n".
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
            layout = std::make_unique<QTextLayout>(lines, font);
            layout->setCacheEnabled(true);
            const int leading = QFontMetrics(font).leading();
            qreal height = -leading;
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid();
                 line = layout->createLine()) {
                // A width no text reaches, so that lines end only at the separators.
                line.setLineWidth(0x01000000);
                height = std::ceil(height + leading);
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout->endLayout();
        }
        return *layout;
    }
};

// The target must be null or have one of these two formats, because every pixel is read and
// written as one 32-bit word with alpha in its top byte.
DeviceContext::DeviceContext(QImage* target) : image_(target) {
    Q_ASSERT(target->isNull() || target->format() == QImage::Format_RGB32 ||
             target->format() == QImage::Format_ARGB32_Premultiplied);
}

// Defined here, where LayoutCache is a complete type, as destroying layouts_ requires.
DeviceContext::~DeviceContext() = default;

void DeviceContext::SelectFont(const QFont& font) {
    if (font != font_)
        layouts_.reset();
    font_ = font;
}

QRgb DeviceContext::SelectPen(QRgb colour) {
    return std::exchange(pen_, colour);
}

// Returns the mode that was set before, or 0 with nothing changed when the new one is out of
// range. The range matters because the mode less one serves as the table of Mix2.
int DeviceContext::SetROP2(int drawMode) {
    if (drawMode < Rop2::Blackness || drawMode > Rop2::Whiteness)
        return 0;
    return std::exchange(drawMode_, drawMode);
}

QRgb DeviceContext::SetTextColor(QRgb colour) {
    return std::exchange(textColour_, colour);
}

// Pen drawing mixes the colour bytes only; whatever a pen touches becomes opaque.
void DeviceContext::Plot(std::uint32_t* pixel, std::uint32_t pen) const {
    if (drawMode_ == Rop2::CopyPen) {
        *pixel = pen | kAlpha;
    } else {
        *pixel = Mix2(static_cast<unsigned>(drawMode_ - 1), pen, *pixel) | kAlpha;
    }
}

// The row must lie inside the image; callers clip first. A non-const scanLine also detaches a
// QImage that shares its pixels with a copy.
std::uint32_t* DeviceContext::Row(int y) {
    return reinterpret_cast<std::uint32_t*>(image_->scanLine(y));
}

// Covers left up to but not including right. The 64-bit bounds let callers pass an int edge plus
// or minus one without overflow.
void DeviceContext::Span(int y, std::int64_t left, std::int64_t right, std::uint32_t pen) {
    if (y < 0 || y >= Height())
        return;
    const int from = static_cast<int>(std::max<std::int64_t>(left, 0));
    const int to = static_cast<int>(std::min<std::int64_t>(right, Width()));
    std::uint32_t* row = Row(y);
    for (int x = from; x < to; ++x)
        Plot(row + x, pen);
}

// Draws from the current position up to but not including (x, y), stepping along the longer axis
// and carrying the shorter one as a remainder over n. From (0, 0) to (5, 2) the pixels at x 0 to 4
// get y 0, 0, 1, 1, 2.
void DeviceContext::LineTo(int x, int y) {
    const std::int64_t x1 = position_.x(), y1 = position_.y();
    // Moved before any early return, so a line wholly outside the image still sets the start of
    // the next one.
    position_ = QPoint(x, y);
    const std::int64_t dx = x - x1, dy = y - y1;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    if (n == 0)
        return;
    const std::uint64_t m = static_cast<std::uint64_t>(xMajor ? ady : adx);
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    const std::int64_t majorEnd = xMajor ? Width() : Height();
    const std::int64_t minorEnd = xMajor ? Height() : Width();

    std::int64_t from = 0, to = 0;
    // Only the longer axis is clipped in advance, which bounds the loop by the image's size; the
    // shorter one is tested at each pixel.
    ClipSteps(majorStart, majorSign, n, 0, majorEnd, from, to);
    if (from >= to)
        return;
    // step·m < n² < 2^64, so the offset and its remainder are exact at any starting step.
    const std::uint64_t un = static_cast<std::uint64_t>(n);
    const std::uint64_t product = static_cast<std::uint64_t>(from) * m;
    // The state the loop would have reached after the skipped steps, so a clipped line keeps its
    // shape. In the line to (5, 2), step 3 gives 6 / 5, hence q 1 and r 1.
    std::uint64_t q = product / un, r = product % un;
    auto* const bits = reinterpret_cast<std::uint32_t*>(image_->bits());
    const qsizetype stride = image_->bytesPerLine() / 4;
    const std::uint32_t pen = pen_ | kAlpha;
    const bool copy = drawMode_ == Rop2::CopyPen;
    const auto table = static_cast<unsigned>(drawMode_ - 1);
    std::int64_t major = majorStart + majorSign * from;
    std::int64_t minor = minorStart + minorSign * static_cast<std::int64_t>(q);
    for (std::int64_t i = from; i < to; ++i) {
        // Rounded to the nearest: half a step once the remainder reaches half of n.
        const std::int64_t at = 2 * r >= un ? minor + minorSign : minor;
        if (at >= 0 && at < minorEnd) {
            std::uint32_t& p = xMajor ? bits[at * stride + major] : bits[major * stride + at];
            p = copy ? pen : Mix2(table, pen, p) | kAlpha;
        }
        major += majorSign;
        r += m;
        // One subtraction is enough: r is below n and m is at most n, so the sum stays below 2n.
        if (r >= un) {
            r -= un;
            minor += minorSign;
        }
    }
}

// Gives the same pixels and final position as a separate line for every x, but goes row by row, so
// that neighbouring writes are close in memory. An empty list leaves the position alone.
void DeviceContext::VerticalLines(std::span<const int> xs, int top, int bottom) {
    if (xs.empty())
        return;
    position_ = QPoint(xs.back(), bottom);
    // Each line is LineTo's: rows top..bottom - 1 going down, bottom + 1..top going up.
    std::int64_t from = top < bottom ? top : std::int64_t{bottom} + 1;
    std::int64_t to = top < bottom ? bottom : std::int64_t{top} + 1;
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, Height());
    std::vector<int> inside;
    inside.reserve(xs.size());
    // Repeated values are kept on purpose of the mixing modes: under exclusive or, an x given
    // twice cancels out, as two separate lines would.
    for (int x : xs) {
        if (x >= 0 && x < Width())
            inside.push_back(x);
    }
    const std::uint32_t pen = pen_ | kAlpha;
    const bool copy = drawMode_ == Rop2::CopyPen;
    const auto table = static_cast<unsigned>(drawMode_ - 1);
    for (std::int64_t y = from; y < to; ++y) {
        std::uint32_t* row = Row(static_cast<int>(y));
        if (copy) {
            for (int x : inside)
                row[x] = pen;
        } else {
            for (int x : inside)
                row[x] = Mix2(table, pen, row[x]) | kAlpha;
        }
    }
}

// Overwrites with the given colour, made opaque, whatever the pen and draw mode. The right and
// bottom edges are left out, and an empty or reversed rectangle draws nothing.
void DeviceContext::FillRect(int left, int top, int right, int bottom, QRgb colour) {
    const int x0 = std::max(left, 0), x1 = std::min(right, Width());
    const int y0 = std::max(top, 0), y1 = std::min(bottom, Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = Row(y);
        std::fill(row + x0, row + x1, colour | kAlpha);
    }
}

// Drawn with the pen and the draw mode, filled or as a border one pixel wide, without the right
// and bottom edges themselves.
void DeviceContext::Rectangle(int left, int top, int right, int bottom, bool filled) {
    if (left >= right || top >= bottom)
        return;
    if (filled) {
        for (std::int64_t y = std::max(top, 0); y < std::min(bottom, Height()); ++y) {
            Span(static_cast<int>(y), left, right, pen_);
        }
        return;
    }
    Span(top, left, right, pen_);
    // Each border pixel must be touched once, or an exclusive or would undo itself. So a single
    // row skips the bottom edge, the sides leave out both end rows, and a single column skips its
    // right side.
    if (bottom - 1 > top)
        Span(bottom - 1, left, right, pen_);
    const std::int64_t innerTop = std::max<std::int64_t>(std::int64_t{top} + 1, 0);
    const std::int64_t innerBottom = std::min<std::int64_t>(std::int64_t{bottom} - 1, Height());
    for (std::int64_t y = innerTop; y < innerBottom; ++y) {
        Span(static_cast<int>(y), left, std::int64_t{left} + 1, pen_);
        if (right - 1 > left)
            Span(static_cast<int>(y), std::int64_t{right} - 1, right, pen_);
    }
}

void DeviceContext::BitBlt(int left, int top, int width, int height, const DeviceContext* source,
                           int srcLeft, int srcTop, std::uint32_t rop) {
    if (width <= 0 || height <= 0)
        return;
    // Bits 16 to 23 of the operation are the truth table for Mix3; the other bits are not looked
    // at.
    const unsigned table = (rop >> 16) & 0xFF;
    const bool readsSource = ReadsSource(table);
    if (readsSource && source == nullptr)
        return;

    // Steps k of the block that land inside the target, and inside the source when it is read.
    std::int64_t kx0 = std::max<std::int64_t>(0, -std::int64_t{left});
    std::int64_t kx1 = std::min<std::int64_t>(width, std::int64_t{Width()} - left);
    std::int64_t ky0 = std::max<std::int64_t>(0, -std::int64_t{top});
    std::int64_t ky1 = std::min<std::int64_t>(height, std::int64_t{Height()} - top);
    if (readsSource) {
        // Steps that fall outside the source are cut off, so the target pixels they would have
        // reached stay as they are. With left at -3 and srcLeft at 0, the block starts at step 3,
        // from source column 3 into target column 0.
        kx0 = std::max<std::int64_t>(kx0, -std::int64_t{srcLeft});
        kx1 = std::min<std::int64_t>(kx1, std::int64_t{source->Width()} - srcLeft);
        ky0 = std::max<std::int64_t>(ky0, -std::int64_t{srcTop});
        ky1 = std::min<std::int64_t>(ky1, std::int64_t{source->Height()} - srcTop);
    }
    if (kx0 >= kx1 || ky0 >= ky1)
        return;
    const int columns = static_cast<int>(kx1 - kx0);
    const int dx = static_cast<int>(left + kx0);
    const bool opaque = image_->format() == QImage::Format_RGB32;

    // A block moved within one image is read whole before anything is written.
    const int sx = static_cast<int>(srcLeft + kx0);
    std::vector<std::uint32_t> staged;
    // Compared through const access, since a non-const one could detach the image. Without the
    // copy, a block moved down by one row would read rows it had just overwritten.
    const bool sameImage = readsSource && source->Image().constBits() == image_->constBits();
    if (sameImage) {
        staged.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(ky1 - ky0));
        for (std::int64_t k = ky0; k < ky1; ++k) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                source->Image().constScanLine(static_cast<int>(srcTop + k)));
            std::memcpy(staged.data() + (k - ky0) * columns, row + sx,
                        sizeof(std::uint32_t) * columns);
        }
    }
    // An RGB32 target keeps its top byte at 0xFF. In the other format alpha goes through the
    // operation like the colour bytes, so a plain copy carries the source's alpha over.
    const std::uint32_t alpha = opaque ? kAlpha : 0;
    for (std::int64_t k = ky0; k < ky1; ++k) {
        std::uint32_t* row = Row(static_cast<int>(top + k)) + dx;
        const std::uint32_t* src = nullptr;
        if (sameImage) {
            src = staged.data() + (k - ky0) * columns;
        } else if (readsSource) {
            src = reinterpret_cast<const std::uint32_t*>(
                      source->Image().constScanLine(static_cast<int>(srcTop + k))) +
                  sx;
        }
        if (table == 0xCC) {
            for (int c = 0; c < columns; ++c)
                row[c] = src[c] | alpha;
        } else {
            for (int c = 0; c < columns; ++c) {
                // The pattern is always white here. A null src means the table does not depend on
                // the source, so the 0 in its place cannot affect the result.
                row[c] = Mix3(table, kWhiteBrush, src ? src[c] : 0, row[c]) | alpha;
            }
        }
    }
}

void DeviceContext::DrawTexts(std::span<const PlacedText> texts) {
    if (image_->isNull())
        return;
    std::unique_ptr<QPainter> painter;
    for (const PlacedText& placed : texts) {
        // Skips only texts that start beyond the right or bottom edge; one that starts left of or
        // above the image may still reach into it.
        if (placed.left >= Width() || placed.top >= Height() || placed.text.isEmpty())
            continue;
        // Made at the first text to be drawn, so a call with nothing to show costs no painter. The
        // cache is checked only here too, and so is not thrown away in the middle of a call.
        if (!painter) {
            painter = std::make_unique<QPainter>(image_);
            painter->setFont(font_);
            // The alpha of the text colour counts, unlike that of the pen: a colour with alpha 0
            // draws nothing visible.
            painter->setPen(QColor::fromRgba(textColour_));
            if (!layouts_ || layouts_->layouts.size() > LayoutCache::kLimit)
                layouts_ = std::make_unique<LayoutCache>();
        }
        layouts_->Get(placed.text, painter->font())
            .draw(painter.get(), QPointF(placed.left, placed.top));
    }
}

void DeviceContext::DrawIcon(int left, int top, const QIcon& icon, int width, int height) {
    if (image_->isNull() || icon.isNull() || width <= 0 || height <= 0)
        return;
    QPainter painter(image_);
    // QIcon may give a pixmap smaller than asked for; drawing into the rectangle stretches it to
    // the full width and height.
    painter.drawPixmap(QRect(left, top, width, height), icon.pixmap(QSize(width, height)));
}
