/*
 * Sets up a fixed-size window filled by one read-only text box, whose text is replaced whole on
 * each call.
 */
#include "chart/miniinffrm.h"

#include <QFont>

#include "platform/Fonts.h"
#include "support/NumberColumnBox.h"

namespace {

// Integer division at 15 twips a pixel, whatever the screen: 3375 by 1455 becomes 225 by 97.
constexpr int Px(int twips) {
    return twips / 15;
}

}  // namespace

miniinffrm::miniinffrm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      text1_(new NumberColumnBox(this)) {
    setWindowTitle(QStringLiteral("Подробно"));
    setFixedSize(Px(3375), Px(1455));
    text1_->setGeometry(0, 0, Px(3375), Px(1455));
    text1_->setReadOnly(true);
    const QFont font = CompatibleFont(QStringLiteral("Arial"), 9, true);
    text1_->setFont(font);
    // Derived from the same font, so a change of font must reach this line too.
    text1_->setTabStopDistance(TextBoxTabStopDistance(font));
    // A text box with no scroll bars, as the window was designed; its six lines fit.
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void miniinffrm::SetText(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text1_->setPlainText(lines);
}
