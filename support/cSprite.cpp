#include "support/cSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace {

// Premultiplied means that a colour byte is already scaled by its pixel's alpha and so is never
// above it. Code that writes pixels directly has to keep to that.
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// c · alpha / 255 to the nearest; an exact half cannot occur since 255 is odd.
std::uint32_t Scale(std::uint32_t c, std::uint32_t alpha) {
    // Adding 127 before the division turns truncation into rounding: c = 3 and alpha = 128 give
    // 384 / 255 = 1.506, and (384 + 127) / 255 yields 2. With c = 255 the result is alpha itself.
    return (c * alpha + 127) / 255;
}

// Copies row by row because the two images may have different strides, where one block copy would
// shift the rows. The smaller stride and height bound the copy. Both images must have the same
// pixel format.
void CopyPixels(const QImage& from, QImage& to) {
    const qsizetype bytes = std::min(from.bytesPerLine(), to.bytesPerLine());
    for (int y = 0; y < std::min(from.height(), to.height()); ++y) {
        std::memcpy(to.scanLine(y), from.constScanLine(y), static_cast<std::size_t>(bytes));
    }
}

}  // namespace

cSprite::~cSprite() {
    ClearUp();
}

bool cSprite::CreateDIB(std::int32_t lWidth, std::int32_t lHeight, QImage& hDib) {
    header_ = BitmapInfoHeader{};
    header_.biWidth = lWidth;
    header_.biHeight = lHeight;
    if (lWidth <= 0 || lHeight <= 0)
        return false;
    // Multiplied in 64 bits, since 65536 by 65536 would wrap to 0 in 32 bits and pass the check.
    // The limit is 536870911 pixels, so that the byte count below still fits.
    const std::int64_t pixels = std::int64_t{lWidth} * lHeight;
    if (pixels > std::numeric_limits<std::int32_t>::max() / 4)
        return false;
    header_.biSizeImage = static_cast<std::uint32_t>(pixels * 4);
    QImage image(lWidth, lHeight, kFormat);
    if (image.isNull())
        return false;
    // QImage leaves new pixels uninitialised. hDib is assigned only after this, so a failed call
    // leaves the caller's image as it was.
    image.fill(0);
    hDib = std::move(image);
    return true;
}

bool cSprite::Create(std::int32_t lWidth, std::int32_t lHeight) {
    // ClearUp switches the flag off, so it is saved here and put back once the new bitmap exists.
    // After a failed Create it stays off.
    const bool drawDib = useDrawDib_;
    ClearUp();
    if (!CreateDIB(lWidth, lHeight, dib_))
        return false;
    // Bound to dib_ itself rather than to a copy; AlphaPaintPicture compares this address to tell
    // that a context is the sprite's own.
    dc_ = std::make_unique<DeviceContext>(&dib_);
    useDrawDib_ = drawDib;
    return true;
}

void cSprite::ClearUp() {
    // The context goes first because it refers to dib_.
    dc_.reset();
    dib_ = QImage();
    useDrawDib_ = false;
}

void cSprite::PaintPicture(DeviceContext* lhDC, int lDestLeft, int lDestTop, int lDestWidth,
                           int lDestHeight, int lSrcLeft, int lSrcTop, std::uint32_t eRop) {
    if (lhDC == nullptr || !dc_)
        return;
    // Only a negative size is replaced; zero is passed on as it is.
    if (lDestWidth < 0)
        lDestWidth = Width();
    if (lDestHeight < 0)
        lDestHeight = Height();
    lhDC->BitBlt(lDestLeft, lDestTop, lDestWidth, lDestHeight, dc_.get(), lSrcLeft, lSrcTop, eRop);
}

bool cSprite::CreateFromPicture(const QPixmap& picThis) {
    if (picThis.isNull())
        return false;
    return CreateFromHBitmap(picThis.toImage());
}

bool cSprite::CreateFromHBitmap(const QImage& hBmp) {
    if (hBmp.isNull())
        return false;
    // Taken before Create, which releases the bitmap hBmp may be.
    const QImage source = hBmp.convertToFormat(kFormat);
    // From here the old bitmap is gone even when Create fails, whereas a null hBmp returns earlier
    // and leaves it in place.
    if (!Create(source.width(), source.height()))
        return false;
    CopyPixels(source, dib_);
    return true;
}

