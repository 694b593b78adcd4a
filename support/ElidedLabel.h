#pragma once

#include <QLabel>

// A one-line label whose text, when wider than the label, is drawn cut at the right with "…".
// The text itself stays whole: text() returns it as set.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    // Whether the text is wider than the room it is drawn in.
    bool Elided() const;
    // The text as drawn.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect TextRoom() const;
};
