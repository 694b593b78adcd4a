#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "alerts/AlertChannel.h"
#include "alerts/AlertRules.h"
#include "alerts/AlertSettings.h"
#include "alerts/PostGate.h"
#include "alerts/WebhookChannel.h"
#include "logs/LogAppender.h"
#include "logs/cGMT.h"

// How long the channels wait; tests shorten them.
struct AlertTiming {
    WebhookTiming webhook;
    int commandKillMs = 10000;
};

// The rules and the channels together: the poller tells it what each fetch brought, the rules
// decide, and every alert goes to each channel that is set and to whoever listens. Nothing here
// waits on a channel.
class AlertCenter : public QObject {
    Q_OBJECT
  public:
    // The webhook and the command channel come from the settings; the desktop is added by the
    // windowed poller.
    AlertCenter(const AlertSettings& settings, const cGMT& gmt, char decimalSeparator,
                AlertTiming timing = {}, QObject* parent = nullptr);
    ~AlertCenter() override;

    // The headless poller's standard output: one line per alert.
    void SetLineOut(std::function<void(const std::string&)> out) { lineOut_ = std::move(out); }
    // Where a channel's failure to deliver an alert is told, one line each.
    void SetFailureOut(std::function<void(const QString&)> out) { failureOut_ = std::move(out); }
    // Takes the channel, which lives as long as this.
    void AddChannel(AlertChannel* channel);
    const std::vector<AlertChannel*>& Channels() const { return channels_; }

    AlertRules& Rules() { return rules_; }

    // What the fetch cycle brought, after the sample step.
    void Reading(const minime& reading) { rules_.Reading(reading); }
    // A fetch that ended without a valid reading; the time is now.
    void FetchFailed(const std::string& cause);
    // For a log appender: may be called on any thread; the rules hear of it on this one's.
    LogAppender::StateHandler LogHandler(const std::string& logName);

    // One test alert to every channel; done gets the failures, none when each delivered, and
    // the names of the channels that took it.
    void SendTest(
        std::function<void(const QStringList& failures, const QStringList& delivered)> done);

  Q_SIGNALS:
    // Every alert as it is raised, the test alert among them: for counters beside the channels.
    void Raised(const Alert& alert);

  private:
    void Deliver(const Alert& alert);

    const cGMT& gmt_;
    AlertRules rules_;
    std::function<void(const std::string&)> lineOut_;
    std::function<void(const QString&)> failureOut_;
    std::vector<AlertChannel*> channels_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<PostGate> gate_;
};

// A log appender's state handler, callable on any thread, that tells the state on the thread
// of the gate's object while the gate is open.
LogAppender::StateHandler QueuedLogState(
    std::shared_ptr<PostGate> gate,
    std::function<void(bool failing, const std::string& reason)> tell);
