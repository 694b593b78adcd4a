#include "poller/Form1.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include "logs/FileFunc.h"
#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "platform/Fonts.h"
#include "poller/BarIndicators.h"
#include "poller/PageParser.h"
#include "poller/PollerSettings.h"
#include "support/NumberColumnBox.h"
#include "support/TextNumeric.h"

namespace {

constexpr int Px(int twips) {
    return twips / 15;
}

constexpr QRgb kBarColour = 0xFF80FF80;       // &H0080FF80
constexpr QRgb kFetchingColour = 0xFFFF8080;  // &H8080FF

// A picture box whose inner area has the given size in twips.
void PlacePicture(PictureBox* box, int left, int top, int width, int height) {
    const int edge = box->BorderStyle() == 0 ? 0 : 2;
    box->setGeometry(Px(left), Px(top), Px(width) + 2 * edge, Px(height) + 2 * edge);
}

}  // namespace

Form1::Form1(const KordaxiServices& services, Form2& chart, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      services_(services),
      chart_(chart),
      sampler_(
          services.gmt, [this](SamplePtr s) { chart_.IsChanges(std::move(s)); },
          services.decimalSeparator, InFolder(kMainLogName)),
      cycle_(
          services.hostSetting, [this] { return services_.seconds.Seconds(); },
          services.decimalSeparator, this),
      frame1_(new QGroupBox(QStringLiteral("Связь"), this)),
      label2_(new QLabel(frame1_)),
      label1_(new ElidedLabel(frame1_)),
      text1_(new NumberColumnBox(frame1_)),
      picture1_(new PictureBox(frame1_)),
      picture2_(new PictureBox(this)),
      frame2_(new QGroupBox(QStringLiteral("Таймер"), this)),
      text2_(new QLineEdit(frame2_)),
      label3_(new QLabel(QStringLiteral("секунд"), frame2_)),
      command2_(new QPushButton(QStringLiteral("Дельта лог"), this)),
      command1_(new QPushButton(QStringLiteral("График"), this)),
      command3_(new QPushButton(QStringLiteral("Общий лог"), this)),
      command4_(new QPushButton(QStringLiteral("Свернуть"), this)) {
    Q_INIT_RESOURCE(kordaxi);
    setWindowTitle(QStringLiteral("Kordaxi"));
    setFixedSize(Px(4335), Px(3030));

    frame1_->setGeometry(Px(60), Px(60), Px(4215), Px(2055));
    label2_->setGeometry(Px(120), Px(240), Px(3975), Px(255));
    label2_->setAlignment(Qt::AlignCenter);
    label1_->setGeometry(Px(120), Px(480), Px(3975), Px(255));
    label1_->setAutoFillBackground(true);
    SetLabel1Shade(FetchCycle::Shade::Normal);

    text1_->setGeometry(Px(120), Px(780), Px(3375), Px(1215));
    text1_->setReadOnly(true);
    text1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette statusColours = text1_->palette();
    statusColours.setColor(QPalette::Base, Qt::black);
    statusColours.setColor(QPalette::Text, QColor(255, 128, 0));  // &H000080FF
    text1_->setPalette(statusColours);
    const QFont tahoma = CompatibleFont(QStringLiteral("Tahoma"), 8.25, true);
    text1_->setFont(tahoma);
    text1_->setTabStopDistance(TextBoxTabStopDistance(tahoma));

    for (PictureBox* box : {picture1_, picture2_}) {
        box->SetBackColor(0xFF000000);
        box->SetForeColor(kBarColour);
    }
    PlacePicture(picture1_, 3540, 1620, 555, 375);
    picture1_->setToolTip(QStringLiteral("C сайта..."));  // a Latin C, as it always was
    PlacePicture(picture2_, 3600, 840, 555, 795);
    picture2_->raise();

    frame2_->setGeometry(Px(60), Px(2220), Px(1695), Px(675));
    text2_->setGeometry(Px(120), Px(240), Px(855), Px(315));
    label3_->setGeometry(Px(1020), Px(300), Px(615), Px(315));
    command2_->setGeometry(Px(1800), Px(2160), Px(1215), Px(375));
    command1_->setGeometry(Px(3060), Px(2160), Px(1215), Px(375));
    command3_->setGeometry(Px(1800), Px(2580), Px(1215), Px(375));
    command4_->setGeometry(Px(3060), Px(2580), Px(1215), Px(375));
    // Enter anywhere in the window presses the default button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, command4_, &QPushButton::click);
    }

    connect(&cycle_, &FetchCycle::Label1Caption, label1_, &QLabel::setText);
    // A caption cut at the label's edge is read whole in the tooltip.
    connect(&cycle_, &FetchCycle::Label1Caption, this, [this] {
        SetLabel1Tip(StatusTip::Line::Caption, label1_->Elided() ? label1_->text() : QString());
    });
    connect(&cycle_, &FetchCycle::Label1Shade, this, [this](FetchCycle::Shade shade) {
        if (shade != FetchCycle::Shade::Fetching || firstFetchBegun_)
            return;
        firstFetchBegun_ = true;
        SetLabel1Tip(StatusTip::Line::FirstFetch, QString());
    });
    connect(&cycle_, &FetchCycle::Label2Caption, label2_, &QLabel::setText);
    connect(&cycle_, &FetchCycle::Label1Shade, this, &Form1::SetLabel1Shade);
    // A URL's page: where it comes from, redirects followed; and why it is not asked at all.
    SetLabel1Tip(StatusTip::Line::FinalUrl, cycle_.FinalUrl());
    connect(&cycle_, &FetchCycle::FinalUrlChanged, this,
            [this](const QString& url) { SetLabel1Tip(StatusTip::Line::FinalUrl, url); });
    if (!cycle_.Refusal().isEmpty()) {
        label1_->setText(cycle_.Refusal());
        SetLabel1Tip(StatusTip::Line::Caption, cycle_.Refusal());
        SetLabel1Shade(FetchCycle::Shade::Error);
    }
    cycle_.SetPosesGet([this](const std::string& text) { PosesGet(text); });
    connect(text2_, &QLineEdit::textChanged, &cycle_, &FetchCycle::SetIntervalText);

    // While the delta log loads the chart comes as soon as its samples are in.
    connect(command1_, &QPushButton::clicked, this, [this] { chart_.Present(); });
    // The delta log's own name: the button's old upper-case spelling named the same file only
    // where names ignore case.
    connect(command2_, &QPushButton::clicked, this,
            [this] { OpenLog(QString::fromLatin1(kDeltaLogName)); });
    connect(command3_, &QPushButton::clicked, this,
            [this] { OpenLog(QString::fromLatin1(kMainLogName)); });
    connect(command4_, &QPushButton::clicked, this, &Form1::HideWindow);

    // Loading: the tray icon object, the filter on the interval box (it writes 1), the stored
    // interval into the box, which starts polling.
    tray_ = std::make_unique<xTray>(services_.trayShell, this);
    notice_ = new LogNotice(*tray_, command3_, command2_, this);
    alerts_ = new WindowAlerts(services_.registry, services_.gmt, services_.decimalSeparator,
                               *tray_, this);
    for (const auto& [appender, log, name] :
         {std::tuple{&sampler_.MainAppender(), LogNotice::Log::Main, kMainLogName},
          std::tuple{&chart_.DeltaAppender(), LogNotice::Log::Delta, kDeltaLogName}})
        appender->SetStateHandler([notice = notice_->HandlerFor(log),
                                   alert = alerts_->LogHandler(name)](const auto& state) {
            notice(state);
            alert(state);
        });
    // The alerts' dialog, without changing what the tray icon's presses do.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { alerts_->ContextMenu()->popup(mapToGlobal(at)); });
    connect(&cycle_, &FetchCycle::FetchEnded, this,
            [this](FetchCycle::Ending ending, double, const FetchCause& cause) {
                if (ending != FetchCycle::Ending::Parsed)
                    alerts_->FetchFailed(cause);
            });
    connect(tray_.get(), &xTray::LButtonDown, this, &Form1::ShowWindow);
    connect(tray_.get(), &xTray::RButtonDown, this, &Form1::ShowWindow);
    AttachNumericBox(text2_, 2, 1, 65, 1, nullptr);
    text2_->setText(FromAnsi(StoredIntervalText(services_.registry, services_.decimalSeparator)));
    // The poll timer restarts at every change of the box; the due time moves with it.
    connect(text2_, &QLineEdit::textChanged, this, &Form1::ShowFirstFetchDue);
    ShowFirstFetchDue();
}

