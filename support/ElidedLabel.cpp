/*
 * Measures the text against the room inside the margins on every call, caching nothing, and takes
 * over QLabel's painting only when the text does not fit.
 */
#include "support/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

QRect ElidedLabel::TextRoom() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

bool ElidedLabel::Elided() const {
    // A text exactly as wide as the room still fits: 80 pixels in 80 stay whole.
    return fontMetrics().horizontalAdvance(text()) > TextRoom().width();
}

QString ElidedLabel::ShownText() const {
    if (!Elided())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, TextRoom().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (!Elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRoom(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
