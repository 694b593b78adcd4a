#include "chart/Form2.h"

#include <QCloseEvent>

namespace {

constexpr int Px(int twips) {
    return twips / 15;
}

constexpr QRgb kBackground = 0xFF809080;  // grey-green

}  // namespace

Form2::Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      history_(gmt, decimalSeparator, std::move(deltaLogName)),
      check1_(new QCheckBox(QStringLiteral("Со временем"), this)),
      text1_(new QLineEdit(QStringLiteral("30"), this)),
      workpic_(new PictureBox(this)),
      hs_(new QScrollBar(Qt::Horizontal, this)) {
    setWindowTitle(QStringLiteral("Дельта график"));
    check1_->setGeometry(Px(60), Px(0), Px(1995), Px(315));
    text1_->setGeometry(Px(2160), Px(0), Px(795), Px(315));
    text1_->setEnabled(false);
    hs_->setSingleStep(50);
    hs_->setPageStep(100);
    hs_->setMinimum(0);
    hs_->setMaximum(0);
    workpic_->SetForeColor(0xFF404040);
    workpic_->SetBackColor(kBackground);
    resize(Px(4680), Px(3090));

    hourWidth_ = 30;
    history_.RELOADLOG(history_.DeltaLogName());
    history_.SetChangedHandler([this] {
        if (isVisible()) {
            REPAINT();
            Layout();
        }
    });
}

void Form2::IsChanges(SamplePtr miniin) {
    history_.IsChanges(std::move(miniin));
}

LoadReport Form2::RELOADLOG(const std::string& FN) {
    return history_.RELOADLOG(FN);
}

void Form2::REPAINT() {
    workpic_->SetBackColor(kBackground);
    workpic_->update();
}

void Form2::Layout() {
    const int w = width(), h = height();
    const int top = Px(315);
    const int barHeight = Px(315);
    workpic_->setGeometry(0, top, w, std::max(1, h - top - barHeight));
    hs_->setGeometry(0, h - barHeight, w, barHeight);
}

void Form2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
    REPAINT();
}

void Form2::Unload() {
    unloading_ = true;
    close();
}

void Form2::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}
