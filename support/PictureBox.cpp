/*
 * Keeps a widget's picture in an RGB32 image, which drawing calls change at once and paintEvent
 * copies to the screen. Drawing and painting call SyncSize first, so the image has the size of the
 * contents rectangle before it is used. Mouse events leave as signals in the picture's own
 * coordinates.
 */
#include "support/PictureBox.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    SetBorderStyle(1);
    dc_.SelectFont(font());
    dc_.SetTextColor(foreColor_);
    SyncSize();
}

DeviceContext* PictureBox::hDC() {
    SyncSize();
    return &dc_;
}

const QImage& PictureBox::Image() {
    SyncSize();
    return image_;
}

int PictureBox::ScaleWidth() const {
    return std::max(contentsRect().width(), 0);
}

int PictureBox::ScaleHeight() const {
    return std::max(contentsRect().height(), 0);
}

void PictureBox::SetBackColor(QRgb colour) {
    // The alpha byte is forced to opaque; the Cls that follows also erases whatever was drawn.
    backColor_ = colour | 0xFF000000u;
    Cls();
}

void PictureBox::SetForeColor(QRgb colour) {
    foreColor_ = colour | 0xFF000000u;
    dc_.SetTextColor(foreColor_);
}

void PictureBox::SetBorderStyle(int style) {
    borderStyle_ = style == 0 ? 0 : 1;
    if (borderStyle_ == 0) {
        setFrameStyle(QFrame::NoFrame);
    } else {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    }
    // The frame is taken out of contentsRect: a widget 100 pixels wide holds a picture of 96 with
    // the 2-pixel frame, 100 without.
    SyncSize();
}

void PictureBox::Cls() {
    SyncSize();
    image_.fill(backColor_);
    dc_.MoveTo(0, 0);
    update();
}

void PictureBox::Line(int x1, int y1, int x2, int y2) {
    Line(x1, y1, x2, y2, foreColor_);
}

void PictureBox::Line(int x1, int y1, int x2, int y2, QRgb colour) {
    SyncSize();
    dc_.SelectPen(colour);
    dc_.MoveTo(x1, y1);
    dc_.LineTo(x2, y2);
    update();
}

void PictureBox::Box(int x1, int y1, int x2, int y2, QRgb colour, bool filled) {
    SyncSize();
    dc_.SelectPen(colour);
    // The corners may come in any order: (5, 5) and (2, 2) become Rectangle(2, 2, 6, 6), 4 × 4
    // pixels.
    const auto [left, right] = std::minmax(x1, x2);
    const auto [top, bottom] = std::minmax(y1, y2);
    // The far corner is inside the box; past the largest coordinate nothing is visible anyway.
    auto pastEnd = [](int v) { return v == std::numeric_limits<int>::max() ? v : v + 1; };
    dc_.Rectangle(left, top, pastEnd(right), pastEnd(bottom), filled);
    // The position ends at the second corner as given, not as sorted.
    dc_.MoveTo(x2, y2);
    update();
}

void PictureBox::SyncSize() {
    const QSize size(ScaleWidth(), ScaleHeight());
    if (image_.size() == size)
        return;
    QImage next(size, QImage::Format_RGB32);
    // A size with no area gives a null image, and the old picture is dropped. Otherwise the
    // overlap is kept at the top left, new area shows the back colour, and what is cut off is
    // lost.
    if (!next.isNull()) {
        next.fill(backColor_);
        const int rows = std::min(image_.height(), next.height());
        const auto bytes =
            static_cast<std::size_t>(std::min(image_.width(), next.width())) * sizeof(QRgb);
        for (int y = 0; y < rows; ++y)
            std::memcpy(next.scanLine(y), image_.constScanLine(y), bytes);
    }
    image_ = std::move(next);
}

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
    SyncSize();
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), image_);
    drawFrame(&painter);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    SyncSize();
}

void PictureBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        dc_.SelectFont(font());
    QFrame::changeEvent(event);
}

QPoint PictureBox::PicturePosition(const QMouseEvent* event) const {
    // Undoes the offset paintEvent draws at; positions outside the picture can be negative or past
    // its size.
    return event->position().toPoint() - contentsRect().topLeft();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    Q_EMIT MouseDown(event->buttons(), PicturePosition(event));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT MouseMove(event->buttons(), PicturePosition(event));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // The released button is no longer in buttons(), so button() names it.
    Q_EMIT MouseUp(event->button(), PicturePosition(event));
}
