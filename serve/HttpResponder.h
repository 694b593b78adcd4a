#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "platform/MonotonicClock.h"
#include "serve/HttpRequest.h"

class QTcpSocket;

// What the responder allows a client, settable for tests.
struct HttpLimits {
    int maxConnections = 16;
    // The time a client has to send a whole request: from the request's first byte, or from
    // the opening or the last answer while it sends nothing. Nothing it sends or is answered
    // in the meantime adds to it.
    std::chrono::milliseconds idle{10000};
    std::size_t requestHeadLimit = kRequestHeadLimit;
    // A client's requests are not read on while more than this of its answers waits to be
    // written, and it is closed when nothing of them drains for the drain time.
    std::size_t unwrittenLimit = 64 * 1024;
    std::chrono::milliseconds drain{10000};
    // When every place is taken, a new connection takes the place of the oldest one that has
    // sent no whole request; one that has sent nothing at all keeps its place this long, so
    // that a client that connects and then writes is not turned away by the next one.
    std::chrono::milliseconds fresh{2000};
    // How often the clocks are looked at while there are connections.
    std::chrono::milliseconds sweep{250};
};

// Answers what a connection has received since its last answer, within the head limit.
using HttpAnswerer = std::function<HttpExchange(std::string_view received, std::size_t limit)>;

// An HTTP/1.1 responder's sockets, on whichever thread it lives: connections are taken up to
// the limit and the rest wait in the listen queue; each is answered as its requests complete,
// in turn, and held to the limits by the clock given.
class HttpResponder : public QObject {
    Q_OBJECT
  public:
    HttpResponder(HttpAnswerer answerer, HttpLimits limits, const MonotonicClock& clock);
    ~HttpResponder() override;

    // False with error set when the address cannot be had.
    bool Listen(const std::string& host, unsigned port, QString& error);
    quint16 Port() const { return server_.serverPort(); }
    // The most connections served at once since the start.
    int PeakConnections() const { return peak_.load(); }
    int Connections() const { return static_cast<int>(connections_.size()); }
    // Bytes held for the clients: requests read and not yet answered, answers not yet written.
    std::size_t Held() const;
    // Bytes read from the clients since the start.
    std::uint64_t BytesRead() const { return bytesRead_; }
    // Closes the connections whose time is up by the clock; done on the responder's own timer
    // too.
    void Sweep();
    void CloseAll();

  private:
    struct Connection {
        std::uint64_t serial = 0;  // the order of acceptance
        QByteArray received;       // read and not yet answered
        double quietSince = 0;     // opened, or its last answer written whole
        double requestSince = -1;  // the first byte of the request being received
        double drainSince = -1;    // answers wait: the last time some of them went out
        bool whole = false;        // it has sent a whole request
        bool closing = false;
    };
    void TakePending();
    bool GiveUpAPlace();
    void Serve(QTcpSocket* socket);
    void OnWritten(QTcpSocket* socket);
    void Drop(QTcpSocket* socket, bool takeNext = true);

    const HttpAnswerer answerer_;
    const HttpLimits limits_;
    const MonotonicClock& clock_;
    QTcpServer server_;
    QTimer sweep_;
    std::map<QTcpSocket*, Connection> connections_;
    std::uint64_t accepted_ = 0;
    std::uint64_t bytesRead_ = 0;
    bool waiting_ = false;  // a connection waits for a place
    std::atomic<int> peak_{0};
};
