#include "chart/miniinffrm.h"

#include <QFont>
#include <QFontMetricsF>

namespace {

constexpr int Px(int twips) {
    return twips / 15;
}

}  // namespace

miniinffrm::miniinffrm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      text1_(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Подробно"));
    setFixedSize(Px(3375), Px(1455));
    text1_->setGeometry(0, 0, Px(3375), Px(1455));
    text1_->setReadOnly(true);
    QFont font(QStringLiteral("Arial"), 9, QFont::Bold);
    text1_->setFont(font);
    // A text box's tab stops: every eight average characters.
    text1_->setTabStopDistance(8 * QFontMetricsF(font).averageCharWidth());
}

void miniinffrm::SetText(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text1_->setPlainText(lines);
}
