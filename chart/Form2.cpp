#include "chart/Form2.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShowEvent>

#include "chart/DetailText.h"
#include "chart/PictureFile.h"
#include "platform/AnsiText.h"
#include "support/TextNumeric.h"

namespace {

constexpr int Px(int twips) {
    return twips / 15;
}

}  // namespace

Form2::Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName, QWidget* parent)
    : Form2(gmt, decimalSeparator, std::move(deltaLogName), parent, Unloaded{}) {
    history_.RELOADLOG(history_.DeltaLogName());
}

Form2::Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName,
             LoadInBackground load, QWidget* parent)
    : Form2(gmt, decimalSeparator, std::move(deltaLogName), parent, Unloaded{}) {
    // The worker only reads and converts the log; what it read comes back to this thread.
    history_.StartLoad(
        history_.DeltaLogName(),
        [this] { QMetaObject::invokeMethod(this, &Form2::LoadDone, Qt::QueuedConnection); },
        std::move(load.onWorker));
}

Form2::Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName, QWidget* parent,
             Unloaded)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      gmt_(gmt),
      decimalSeparator_(decimalSeparator),
      history_(gmt, decimalSeparator, std::move(deltaLogName)),
      renderer_(gmt.Zone()),
      check1_(new QCheckBox(QStringLiteral("Со временем"), this)),
      text1_(new QLineEdit(QStringLiteral("30"), this)),
      workpic_(new PictureBox(this)),
      hs_(new QScrollBar(Qt::Horizontal, this)) {
    setWindowTitle(QStringLiteral("Дельта график"));
    check1_->setGeometry(Px(60), Px(0), Px(1995), kChartTopRow);
    text1_->setGeometry(Px(2160), Px(0), Px(795), kChartTopRow);
    text1_->setEnabled(false);
    hs_->setGeometry(0, 0, kChartWindowWidth, kChartBarHeight);
    hs_->setSingleStep(50);
    hs_->setPageStep(100);
    hs_->setMinimum(0);
    hs_->setMaximum(0);
    hs_->setEnabled(false);
    // A thumb drag redraws once, where it ends.
    hs_->setTracking(false);
    workpic_->SetForeColor(FromColorRef(kHourLabelColour));
    workpic_->SetBackColor(FromColorRef(kChartBackground));
    resize(kChartWindowWidth, kChartWindowHeight);

    connect(hs_, &QScrollBar::valueChanged, this, &Form2::HS_Change);
    connect(check1_, &QCheckBox::toggled, this, &Form2::Check1_Click);
    connect(text1_, &QLineEdit::textChanged, this, &Form2::Text1_Change);
    connect(workpic_, &PictureBox::MouseDown, this, &Form2::WORKPIC_MouseMove);
    connect(workpic_, &PictureBox::MouseMove, this, &Form2::WORKPIC_MouseMove);

    // The hour-width box becomes a spin field of 5 to 150; its writes arrive as text changes.
    AttachNumericBox(text1_, 2, 5, 150, 1, nullptr);

    // Saving the picture is in a context menu only, so the window keeps its look.
    savePicture_ = new QAction(QStringLiteral("Сохранить изображение…"), this);
    connect(savePicture_, &QAction::triggered, this, &Form2::SavePictureAsked);
    workpic_->setContextMenuPolicy(Qt::ActionsContextMenu);
    workpic_->addAction(savePicture_);

    hourWidth_ = kDefaultHourWidth;
    history_.SetChangedHandler([this] {
        if (isVisible()) {
            REPAINT();
            Layout();
        }
    });
}

Form2::~Form2() {
    // The worker's call back must not find the window gone; nothing is shown any more.
    unloading_ = true;
    FinishLoad();
    delete detail_.data();
}

void Form2::LoadDone() {
    if (!history_.Loading())
        return;  // already put in by FinishLoad
    history_.CompleteLoad();
    if (isVisible()) {
        REPAINT();
        Layout();
    }
    if (presentWhenLoaded_ && !unloading_) {
        presentWhenLoaded_ = false;
        show();
        raise();
    }
}

void Form2::FinishLoad() {
    if (history_.Loading())
        LoadDone();
}

void Form2::Present() {
    if (history_.Loading()) {
        presentWhenLoaded_ = true;
        return;
    }
    show();
    raise();
}

void Form2::IsChanges(SamplePtr miniin) {
    history_.IsChanges(std::move(miniin));
}