void cSprite::LoadPictureBlt(const DeviceContext* lhDC, int lSrcLeft, int lSrcTop, int lSrcWidth,
                             int lSrcHeight, std::uint32_t eRop) {
    if (lhDC == nullptr || !dc_)
        return;
    if (lSrcWidth < 0)
        lSrcWidth = Width();
    if (lSrcHeight < 0)
        lSrcHeight = Height();
    // The reverse of PaintPicture: here the sprite's own context is the target.
    dc_->BitBlt(0, 0, lSrcWidth, lSrcHeight, lhDC, lSrcLeft, lSrcTop, eRop);
}

bool cSprite::AlphaPaintPicture(DeviceContext* lhDC, int lDestLeft, int lDestTop, int lDestWidth,
                                int lDestHeight, int lSrcLeft, int lSrcTop, int lSrcWidth,
                                int lSrcHeight, int lConstantAlpha) {
    // Records the reason and returns false, so that each check below can leave in one statement.
    auto fail = [this](const char* why) {
        lastError_ = QString::fromLatin1(why);
        return false;
    };
    if (lhDC == nullptr)
        return fail("no target drawing context");
    if (!dc_)
        return fail("no bitmap");
    if (lDestWidth < 0 || lDestHeight < 0 || lSrcWidth < 0 || lSrcHeight < 0) {
        return fail("negative width or height");
    }
    // The sums are taken in 64 bits so that a large offset plus a large size cannot overflow. In a
    // bitmap 100 wide, left 60 with width 40 ends at 100 and passes; width 41 is refused.
    if (lSrcLeft < 0 || lSrcTop < 0 || std::int64_t{lSrcLeft} + lSrcWidth > dib_.width() ||
        std::int64_t{lSrcTop} + lSrcHeight > dib_.height()) {
        return fail("source rectangle outside the bitmap");
    }
    if (lConstantAlpha < 0 || lConstantAlpha > 255)
        return fail("constant alpha outside 0 to 255");
    // The arguments are valid from here on, so an older error text is dropped. An empty rectangle
    // counts as success with nothing to draw.
    lastError_.clear();
    if (lDestWidth == 0 || lDestHeight == 0 || lSrcWidth == 0 || lSrcHeight == 0)
        return true;

    const QRect source(lSrcLeft, lSrcTop, lSrcWidth, lSrcHeight);
    // Blending a sprite onto itself reads the picture as it was before.
    const QImage picture = &lhDC->Image() == &dib_ ? dib_.copy(source) : dib_;
    // The copy starts at its own origin, so a source at (10, 20) sized 30 by 40 is read from (0,
    // 0) in it.
    const QRect from = &lhDC->Image() == &dib_ ? picture.rect() : source;
    QPainter painter(&lhDC->Image());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(lConstantAlpha / 255.0);
    painter.drawImage(QRect(lDestLeft, lDestTop, lDestWidth, lDestHeight), picture, from);
    return true;
}

// The stored colours are scaled as they stand, without undoing the old alpha first. A colour byte
// of 200 becomes 100 with alpha 128, and 50 after a second call with 128.
bool cSprite::FillAlpha(int alpha) {
    if (!dc_ || alpha < 0 || alpha > 255)
        return false;
    const auto a = static_cast<std::uint32_t>(alpha);
    for (int y = 0; y < dib_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(dib_.scanLine(y));
        for (int x = 0; x < dib_.width(); ++x) {
            const QRgb p = row[x];
            row[x] =
                a << 24 | Scale(qRed(p), a) << 16 | Scale(qGreen(p), a) << 8 | Scale(qBlue(p), a);
        }
    }
    return true;
}

DibArray cSprite::Get_dib_Massive() {
    if (!dc_)
        return {};
    // bits() detaches the image if its pixels are shared, so writes through the array do not reach
    // another QImage.
    return DibArray(dib_.bits(), dib_.bytesPerLine(), dib_.width() * 4, dib_.height());
}