void Form1::SetLabel1Tip(StatusTip::Line line, const QString& text) {
    label1Tip_.Set(line, text);
    label1_->setToolTip(label1Tip_.Text());
}

void Form1::ShowFirstFetchDue() {
    // A refused URL is never fetched.
    if (firstFetchBegun_ || !cycle_.Timer1().isActive() || !cycle_.Refusal().isEmpty())
        return;
    GmtMoment due = services_.gmt.Now();
    due.time += cycle_.Timer1().interval() / 1000.0 / 86400.0;
    services_.gmt.FromGMT(due.date, due.time);
    const std::string stamp = cGMT::GetText(due.date, due.time);
    SetLabel1Tip(StatusTip::Line::FirstFetch,
                 QStringLiteral("Первое получение данных в %1")
                     .arg(QString::fromLatin1(stamp.substr(stamp.find('\t') + 1))));
}

Form1::~Form1() {
    Shutdown();
}

std::string Form1::InFolder(const char* name) const {
    const std::string& folder = services_.workingFolder;
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Form1::SetLabel1Shade(FetchCycle::Shade shade) {
    QPalette p = label1_->palette();
    QColor colour;
    switch (shade) {
        case FetchCycle::Shade::Fetching:
            colour = QColor::fromRgb(kFetchingColour);
            break;
        case FetchCycle::Shade::Error:
            colour = Qt::white;
            break;
        case FetchCycle::Shade::Normal:
        default:
            colour = palette().color(QPalette::Active, QPalette::Dark);
            break;
    }
    p.setColor(QPalette::Window, colour);
    label1_->setPalette(p);
    label1_->update();
}

void Form1::PosesGet(const std::string& receivedText) {
    const Sampler::Outcome outcome = sampler_.Take(receivedText);
    alerts_->Sampled(outcome);
    if (!outcome.valid)
        return;
    DrawBars(receivedText);
    QString status = FromAnsi(outcome.statusText);
    status.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text1_->setPlainText(status);
}

void Form1::DrawBars(const std::string& text) {
    for (const BarBox& b : PageBars(text, picture1_->ScaleHeight()))
        picture1_->Box(b.x1, b.bottom, b.x2, b.top, picture1_->ForeColor(), true);
    if (!sampler_.PrevSample())
        return;
    // The scale is the chart's largest percentage, loaded samples included: while they load,
    // the bars wait for them and are drawn in turn.
    chart_.WhenLoaded([this, sample = sampler_.PrevSample()] {
        for (const BarBox& b : ScaledBars(*sample, chart_.Max(), picture2_->ScaleHeight()))
            picture2_->Box(b.x1, b.bottom, b.x2, b.top, picture2_->ForeColor(), true);
    });
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    tray_->Create(picture1_);
    tray_->SetIcon(windowIcon());
    tray_->SetTooltip(notice_->TrayText());  // "Kordaxi" while the logs are well
    // Without a window manager nothing activates the window; the readme comes all the same.
    if (!services_.windowsGetActivated || !services_.windowsGetActivated())
        QTimer::singleShot(0, this, &Form1::ReadmeStep);
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ReadmeStep();
}

void Form1::ReadmeStep() {
    if (readmeShown_ || shutDown_)
        return;
    readmeShown_ = true;
    QCoreApplication::processEvents();
    QFile text(QStringLiteral(":/strings/101"));
    QByteArray utf8;
    if (text.open(QIODevice::ReadOnly))
        utf8 = text.readAll();
    // Replaced, not written through: a link planted in a shared folder aims nowhere.
    std::string error;
    if (!ReplaceFileOrLink(InFolder("readme.txt"), ToAnsi(QString::fromUtf8(utf8)), &error)) {
        notice_->ShowReadmeFailure(RussianReason(error));
        return;
    }
    // No box at start: the readme is a courtesy, and standard error hears why it did not come.
    const auto say = [](const QString& why) {
        std::fprintf(stderr, "Kordaxi: readme.txt: %s\n", why.toLocal8Bit().constData());
    };
    const bool started = services_.shell.Open(
        QStringLiteral("readme.txt"), QString::fromStdString(services_.workingFolder),
        [say](const OpenFailure& failure) {
            say(OpenFailureText(failure).replace(QLatin1String("\n\n"), QLatin1String(" ")));
        });
    if (!started)
        say(QStringLiteral("xdg-open не найдена или не запускается"));
}

void Form1::OpenLog(const QString& name) {
    const QString folder = QString::fromStdString(services_.workingFolder);
    const QString path = QDir::toNativeSeparators(QDir(folder).absoluteFilePath(name));
    // Without an opener, or with one that gives up, the button would do nothing visible; the
    // user is told why, once per press.
    const QPointer<Form1> self(this);
    const bool started = services_.shell.Open(name, folder, [self, path](const OpenFailure& f) {
        if (self)
            self->services_.messages.ShowWarning(
                self,
                QStringLiteral("Не удалось открыть файл %1.\n\n%2").arg(path, OpenFailureText(f)),
                QStringLiteral("Kordaxi"));
    });
    if (started)
        return;
    services_.messages.ShowWarning(
        this,
        QStringLiteral("Не удалось открыть файл %1.\n\nПрограмма xdg-open, которая открывает "
                       "файлы приложением по умолчанию, не найдена или не запускается; она "
                       "входит в пакет xdg-utils.")
            .arg(path),
        QStringLiteral("Kordaxi"));
}

void Form1::HideWindow() {
    if (tray_ && tray_->IconAdded() && tray_->ShellVersion() > 0)
        hide();
    else
        showMinimized();  // no notification area to come back from: stay on the task bar
}

void Form1::ShowWindow() {
    showNormal();
    raise();
    activateWindow();
}

bool Form1::QueryUnload(UnloadReason reason) {
    if (shutDown_)
        return true;
    if (reason == UnloadReason::User) {
        const MessageBoxAnswer answer = services_.messages.AskYesNoCancel(
            this,
            QStringLiteral("Закрытие программы!, нажмите ДА чтобы выгрузить, НЕТ что-бы свернуть"),
            QStringLiteral("Kordaxi"));
        if (answer == MessageBoxAnswer::No) {
            HideWindow();
            return false;
        }
        if (answer != MessageBoxAnswer::Yes)
            return false;
    }
    Shutdown();
    return true;
}

void Form1::SystemClose() {
    systemClosing_ = true;
    QueryUnload(UnloadReason::System);
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    const UnloadReason reason =
        systemClosing_ || !event->spontaneous() ? UnloadReason::System : UnloadReason::User;
    if (QueryUnload(reason))
        event->accept();
    else
        event->ignore();
}

void Form1::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    cycle_.Stop();
    // What waits for the logs goes out now, in order; a merge that holds the lock is waited
    // for a while, not for ever.
    // A load still running is waited for: the changes that came meanwhile follow its samples.
    chart_.FinishLoad();
    sampler_.MainAppender().SetStateHandler({});
    chart_.DeltaAppender().SetStateHandler({});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> mainLeft, deltaLeft;
    sampler_.MainAppender().Finish(deadline, &mainLeft);
    chart_.DeltaAppender().Finish(deadline, &deltaLeft);
    if (services_.unwritten) {
        PrintUnwritten(services_.unwritten, kMainLogName, mainLeft);
        PrintUnwritten(services_.unwritten, kDeltaLogName, deltaLeft);
    }
    allWritten_ = mainLeft.empty() && deltaLeft.empty();
    DetachNumericBox(text2_);
    if (tray_)
        tray_->Destroy();
    // From here on a failing step is passed over.
    const LeadingNumber n = ParseLeadingNumber(ToAnsi(text2_->text()));
    const std::int32_t seconds =
        n.hasDigit ? RoundToInt32(std::clamp(n.value, 1.0, 65.0)) : std::int32_t{1};
    try {
        services_.registry.SetValue(HKEY_CURRENT_USER, kPollerSettingsKey, kIntervalValueName,
                                    REG_DWORD, RegVariant(std::int32_t{10000}),
                                    RegVariant(seconds));
    } catch (const std::exception&) {
    }
    chart_.Unload();
    Q_EMIT Unloaded();
}
