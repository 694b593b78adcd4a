#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "platform/BoundedBuffer.h"
#include "platform/NetworkSetup.h"
#include "poller/FetchOutcome.h"
#include "poller/FetchTexts.h"
#include "poller/FetchTransport.h"

// One fetch at a time of the standings page, the text handed on for sampling once a little
// more than 11 KB of it have arrived. The poll timer starts fetches, the progress timer shows
// the elapsed time and ends a fetch that takes too long. Every fetch ends in one place, which
// sets the labels and tells how it ended, with the cause, as data.
//
// A bare host setting ("name", "name:port") is asked with the old fixed request over a fresh
// plain connection (RawTransport), and the raw answer is the text. A URL is asked as current
// servers accept (UrlTransport); the text is the decoded body, parsed past the cut-off or when
// the answer ends, and a status other than 2xx ends the fetch like a socket error.
class FetchCycle : public QObject {
    Q_OBJECT
  public:
    // The status label's background: the button-shadow colour, light red while fetching,
    // white after a fetch that failed.
    enum class Shade { Normal, Fetching, Error };
    using Ending = FetchEnding;

    FetchCycle(const std::string& hostSetting, std::function<double()> seconds,
               char decimalSeparator, QObject* parent = nullptr);
    ~FetchCycle() override;

    // Gets the received text once more than the cut-off has arrived.
    void SetPosesGet(std::function<void(const std::string&)> posesGet) {
        posesGet_ = std::move(posesGet);
    }
    // Lets pending events run once, so the fetching shade shows before the connect.
    void SetProcessPendingEvents(std::function<void()> process) { process_ = std::move(process); }

    // Starts a fetch unless one is in flight or the setting is refused.
    void GetPoses();

    // The interval box's text: whole seconds, kept within 1 to 65 (no number gives 1). Every
    // change sets the poll timer and starts it.
    void SetIntervalText(const QString& text);
    static int IntervalMilliseconds(const QString& text);

    // Progress timer tick: the elapsed time, and the time-out.
    void Timer2Tick();

    // The program is ending: connection closed, both timers stopped, whatever the state.
    void Stop();

    // Why the host setting is never asked (a URL, or a bare host's port or user information,
    // that cannot be), empty when it is asked.
    const QString& Refusal() const { return refusal_; }
    bool UrlForm() const { return host_.url; }
    // Where the page came from at the last fetch that got one, redirects followed; before
    // that the setting's own URL. Empty for the bare form.
    const QString& FinalUrl() const { return finalUrl_; }

    bool Busy() const { return busy_; }
    const std::string& ReceivedText() const { return received_.Text(); }
    QTimer& Timer1() { return timer1_; }

  Q_SIGNALS:
    void Label1Caption(const QString& caption);
    void Label1Shade(FetchCycle::Shade shade);
    void Label2Caption(const QString& caption);
    // The page now comes from another URL than before (a redirect).
    void FinalUrlChanged(const QString& url);
    // Every fetch that started ends with this, after the labels are set: how it ended, how
    // long it took, and why (Kind::None for a parsed text).
    void FetchEnded(FetchCycle::Ending ending, double seconds, const FetchCause& cause);

  private:
    // A URL setting as it is asked; an empty URL, with the setting's refusal set, when it
    // cannot be, and for the bare form.
    QUrl AskedUrl();
    FetchTransport::Sink TransportSink();
    void Take(const QByteArray& bytes);
    void Parse();
    void End(Ending ending, double seconds, const FetchCause& cause);

    HostSetting host_;
    std::function<double()> seconds_;
    char decimalSeparator_;
    std::function<void(const std::string&)> posesGet_;
    std::function<void()> process_;

    // The page so far, no more of it than the network's read buffer holds.
    BoundedBuffer received_{NetworkSetup::kReadBuffer};
    bool busy_ = false;
    // The moment the fetch began.
    double fetchSeconds_ = 0;
    QTimer timer1_;
    QTimer timer2_;
    FetchTransport* transport_ = nullptr;

    QString refusal_;
    QString finalUrl_;
};
