#include "serve/HttpResponder.h"

#include <vector>

#include <QHostAddress>
#include <QTcpSocket>

#include "platform/ErrorReason.h"

namespace {

// Qt reads no more from the socket than this ahead of the responder: a client that is not
// being read waits in the kernel, not in memory.
constexpr qint64 kReadAhead = 16 * 1024;

double Seconds(std::chrono::milliseconds ms) {
    return static_cast<double>(ms.count()) / 1000.0;
}

}  // namespace

HttpResponder::HttpResponder(HttpAnswerer answerer, HttpLimits limits, const MonotonicClock& clock)
    : answerer_(std::move(answerer)), limits_(limits), clock_(clock), server_(this), sweep_(this) {
    // Qt accepts ahead of the program up to this many; the rest wait in the kernel's queue.
    server_.setMaxPendingConnections(1);
    server_.setListenBacklogSize(128);
    connect(&server_, &QTcpServer::newConnection, this, &HttpResponder::TakePending);
    sweep_.setInterval(limits_.sweep);
    connect(&sweep_, &QTimer::timeout, this, &HttpResponder::Sweep);
}

HttpResponder::~HttpResponder() {
    CloseAll();
}

bool HttpResponder::Listen(const std::string& host, unsigned port, QString& error) {
    const QHostAddress address(QString::fromStdString(host));
    if (address.isNull()) {
        error = QStringLiteral("%1 не IP-адрес").arg(QString::fromStdString(host));
        return false;
    }
    if (!server_.listen(address, static_cast<quint16>(port))) {
        error = SocketReason(server_.serverError());
        return false;
    }
    return true;
}

void HttpResponder::CloseAll() {
    server_.close();
    while (!connections_.empty())
        Drop(connections_.begin()->first);
}

std::size_t HttpResponder::Held() const {
    std::size_t held = 0;
    for (const auto& [socket, c] : connections_)
        held += static_cast<std::size_t>(c.received.size() + socket->bytesToWrite());
    return held;
}

bool HttpResponder::GiveUpAPlace() {
    const double now = clock_.Seconds();
    QTcpSocket* oldest = nullptr;
    std::uint64_t serial = 0;
    for (const auto& [socket, c] : connections_) {
        if (c.whole || c.closing)
            continue;
        if (c.requestSince < 0 && now - c.quietSince < Seconds(limits_.fresh))
            continue;
        if (!oldest || c.serial < serial) {
            oldest = socket;
            serial = c.serial;
        }
    }
    if (!oldest)
        return false;
    Drop(oldest, false);
    return true;
}

void HttpResponder::TakePending() {
    while (server_.hasPendingConnections()) {
        if (static_cast<int>(connections_.size()) >= limits_.maxConnections && !GiveUpAPlace()) {
            // The connection waits in Qt's queue, the rest in the kernel's, until a place frees
            // or can be given up.
            server_.pauseAccepting();
            waiting_ = true;
            return;
        }
        QTcpSocket* socket = server_.nextPendingConnection();
        waiting_ = false;
        if (!socket)
            break;
        socket->setReadBufferSize(kReadAhead);
        Connection& c = connections_[socket];
        c.serial = ++accepted_;
        c.quietSince = clock_.Seconds();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { OnWritten(socket); });
        peak_.store(std::max(peak_.load(), static_cast<int>(connections_.size())));
        if (!sweep_.isActive())
            sweep_.start();
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
}

void HttpResponder::Serve(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    if (c.closing) {
        bytesRead_ += static_cast<std::uint64_t>(socket->readAll().size());
        return;
    }
    const double now = clock_.Seconds();
    // Requests sent one after the other on a kept connection are answered in turn, as long
    // as the client takes its answers.
    while (static_cast<std::size_t>(socket->bytesToWrite()) <= limits_.unwrittenLimit) {
        const HttpExchange ex = answerer_(
            std::string_view(c.received.constData(), static_cast<std::size_t>(c.received.size())),
            limits_.requestHeadLimit);
        if (!ex.complete) {
            const QByteArray more = socket->read(kReadAhead);
            if (more.isEmpty())
                break;
            if (c.received.isEmpty()) {
                c.requestSince = now;
                // Its place can be given up now: one may be waiting for it. Not from here,
                // where this very connection is being served.
                if (waiting_)
                    QMetaObject::invokeMethod(this, &HttpResponder::Sweep, Qt::QueuedConnection);
            }
            c.received += more;
            bytesRead_ += static_cast<std::uint64_t>(more.size());
            continue;
        }
        c.whole = true;
        socket->write(ex.answer.data(), static_cast<qint64>(ex.answer.size()));
        c.received.remove(0, static_cast<qsizetype>(ex.consumed));
        // What is left came with this request's bytes or after them.
        c.requestSince = c.received.isEmpty() ? -1 : now;
        if (ex.close) {
            c.closing = true;
            c.received.clear();
            c.requestSince = -1;
            c.drainSince = now;
            // May drop the connection at once, when all is out already.
            socket->disconnectFromHost();
            return;
        }
    }
    if (socket->bytesToWrite() > 0 && c.drainSince < 0)
        c.drainSince = now;
}

void HttpResponder::OnWritten(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    const double now = clock_.Seconds();
    if (socket->bytesToWrite() > 0) {
        c.drainSince = now;
    } else {
        c.drainSince = -1;
        c.quietSince = now;
        if (c.closing) {
            Drop(socket);
            return;
        }
    }
    // Answers drained: the requests that waited are read on.
    if (static_cast<std::size_t>(socket->bytesToWrite()) <= limits_.unwrittenLimit)
        Serve(socket);
}

void HttpResponder::Sweep() {
    const double now = clock_.Seconds();
    std::vector<QTcpSocket*> due;
    for (const auto& [socket, c] : connections_) {
        if (socket->bytesToWrite() > 0) {
            if (c.drainSince >= 0 && now - c.drainSince >= Seconds(limits_.drain))
                due.push_back(socket);
        } else if (c.requestSince >= 0) {
            if (now - c.requestSince >= Seconds(limits_.idle))
                due.push_back(socket);
        } else if (now - c.quietSince >= Seconds(limits_.idle)) {
            due.push_back(socket);
        }
    }
    for (QTcpSocket* socket : due)
        Drop(socket, false);
    // A connection that waits for a place may have one now: time has made a fresh one old, or
    // a request has begun to trickle in.
    if (server_.isListening()) {
        server_.resumeAccepting();
        TakePending();
    }
}

void HttpResponder::Drop(QTcpSocket* socket, bool takeNext) {
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (connections_.empty())
        sweep_.stop();
    // Once closed, the server has no socket to resume: CloseAll drops on a closed server.
    if (!takeNext || !server_.isListening())
        return;
    server_.resumeAccepting();
    TakePending();
}