void cSprite::RandomiseBits(bool bGray) {
    if (!dc_)
        return;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::uint32_t> byte(0, 255);
    for (int y = 0; y < dib_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(dib_.scanLine(y));
        for (int x = 0; x < dib_.width(); ++x) {
            const std::uint32_t a = byte(random);
            std::uint32_t r = byte(random), g = r, b = r;
            if (!bGray) {
                g = byte(random);
                b = byte(random);
            }
            row[x] = a << 24 | Scale(r, a) << 16 | Scale(g, a) << 8 | Scale(b, a);
        }
    }
}

// The height comes first here, while Create takes the width first.
std::unique_ptr<cSprite> cSprite::Resample(std::int32_t lNewHeight, std::int32_t lNewWidth) const {
    if (!dc_)
        return nullptr;
    auto result = std::make_unique<cSprite>();
    if (!result->Create(lNewWidth, lNewHeight))
        return nullptr;
    const int sw = dib_.width(), sh = dib_.height();
    if (lNewWidth == sw && lNewHeight == sh) {
        CopyPixels(dib_, result->dib_);
        return result;
    }

    // Where a target pixel's centre falls in the source, as two neighbours and a weight.
    struct Tap {
        int lo, hi;
        double weight;
    };
    auto taps = [](int target, int source) {
        std::vector<Tap> out(static_cast<std::size_t>(target));
        for (int i = 0; i < target; ++i) {
            // Maps pixel centres. Shrinking 4 to 2 puts target 0 at 0.5, halfway between sources 0
            // and 1. Enlarging 2 to 4 puts target 0 at -0.25, clamped to 0, and target 3 at 1.25,
            // clamped to 1, where both neighbours are pixel 1.
            double at = (i + 0.5) * source / target - 0.5;
            at = std::clamp(at, 0.0, static_cast<double>(source - 1));
            const int lo = static_cast<int>(std::floor(at));
            out[static_cast<std::size_t>(i)] = {lo, std::min(lo + 1, source - 1), at - lo};
        }
        return out;
    };
    const std::vector<Tap> columns = taps(lNewWidth, sw);
    const std::vector<Tap> rows = taps(lNewHeight, sh);
    for (int y = 0; y < lNewHeight; ++y) {
        const Tap& ty = rows[static_cast<std::size_t>(y)];
        const auto* upper = reinterpret_cast<const std::uint32_t*>(dib_.constScanLine(ty.lo));
        const auto* lower = reinterpret_cast<const std::uint32_t*>(dib_.constScanLine(ty.hi));
        auto* out = reinterpret_cast<std::uint32_t*>(result->dib_.scanLine(y));
        for (int x = 0; x < lNewWidth; ++x) {
            const Tap& tx = columns[static_cast<std::size_t>(x)];
            std::uint32_t pixel = 0;
            // Alpha is blended like the colours and with the same weights, so premultiplied
            // colours stay within their alpha and transparent neighbours add no colour.
            for (int shift = 0; shift < 32; shift += 8) {
                auto channel = [shift](std::uint32_t p) {
                    return static_cast<double>((p >> shift) & 0xFF);
                };
                const double top =
                    channel(upper[tx.lo]) * (1 - tx.weight) + channel(upper[tx.hi]) * tx.weight;
                const double bottom =
                    channel(lower[tx.lo]) * (1 - tx.weight) + channel(lower[tx.hi]) * tx.weight;
                const double value = std::nearbyint(top * (1 - ty.weight) + bottom * ty.weight);
                pixel |= static_cast<std::uint32_t>(std::clamp(value, 0.0, 255.0)) << shift;
            }
            out[x] = pixel;
        }
    }
    return result;
}

std::unique_ptr<cSprite> cSprite::GetCopy() const {
    if (!dc_)
        return nullptr;
    auto copy = std::make_unique<cSprite>();
    if (!copy->Create(dib_.width(), dib_.height()))
        return nullptr;
    CopyPixels(dib_, copy->dib_);
    // The other public fields and the UseDrawDib flag keep their defaults in the copy.
    copy->Left = Left;
    copy->Top = Top;
    copy->LockedPosition = LockedPosition;
    return copy;
}