LoadReport Form2::RELOADLOG(const std::string& FN) {
    FinishLoad();
    renderer_.Axis().Forget();
    return history_.RELOADLOG(FN);
}

ChartView Form2::View() const {
    ChartView view;
    view.SW = workpic_->ScaleWidth();
    view.SH = workpic_->ScaleHeight();
    view.hs = hs_->value();
    view.withTime = check1_->isChecked();
    view.hourWidth = hourWidth_;
    view.max = Max();
    view.min = Min();
    return view;
}

void Form2::REPAINT() {
    DeviceContext* back = BackBuffer_.hDc();
    if (back == nullptr)
        return;
    renderer_.Draw(history_.History(), View(), *back, *workpic_->hDC());
    MarkerX_ = -10;
    workpic_->update();
}

void Form2::UpdateScrollRange() {
    const std::int32_t maximum =
        ScrollMaximum(history_.History(), check1_->isChecked(), hourWidth_, width());
    // A maximum of 0 or less leaves nothing to scroll; the bar keeps its minimum of 0.
    hs_->setMaximum(std::max(maximum, 0));
    hs_->setEnabled(maximum > 0);
}

void Form2::Layout() {
    const int WW = width(), WH = height();
    const int barHeight = hs_->height();
    hs_->setGeometry(0, WH - barHeight, WW, barHeight);
    UpdateScrollRange();
    const QSize before = workpic_->size();
    const int checkHeight = check1_->height();
    workpic_->setGeometry(1, checkHeight + 1, std::max(WW - 2, 0),
                          std::max(WH - barHeight - 2 - checkHeight, 0));
    BackBuffer_.ClearUp();
    BackBuffer_.Create(workpic_->ScaleWidth(), workpic_->ScaleHeight());
    // A new size needs a new picture; otherwise WORKPIC keeps what it shows.
    if (workpic_->size() != before)
        REPAINT();
}

void Form2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void Form2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle(); window && window != exposures_) {
        window->installEventFilter(this);
        exposures_ = window;
    }
    // Samples that came while the window was hidden were not drawn.
    REPAINT();
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    // Drawn before the window's own handling puts the exposed part on the screen.
    if (watched == exposures_ && event->type() == QEvent::Expose && exposures_->isExposed())
        REPAINT();
    return QWidget::eventFilter(watched, event);
}

void Form2::HS_Change() {
    REPAINT();
}

void Form2::Check1_Click() {
    UpdateScrollRange();
    text1_->setEnabled(check1_->isChecked());
    REPAINT();
}

void Form2::Text1_Change() {
    hourWidth_ = HourWidthFromText(ToAnsi(text1_->text()));
    UpdateScrollRange();
    REPAINT();
}

void Form2::WORKPIC_MouseMove(Qt::MouseButtons buttons, QPoint position) {
    // The right button opens the picture's menu and picks nothing.
    if (!(buttons & Qt::LeftButton))
        return;
    const SampleSeries& history = history_.History();
    const auto pick =
        PickSample(history, View(), position.x(), position.y(), hs_->y(), renderer_.Axis());
    if (!pick)
        return;
    const QString text = FromAnsi(DetailText(history[pick->k - 1], gmt_, decimalSeparator_));
    if (!detail_) {
        detail_ = new miniinffrm();
        detail_->setAttribute(Qt::WA_DeleteOnClose);
    }
    detail_->SetText(text);
    if (!detail_->isVisible())
        detail_->show();
    DrawMarker(MarkerX_);
    DrawMarker(pick->markerX);
}

void Form2::DrawMarker(std::int32_t x) {
    workpic_->SetDrawMode(Rop2::Invert);
    const int at = x - hs_->value();
    workpic_->Line(at, 0, at, height() - hs_->height());
    workpic_->SetDrawMode(Rop2::CopyPen);
    MarkerX_ = x;
}

void Form2::SavePictureAsked() {
    // Taken before the dialog covers the window, whose exposure would draw it anew.
    const QImage picture = workpic_->Image().copy();
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить изображение"),
                                     QStringLiteral("chart.png"), QStringLiteral("PNG (*.png)"));
    QString why;
    if (path.isEmpty() || WritePng(picture, path, why))
        return;
    // The reason names the file.
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("Не удалось сохранить изображение.\n\n%1").arg(why));
}

void Form2::Unload() {
    unloading_ = true;
    delete detail_.data();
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
