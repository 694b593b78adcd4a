#pragma once

#include <memory>
#include <string>

#include <QMenu>
#include <QObject>
#include <QPointer>

#include "alerts/AlertCenter.h"
#include "alerts/AlertsDialog.h"
#include "logs/LogAppender.h"
#include "logs/cGMT.h"
#include "poller/FetchOutcome.h"
#include "poller/Sampler.h"
#include "support/Registry.h"
#include "support/xTray.h"

// The alerts of the windowed poller: the rules and channels as stored, the desktop's
// notifications among them (the tray balloon where no notification server answers), rebuilt
// whenever the dialog stores new settings. The window tells it what each fetch brought.
class WindowAlerts : public QObject {
    Q_OBJECT
  public:
    WindowAlerts(Registry& registry, const cGMT& gmt, char decimalSeparator, xTray& tray,
                 QWidget* window);
    ~WindowAlerts() override;

    // What a fetch brought, after the sample step: a reading or a page without standings.
    void Sampled(const Sampler::Outcome& outcome);
    // A fetch ended in an error or the time-out.
    void FetchFailed(const FetchCause& cause);
    // For a log appender, stable across rebuilds; may be called on any thread.
    LogAppender::StateHandler LogHandler(const std::string& logName);

    // The window's context menu, with "Оповещения…" in it.
    QMenu* ContextMenu() const { return menu_; }
    // Opens the dialog (one at a time).
    AlertsDialog* OpenDialog();
    // None while every rule is off.
    AlertCenter* Center() const { return center_.get(); }
    // The rules as last read from the settings.
    const AlertRuleSettings& Rules() const { return rules_; }

  Q_SIGNALS:
    // Every alert, by its rule's name: for counters.
    void Raised(const QString& rule);
    // The rules now on, whenever the stored settings are taken afresh with one on.
    void RulesInForce(const AlertRuleSettings& rules);

  private:
    void Rebuild();

    Registry& registry_;
    const cGMT& gmt_;
    char separator_;
    xTray& tray_;
    QWidget* window_;
    QMenu* menu_;
    QPointer<AlertsDialog> dialog_;
    std::unique_ptr<AlertCenter> center_;
    AlertRuleSettings rules_;
    std::shared_ptr<PostGate> gate_;
};
