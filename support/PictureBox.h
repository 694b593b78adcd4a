#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>

#include "support/DeviceContext.h"

// A picture box that keeps its drawing: everything drawn goes into an image of the box's inner
// size (its scale width and height, in pixels), and the widget paints that image whenever the
// window needs it, so nothing has to be redrawn after the window was covered. A resize keeps the
// picture at the top-left corner and fills the new area with BackColor.
class PictureBox : public QFrame {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // The drawing context of the surface, with the box's font and ForeColor selected; block
    // transfers, lines, boxes and text drawn there show in the box.
    DeviceContext* hDC();
    const QImage& Image();
    int ScaleWidth() const;
    int ScaleHeight() const;

    // Setting BackColor clears the picture to it.
    QRgb BackColor() const { return backColor_; }
    void SetBackColor(QRgb colour);
    QRgb ForeColor() const { return foreColor_; }
    void SetForeColor(QRgb colour);
    // How Line and Box mix with the picture (Rop2); Rop2::Invert makes a second drawing of the
    // same line or box undo the first.
    int DrawMode() const { return dc_.ROP2(); }
    void SetDrawMode(int mode) { dc_.SetROP2(mode); }
    // 0: no border; 1: a sunken two-pixel edge around the picture.
    int BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int style);

    // Fills the picture with BackColor and puts the current position at (0, 0).
    void Cls();
    // From (x1, y1) to (x2, y2), without the end point, in ForeColor or the given colour.
    void Line(int x1, int y1, int x2, int y2);
    void Line(int x1, int y1, int x2, int y2, QRgb colour);
    // The box with corners (x1, y1) and (x2, y2), both inside it, as an outline or filled.
    void Box(int x1, int y1, int x2, int y2, QRgb colour, bool filled);

  Q_SIGNALS:
    // Positions in the picture's pixels. Down and Move carry the buttons held (Down's including
    // the one just pressed), Up the button released. Moves arrive only while a button is held;
    // during a drag they keep coming when the pointer leaves the box.
    void MouseDown(Qt::MouseButtons buttons, QPoint position);
    void MouseMove(Qt::MouseButtons buttons, QPoint position);
    void MouseUp(Qt::MouseButtons buttons, QPoint position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // The widget's geometry changes at once even while it is hidden, its resize event only when
    // shown; the image follows the geometry at every use.
    void SyncSize();
    QPoint PicturePosition(const QMouseEvent* event) const;

    QImage image_;
    DeviceContext dc_{&image_};
    QRgb backColor_ = 0xFFF0F0F0;
    QRgb foreColor_ = 0xFF000000;
    int borderStyle_ = 1;
};
