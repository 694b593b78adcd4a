#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "platform/BoundedBuffer.h"
#include "platform/NetworkSetup.h"
#include "platform/TcpState.h"
#include "poller/FetchTexts.h"

// One fetch at a time of the standings page, the text handed on for sampling once a little
// more than 11 KB of it have arrived. The poll timer starts fetches, the progress timer shows
// the elapsed time and ends a fetch that takes too long. The window shows what the cycle
// reports through the signals.
//
// A bare host setting ("name", "name:port") is asked with the old fixed request over a fresh
// plain connection, and the raw answer is the text. A URL is asked as current servers accept,
// through Qt's network access (TLS, redirects, chunked and compressed bodies, a proxy from the
// environment); the text is the decoded body, parsed past the cut-off or when the answer ends,
// and a status other than 2xx ends the fetch like a socket error.
class FetchCycle : public QObject {
    Q_OBJECT
  public:
    // The status label's background: the button-shadow colour, light red while fetching,
    // white after a socket error.
    enum class Shade { Normal, Fetching, Error };
    // How a fetch ended: its text sampled, a failure shown on white, or the time-out.
    enum class Ending { Parsed, Error, TimedOut };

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

    // Why the host setting is never asked (a URL that cannot be), empty when it is asked.
    const QString& Refusal() const { return refusal_; }
    bool UrlForm() const { return host_.url; }
    // Where the page came from at the last fetch that got one, redirects followed; before
    // that the setting's own URL. Empty for the bare form.
    const QString& FinalUrl() const { return finalUrl_; }

    bool Busy() const { return busy_; }
    const std::string& RequestBytes() const { return requestBytes_; }
    const std::string& ReceivedText() const { return received_.Text(); }
    double FetchSeconds() const { return fetchSeconds_; }
    QTimer& Timer1() { return timer1_; }
    QTimer& Timer2() { return timer2_; }
    QTcpSocket& WorkSock() { return *workSock_; }

  Q_SIGNALS:
    void Label1Caption(const QString& caption);
    void Label1Shade(FetchCycle::Shade shade);
    void Label2Caption(const QString& caption);
    // The page now comes from another URL than before (a redirect).
    void FinalUrlChanged(const QString& url);
    // Every fetch that started ends with this, after the labels are set.
    void FetchEnded(FetchCycle::Ending ending, double seconds);

  private:
    void OnConnected();
    void OnDataArrival();
    void OnError(QAbstractSocket::SocketError error);
    void StartRequest();
    void OnReplyData();
    void OnReplyFinished();
    bool PeerNamed();
    void Take(QIODevice& from);
    void Parse();
    void EndFetch();
    void FailFetch(const QString& description);
    void CloseWorkSock();
    void DropReply();
    void ForgetConnections();

    HostSetting host_;
    std::function<double()> seconds_;
    char decimalSeparator_;
    std::function<void(const std::string&)> posesGet_;
    std::function<void()> process_;

    std::string requestBytes_;
    // The page so far, no more of it than the network's read buffer holds.
    BoundedBuffer received_{NetworkSetup::kReadBuffer};
    bool busy_ = false;
    double fetchSeconds_ = 0;
    QTimer timer1_;
    QTimer timer2_;
    QTcpSocket* workSock_ = nullptr;
    TcpPeerWatch peer_;

    // The URL form.
    QString refusal_;
    QUrl url_;
    QString finalUrl_;
    NetworkSetup network_;
    QPointer<QNetworkReply> reply_;
    std::size_t errorPageBytes_ = 0;  // of an answer with an error status, so far
    bool peerChecked_ = false;
    QString tlsError_;
};
