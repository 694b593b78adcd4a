#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "platform/TcpState.h"
#include "poller/FetchTexts.h"

// One fetch at a time of the standings page: a fresh connection, the fixed request, the answer
// gathered until a little more than 11 KB have arrived, then the text is handed on for sampling.
// The poll timer starts fetches, the progress timer shows the elapsed time and ends a fetch
// that takes too long. The window shows what the cycle reports through the signals.
class FetchCycle : public QObject {
    Q_OBJECT
  public:
    // The status label's background: the button-shadow colour, light red while fetching,
    // white after a socket error.
    enum class Shade { Normal, Fetching, Error };

    // hostSetting as stored: "name" or "name:port"; the request names it as it stands. After
    // "http://" or "https://" it names what follows the scheme, and with "https://" the page
    // is fetched over TLS, the handshake's end standing for the connect.
    FetchCycle(const std::string& hostSetting, std::function<double()> seconds,
               char decimalSeparator, QObject* parent = nullptr);

    // Gets the received text once more than the cut-off has arrived.
    void SetPosesGet(std::function<void(const std::string&)> posesGet) {
        posesGet_ = std::move(posesGet);
    }
    // Lets pending events run once, so the fetching shade shows before the connect.
    void SetProcessPendingEvents(std::function<void()> process) { process_ = std::move(process); }

    // Starts a fetch unless one is in flight.
    void GetPoses();

    // The interval box's text: whole seconds, kept within 1 to 65 (no number gives 1). Every
    // change sets the poll timer and starts it.
    void SetIntervalText(const QString& text);
    static int IntervalMilliseconds(const QString& text);

    // Progress timer tick: the elapsed time, and the time-out.
    void Timer2Tick();

    // The program is ending: socket closed, both timers stopped, whatever the state.
    void Stop();

    bool Busy() const { return busy_; }
    const std::string& RequestBytes() const { return requestBytes_; }
    const std::string& ReceivedText() const { return receivedText_; }
    double FetchSeconds() const { return fetchSeconds_; }
    QTimer& Timer1() { return timer1_; }
    QTimer& Timer2() { return timer2_; }
    QTcpSocket& WorkSock() { return *workSock_; }

  Q_SIGNALS:
    void Label1Caption(const QString& caption);
    void Label1Shade(FetchCycle::Shade shade);
    void Label2Caption(const QString& caption);

  private:
    void OnConnected();
    void OnDataArrival();
    void OnError(QAbstractSocket::SocketError error);
    void EndFetch();
    void CloseWorkSock();

    HostSetting host_;
    std::function<double()> seconds_;
    char decimalSeparator_;
    std::function<void(const std::string&)> posesGet_;
    std::function<void()> process_;

    std::string requestBytes_;
    std::string receivedText_;
    bool busy_ = false;
    double fetchSeconds_ = 0;
    QTimer timer1_;
    QTimer timer2_;
    // A QSslSocket for an https:// host, a plain QTcpSocket otherwise.
    QTcpSocket* workSock_ = nullptr;
    QSslSocket* tlsSock_ = nullptr;
    bool tlsConfigured_ = false;
    bool connected_ = false;
    TcpPeerWatch peer_;
};
