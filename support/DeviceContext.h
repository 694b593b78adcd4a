#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRgb>

class QIcon;
class QString;
class QTextLayout;

// Raster operations of a block transfer. The third byte of each code is its truth table over
// pattern, source and destination (bit P·4 + S·2 + D), which is all BitBlt reads of it.
namespace Rop {
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCINVERT = 0x00660046;
inline constexpr std::uint32_t SRCERASE = 0x00440328;
inline constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr std::uint32_t MERGECOPY = 0x00C000CA;
inline constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr std::uint32_t PATCOPY = 0x00F00021;
inline constexpr std::uint32_t PATINVERT = 0x005A0049;
inline constexpr std::uint32_t DSTINVERT = 0x00550009;
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;
}  // namespace Rop

// How a pen or a box mixes with what is under it, numbered as a picture box's DrawMode.
// Code − 1 is the truth table over pen and destination (bit P·2 + D).
namespace Rop2 {
inline constexpr int Blackness = 1;
inline constexpr int NotMergePen = 2;
inline constexpr int MaskNotPen = 3;
inline constexpr int NotCopyPen = 4;
inline constexpr int MaskPenNot = 5;
inline constexpr int Invert = 6;
inline constexpr int XorPen = 7;
inline constexpr int NotMaskPen = 8;
inline constexpr int MaskPen = 9;
inline constexpr int NotXorPen = 10;
inline constexpr int Nop = 11;
inline constexpr int MergeNotPen = 12;
inline constexpr int CopyPen = 13;
inline constexpr int MergePenNot = 14;
inline constexpr int MergePen = 15;
inline constexpr int Whiteness = 16;
}  // namespace Rop2

// A colour reference 0x00BBGGRR as an opaque Qt colour. The top byte is ignored: system
// colours are resolved by whoever names one.
constexpr QRgb FromColorRef(std::uint32_t colorRef) {
    return 0xFF000000u | ((colorRef & 0xFFu) << 16) | (colorRef & 0xFF00u) |
           ((colorRef >> 16) & 0xFFu);
}

// What a device context is to the drawing code: a 32-bit image (RGB32 for a window's surface,
// ARGB32 premultiplied for an off-screen bitmap) with a current position, a pen, a mix mode, a
// font and a text colour. Lines, boxes and block transfers are rasterised here, pixel for pixel
// as described below, and clipped to the image: however far outside it the coordinates lie, a
// call costs no more than the image's width or height.
// The image is only borrowed; its owner keeps it alive (and may reallocate it) while the
// context exists.
class DeviceContext {
  public:
    explicit DeviceContext(QImage* target);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QImage& Image() { return *image_; }
    const QImage& Image() const { return *image_; }
    int Width() const { return image_->width(); }
    int Height() const { return image_->height(); }

    void MoveTo(int x, int y) { position_ = QPoint(x, y); }
    QPoint CurrentPosition() const { return position_; }
    // Both return what they replace. An unknown mix mode is refused with 0.
    QRgb SelectPen(QRgb colour);
    int SetROP2(int drawMode);
    int ROP2() const { return drawMode_; }
    void SelectFont(const QFont& font);
    const QFont& Font() const { return font_; }
    QRgb SetTextColor(QRgb colour);

    // From the current position to (x, y) with the pen under the mix mode; the pixel at (x, y)
    // itself is not drawn, so joined segments touch each pixel once. The pixels are Bresenham's:
    // for a line n steps long along its major axis, step i is offset i·m/n along the minor axis
    // (m its extent there), rounded to the nearest, halves away from the start.
    void LineTo(int x, int y);
    // The vertical lines from (x, top) to (x, bottom) for each x, in the pen under the mix
    // mode: the pixels of MoveTo(x, top) and LineTo(x, bottom) for each in turn, drawn row by
    // row. The current position ends at the last line's end.
    void VerticalLines(std::span<const int> xs, int top, int bottom);
    // Fills [left, right) × [top, bottom) with the colour; the mix mode does not apply.
    void FillRect(int left, int top, int right, int bottom, QRgb colour);
    // The rectangle [left, right) × [top, bottom) in the pen colour under the mix mode: its
    // one-pixel outline, or all of it. Each pixel is touched once, so an inverted box drawn
    // twice leaves no trace.
    void Rectangle(int left, int top, int right, int bottom, bool filled);
    // Copies a width × height block from the source at (srcLeft, srcTop) to (left, top) under
    // the raster operation, on whole 32-bit pixels; the pattern is a white brush. Only the part
    // inside both images moves (inside the target alone when the operation reads no source);
    // the rest of the target is left as it was. Source and target may be the same context.
    void BitBlt(int left, int top, int width, int height, const DeviceContext* source, int srcLeft,
                int srcTop, std::uint32_t rop);
    // Each text in the selected font and text colour, on a transparent background, its first
    // line's top-left at (left, top); CR LF or LF starts a new line; nothing is clipped but the
    // image's edge. The pixels are those of drawing the texts one by one in turn. Layouts of
    // texts seen before are reused, which is most of the cost of a short label.
    struct PlacedText {
        int left;
        int top;
        QString text;
    };
    void DrawTexts(std::span<const PlacedText> texts);
    // The icon scaled to width × height at (left, top), blended through its own mask.
    void DrawIcon(int left, int top, const QIcon& icon, int width, int height);

  private:
    struct LayoutCache;
    void Plot(std::uint32_t* pixel, std::uint32_t pen) const;
    std::uint32_t* Row(int y);
    void Span(int y, std::int64_t left, std::int64_t right, std::uint32_t pen);

    QImage* image_;
    QPoint position_;
    QRgb pen_ = 0xFF000000;
    int drawMode_ = Rop2::CopyPen;
    QFont font_;
    QRgb textColour_ = 0xFF000000;
    std::unique_ptr<LayoutCache> layouts_;
};
