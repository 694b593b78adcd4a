#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QString>

#include "support/DeviceContext.h"

class QPixmap;

// The header of a 32-bit bottom-up bitmap, as Create fills it.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 32;
    std::uint32_t biCompression = 0;  // BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// The pixel bytes of a bitmap as a two-dimensional array without a copy: At(byte, row) is byte
// `byte` (blue, green, red, alpha, blue, ...) of row `row`, row 0 being the bottom line as in a
// bottom-up bitmap. Valid until the bitmap is released or made anew.
class DibArray {
  public:
    DibArray() = default;
    DibArray(uchar* top, qsizetype stride, int bytesPerRow, int rows)
        : top_(top), stride_(stride), bytesPerRow_(bytesPerRow), rows_(rows) {}

    bool IsEmpty() const { return top_ == nullptr; }
    int BytesPerRow() const { return bytesPerRow_; }
    int Rows() const { return rows_; }
    uchar& At(int byte, int row) const {
        Q_ASSERT(byte >= 0 && byte < bytesPerRow_ && row >= 0 && row < rows_);
        return top_[(rows_ - 1 - row) * stride_ + byte];
    }

  private:
    uchar* top_ = nullptr;
    qsizetype stride_ = 0;
    int bytesPerRow_ = 0;
    int rows_ = 0;
};

// An off-screen 32-bit bitmap with a drawing context bound to it: draw into hDc, then copy the
// finished picture to a window in one block. The pixels are premultiplied ARGB, four bytes a
// pixel (blue, green, red, alpha); a new bitmap is all zero, black and transparent.
// Rows lie top-down in memory (DIBSectionBitsPtr is the top line); Get_dib_Massive indexes them
// bottom-up.
class cSprite {
  public:
    cSprite() = default;
    ~cSprite();
    cSprite(const cSprite&) = delete;
    cSprite& operator=(const cSprite&) = delete;

    // Releases any bitmap first. False, leaving the instance empty, when the size is not positive
    // or the bitmap would exceed 2^31 − 1 bytes; the header keeps the requested size even then.
    bool Create(std::int32_t lWidth, std::int32_t lHeight);
    // Releases the bitmap and the drawing context; harmless when there is none.
    void ClearUp();

    // The size of the last Create (0 before the first), kept after ClearUp.
    std::int32_t Width() const { return header_.biWidth; }
    std::int32_t Height() const { return header_.biHeight; }
    std::int64_t BytesPerScanLine() const { return std::int64_t{header_.biWidth} * 4; }
    const BitmapInfoHeader& Header() const { return header_; }
    // The drawing context of the bitmap; null when there is none.
    DeviceContext* hDc() { return dc_.get(); }
    // The bitmap and its pixel bytes; null when there is none.
    const QImage* hDib() const { return dc_ ? &dib_ : nullptr; }
    uchar* DIBSectionBitsPtr() { return dc_ ? dib_.bits() : nullptr; }

    // Copies the bitmap, or the part of it at (lSrcLeft, lSrcTop), onto lhDC at (lDestLeft,
    // lDestTop); a negative width or height stands for the bitmap's own. No stretching.
    void PaintPicture(DeviceContext* lhDC, int lDestLeft = 0, int lDestTop = 0, int lDestWidth = -1,
                      int lDestHeight = -1, int lSrcLeft = 0, int lSrcTop = 0,
                      std::uint32_t eRop = Rop::SRCCOPY);

    // Kept across Create and dropped by ClearUp. There are no separate video functions here:
    // painting is the same either way.
    bool UseDrawDib() const { return useDrawDib_; }
    void SetUseDrawDib(bool on) { useDrawDib_ = on; }

    // Fills the header and makes a zeroed bitmap of that size into hDib.
    bool CreateDIB(std::int32_t lWidth, std::int32_t lHeight, QImage& hDib);
    // A bitmap the size of the picture holding a copy of it; false for a null picture.
    bool CreateFromPicture(const QPixmap& picThis);
    bool CreateFromHBitmap(const QImage& hBmp);
    // Copies from lhDC at (lSrcLeft, lSrcTop) into the bitmap's top-left corner; a negative
    // width or height stands for the bitmap's own.
    void LoadPictureBlt(const DeviceContext* lhDC, int lSrcLeft = 0, int lSrcTop = 0,
                        int lSrcWidth = -1, int lSrcHeight = -1, std::uint32_t eRop = Rop::SRCCOPY);
    // Blends the source rectangle, stretched to the target rectangle, over lhDC: each pixel
    // weighted by its own alpha and by lConstantAlpha (0 to 255). Sizes must not be negative and
    // the source rectangle must lie inside the bitmap; false otherwise, with LastErrorText.
    bool AlphaPaintPicture(DeviceContext* lhDC, int lDestLeft, int lDestTop, int lDestWidth,
                           int lDestHeight, int lSrcLeft, int lSrcTop, int lSrcWidth,
                           int lSrcHeight, int lConstantAlpha);
    const QString& LastErrorText() const { return lastError_; }
    // Every alpha byte set to alpha, the colour bytes scaled by alpha / 255 to the nearest.
    // False when there is no bitmap or alpha is outside 0 to 255.
    bool FillAlpha(int alpha);
    DibArray Get_dib_Massive();
    // Random alpha, colours scaled by it; one grey level for all three when bGray.
    void RandomiseBits(bool bGray);
    // A new sprite of the new size holding this picture: copied when the size is the same,
    // otherwise resampled bilinearly (pixel centres aligned, edges clamped). Null when there
    // is no bitmap or the new size cannot be made.
    std::unique_ptr<cSprite> Resample(std::int32_t lNewHeight, std::int32_t lNewWidth) const;
    // Same size, same pixels, same Left, Top and LockedPosition; null when there is no bitmap.
    std::unique_ptr<cSprite> GetCopy() const;

    // Fields for callers; nothing here reads them.
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    bool LockedPosition = false;
    std::vector<cSprite*> ChilDREDS;
    cSprite* Project_PrevSprite = nullptr;
    cSprite* Project_NextSprite = nullptr;
    QString Project_Key;
    std::int32_t Project_Index = 0;

  private:
    BitmapInfoHeader header_;
    QImage dib_;
    std::unique_ptr<DeviceContext> dc_;
    bool useDrawDib_ = false;
    QString lastError_;
};
