/*
 * Serves the metrics over Qt's signals on a single thread. TakePending moves waiting sockets into
 * the connection map, OnReadyRead answers the whole requests in a socket's buffer, and Drop
 * removes the socket and lets the next one in. The map is the record of what is alive: a signal
 * for a socket no longer in it is ignored.
 */
#include "export/MetricsResponder.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "platform/ErrorReason.h"

MetricsResponder::MetricsResponder(const PollerMetrics& metrics, MetricsLimits limits)
    : metrics_(metrics), limits_(limits), server_(this) {
    // Qt accepts ahead of the program up to this many; the rest wait in the kernel's queue.
    server_.setMaxPendingConnections(1);
    server_.setListenBacklogSize(128);
    connect(&server_, &QTcpServer::newConnection, this, &MetricsResponder::TakePending);
}

MetricsResponder::~MetricsResponder() {
    CloseAll();
}

bool MetricsResponder::Listen(const MetricsAddress& address, QString& error) {
    // Only a literal IP address is taken; no host name is looked up.
    const QHostAddress host(QString::fromStdString(address.host));
    if (host.isNull()) {
        error = QStringLiteral("%1 не IP-адрес").arg(QString::fromStdString(address.host));
        return false;
    }
    if (!server_.listen(host, static_cast<quint16>(address.port))) {
        error = SocketReason(server_.serverError());
        return false;
    }
    return true;
}

void MetricsResponder::CloseAll() {
    // Closing comes first, or each Drop would resume accepting and take in new connections while
    // this loop empties the map.
    server_.close();
    while (!connections_.empty())
        Drop(connections_.begin()->first);
}

void MetricsResponder::TakePending() {
    while (static_cast<int>(connections_.size()) < limits_.maxConnections &&
           server_.hasPendingConnections()) {
        QTcpSocket* socket = server_.nextPendingConnection();
        if (!socket)
            break;
        Connection& c = connections_[socket];
        // As a child of the socket, the timer is deleted with it.
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.idle->setInterval(limits_.idle);
        connect(c.idle, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const auto it = connections_.find(socket);
            if (it != connections_.end() && it->second.closing && socket->bytesToWrite() == 0)
                Drop(socket);
        });
        // Arriving bytes do not restart the timer, only an answer does: with 10 s allowed, a
        // client sending one byte every 9 s is still dropped.
        c.idle->start();
        peak_.store(std::max(peak_.load(), static_cast<int>(connections_.size())));
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
    if (static_cast<int>(connections_.size()) >= limits_.maxConnections)
        server_.pauseAccepting();
}

void MetricsResponder::OnReadyRead(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    // Read even when closing, so that late bytes are thrown away instead of piling up in the
    // socket.
    const QByteArray bytes = socket->readAll();
    if (c.closing)
        return;
    c.received += bytes;
    // Requests sent one after the other on a kept connection are answered in turn.
    for (;;) {
        const MetricsExchange ex = AnswerMetricsRequest(
            std::string_view(c.received.constData(), static_cast<std::size_t>(c.received.size())),
            metrics_, limits_.requestHeadLimit);
        if (!ex.complete)
            return;
        socket->write(ex.answer.data(), static_cast<qint64>(ex.answer.size()));
        // What follows the answered request stays for the next turn: of 70 bytes holding requests
        // of 40 and 30, the first turn leaves 30.
        c.received.remove(0, static_cast<qsizetype>(ex.consumed));
        if (ex.close) {
            c.closing = true;
            c.received.clear();
            socket->disconnectFromHost();
            // The answer's last bytes get the idle time to go out, no more.
            c.idle->start();
            return;
        }
        c.idle->start();
    }
}

void MetricsResponder::Drop(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    connections_.erase(it);
    // The signals are cut before abort, which could otherwise report the disconnect back here.
    // Deletion is deferred because Drop may be running inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // Once closed, the server has no socket to resume: CloseAll drops on a closed server.
    if (!server_.isListening())
        return;
    server_.resumeAccepting();
    // A connection may have been announced while the map was full, so the queue is looked at here
    // without waiting for another signal.
    TakePending();
}
