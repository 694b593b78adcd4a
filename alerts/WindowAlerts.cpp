/*
 * Connects the poller window to the alert rules and channels. Rebuild reads the stored settings
 * and makes a new AlertCenter, or none when every rule is off; it runs at construction and each
 * time the dialog stores settings. Fetch results and log states are passed to the center in force
 * at that moment and dropped when there is none.
 */
#include "alerts/WindowAlerts.h"

#include <cstdio>

#include <QDBusConnection>

#include "alerts/AlertTexts.h"
#include "alerts/DesktopChannel.h"
#include "platform/AnsiText.h"

namespace {

// The balloon's icons (NIIF_INFO, NIIF_ERROR).
constexpr std::uint32_t kBalloonInfo = 1;
constexpr std::uint32_t kBalloonError = 3;

}  // namespace

WindowAlerts::WindowAlerts(Registry& registry, const cGMT& gmt, char decimalSeparator, xTray& tray,
                           QWidget* window)
    : QObject(window),
      registry_(registry),
      gmt_(gmt),
      separator_(decimalSeparator),
      tray_(tray),
      window_(window),
      menu_(new QMenu(window)),
      gate_(PostGate::For(this)) {
    menu_->addAction(QStringLiteral("Оповещения…"), this, [this] { OpenDialog(); });
    // Signals emitted by this first run reach no outside listener, as nobody can have connected
    // yet; Rules() gives the same settings afterwards.
    Rebuild();
}

WindowAlerts::~WindowAlerts() {
    // Log handlers share the gate and can outlive this object, so it is closed before the members
    // they use are destroyed.
    gate_->Close();
}

void WindowAlerts::Rebuild() {
    const AlertSettings settings = ReadAlertSettings(registry_, separator_);
    center_.reset();
    // Kept before the early return, so Rules() is right also when everything is off.
    rules_ = settings.rules;
    if (!settings.rules.AnyOn())
        return;
    center_ = std::make_unique<AlertCenter>(settings, gmt_, separator_);
    connect(center_.get(), &AlertCenter::Raised, this,
            [this](const Alert& alert) { Q_EMIT Raised(QString::fromStdString(alert.rule)); });
    Q_EMIT RulesInForce(rules_);
    // A desktop without a notification server has the balloon; the others are told here.
    center_->SetFailureOut([](const QString& why) {
        if (!why.startsWith(QLatin1String("desktop: ")))
            std::fprintf(stderr, "Kordaxi: %s\n", why.toUtf8().constData());
    });
    if (settings.desktop) {
        auto* desktop = new DesktopChannel(QDBusConnection::sessionBus());
        desktop->SetFallback([this](const Alert& alert) {
            tray_.ShowBalloon(FromAnsi(alert.text), FromAnsi(alert.title),
                              alert.critical ? kBalloonError : kBalloonInfo);
        });
        center_->AddChannel(desktop);
    }
}

AlertsDialog* WindowAlerts::OpenDialog() {
    // The dialog deletes itself on closing and the QPointer then turns null, so the next call
    // makes a new one.
    if (!dialog_) {
        dialog_ = new AlertsDialog(registry_, separator_, window_);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &AlertsDialog::Stored, this, &WindowAlerts::Rebuild);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

void WindowAlerts::Sampled(const Sampler::Outcome& outcome) {
    if (!center_)
        return;
    // The sample is read only when the outcome is valid; a page without standings counts as a
    // failed fetch.
    if (outcome.valid)
        center_->Reading(*outcome.sample);
    else
        center_->FetchFailed(NoStandingsCause());
}

void WindowAlerts::FetchFailed(const FetchCause& cause) {
    if (center_)
        center_->FetchFailed(cause.text);
}

LogAppender::StateHandler WindowAlerts::LogHandler(const std::string& logName) {
    // Stable across rebuilds: the state goes to whichever center is in force when it arrives.
    return QueuedLogState(gate_, [this, logName](bool failing, const std::string& reason) {
        if (!center_)
            return;
        // The moment the state is handled here, not the moment the appender reported it.
        const GmtMoment now = gmt_.Now();
        center_->Rules().LogState(logName, failing, reason, now.date, now.time);
    });
}
