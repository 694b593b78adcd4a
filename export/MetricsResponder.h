#pragma once

#include <atomic>
#include <chrono>
#include <map>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "export/MetricsHttp.h"
#include "export/PollerMetrics.h"

class QTcpSocket;

// What the endpoint allows a client, settable for tests.
struct MetricsLimits {
    int maxConnections = 16;
    // A connection that has not sent a whole request this long after it opened or after its
    // last answer is closed, however slowly it keeps sending.
    std::chrono::milliseconds idle{10000};
    std::size_t requestHeadLimit = kRequestHeadLimit;
};

// The /metrics endpoint's sockets, on whichever thread it lives: connections are taken up to
// the limit and the rest wait in the listen queue; each is answered from the metrics as its
// request completes.
class MetricsResponder : public QObject {
    Q_OBJECT
  public:
    MetricsResponder(const PollerMetrics& metrics, MetricsLimits limits);
    ~MetricsResponder() override;

    // False with error set when the address cannot be had.
    bool Listen(const MetricsAddress& address, QString& error);
    quint16 Port() const { return server_.serverPort(); }
    // The most connections served at once since the start.
    int PeakConnections() const { return peak_.load(); }
    void CloseAll();

  private:
    struct Connection {
        QByteArray received;
        QTimer* idle = nullptr;
        bool closing = false;
    };
    void TakePending();
    void OnReadyRead(QTcpSocket* socket);
    void Drop(QTcpSocket* socket);

    const PollerMetrics& metrics_;
    const MetricsLimits limits_;
    QTcpServer server_;
    std::map<QTcpSocket*, Connection> connections_;
    std::atomic<int> peak_{0};
};
