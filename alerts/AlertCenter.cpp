/*
 * Joins the alert rules to the channels. Failed fetches and log states go into the rules with the
 * current GMT time, and the rules hand their alerts back through the sink to Deliver, which tells
 * the line output, then the channels in the order they were added, then the Raised signal. The
 * outcomes come back through callbacks that may run much later, so they, like the queued log
 * states, must first find out whether the center still exists.
 */
#include "alerts/AlertCenter.h"

#include <QMetaObject>
#include <QUrl>

#include "alerts/AlertTexts.h"
#include "alerts/CommandChannel.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"

AlertCenter::AlertCenter(const AlertSettings& settings, const cGMT& gmt, char decimalSeparator,
                         AlertTiming timing, QObject* parent)
    : QObject(parent),
      gmt_(gmt),
      rules_(settings.rules, decimalSeparator, [this](const Alert& a) { Deliver(a); }),
      alive_(std::make_shared<bool>(true)),
      gate_(PostGate::For(this)) {
    if (!settings.webhook.empty())
        AddChannel(
            new WebhookChannel(QUrl(QString::fromStdString(settings.webhook)), timing.webhook));
    if (!settings.command.empty())
        AddChannel(new CommandChannel(settings.command, timing.commandKillMs));
}

AlertCenter::~AlertCenter() {
    gate_->Close();
    *alive_ = false;
}

void AlertCenter::AddChannel(AlertChannel* channel) {
    // Being the parent makes this the owner: QObject's destructor deletes the channel, after the
    // members declared here are already gone.
    channel->setParent(this);
    channels_.push_back(channel);
}

void AlertCenter::Deliver(const Alert& alert) {
    if (lineOut_)
        lineOut_(AlertLine(alert));
    // The callback holds alive_ weakly, so a channel that answers during or after the center's end
    // finds it expired and doesn't touch failureOut_.
    for (AlertChannel* channel : channels_)
        channel->Send(alert,
                      [this, alive = std::weak_ptr<bool>(alive_)](bool ok, const QString& why) {
                          if (!ok && !alive.expired() && failureOut_)
                              failureOut_(why);
                      });
    Q_EMIT Raised(alert);
}

void AlertCenter::FetchFailed(const std::string& cause) {
    const GmtMoment now = gmt_.Now();
    rules_.FetchFailed(cause, now.date, now.time);
}

LogAppender::StateHandler QueuedLogState(
    std::shared_ptr<PostGate> gate,
    std::function<void(bool failing, const std::string& reason)> tell) {
    // Runs on the appender's thread. The posted call takes its own copies of tell and the reason,
    // so it needs nothing of state once this returns.
    return [gate = std::move(gate), tell = std::move(tell)](const LogAppender::State& state) {
        const bool failing = state.kind == LogAppender::State::Kind::Failing;
        // The alert's texts are Windows-1251, like the rest of its words.
        gate->Post([tell, failing, reason = ToAnsi(RussianReason(state.reason))] {
            tell(failing, reason);
        });
    };
}

LogAppender::StateHandler AlertCenter::LogHandler(const std::string& logName) {
    // The appender's worker may call this after the center is gone: the gate, closed when it
    // goes, says whether it still is.
    return QueuedLogState(gate_, [this, logName](bool failing, const std::string& reason) {
        // Taken when the posted call runs, so the alert's time is when this thread heard of the
        // change.
        const GmtMoment now = gmt_.Now();
        rules_.LogState(logName, failing, reason, now.date, now.time);
    });
}

void AlertCenter::SendTest(
    std::function<void(const QStringList& failures, const QStringList& delivered)> done) {
    // The test goes past the rules: it changes none of their state and carries no reading.
    const GmtMoment now = gmt_.Now();
    Alert alert;
    alert.rule = kTestRule;
    alert.title = TestTitle();
    alert.text = TestText();
    alert.date = now.date;
    alert.time = now.time;
    if (lineOut_)
        lineOut_(AlertLine(alert));
    Q_EMIT Raised(alert);
    struct Tally {
        std::size_t left;
        QStringList failures;
        QStringList delivered;
        std::function<void(const QStringList&, const QStringList&)> done;
    };
    // left starts at the full count before the first Send, so a channel that answers inside Send
    // can't end the tally early: with two channels it goes 2, 1, 0. The callbacks share the tally
    // and hold nothing of the center.
    auto tally = std::make_shared<Tally>(Tally{channels_.size(), {}, {}, std::move(done)});
    if (channels_.empty()) {
        // With no channel no callback would ever come, so done is called at once.
        tally->done({}, {});
        return;
    }
    for (AlertChannel* channel : channels_)
        channel->Send(alert, [tally, name = channel->Name()](bool ok, const QString& why) {
            if (ok)
                tally->delivered << name;
            else
                tally->failures << why;
            if (--tally->left == 0)
                tally->done(tally->failures, tally->delivered);
        });
}
