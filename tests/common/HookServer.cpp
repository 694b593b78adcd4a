/*
 * Answers HTTP requests on a loopback port with scripted statuses, over plain TCP or TLS, and
 * records what it received. Serve wires up a new connection's signals, Take gathers its bytes into
 * whole requests, Answer writes the response and Feed keeps an endless body going. Connections and
 * data are noticed through Qt's signals, so the test has to run an event loop.
 */
#include "tests/common/HookServer.h"

#include <chrono>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

HookServer::HookServer(const std::string& certificateFile, const std::string& keyFile) {
    if (!certificateFile.empty()) {
        auto* tls = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(
            QSslCertificate::fromPath(QString::fromStdString(certificateFile)));
        QFile key(QString::fromStdString(keyFile));
        key.open(QIODevice::ReadOnly);
        config.setPrivateKey(QSslKey(&key, QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        connect(tls, &QSslServer::errorOccurred, this,
                [this](QSslSocket*, QAbstractSocket::SocketError) { ++handshakeErrors_; });
        connect(tls, &QSslServer::peerVerifyError, this, [this] { ++handshakeErrors_; });
        server_ = tls;
    } else {
        server_ = new QTcpServer(this);
    }
    // QSslServer emits this once the handshake is done, so Take reads decrypted bytes.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection())
            Serve(socket);
    });
    server_->listen(QHostAddress::LocalHost);
    // No port was given to listen, so the system chose one. It is kept because serverPort() gives
    // 0 after Close, and Url must still name the old port.
    port_ = server_->serverPort();
}

HookServer::~HookServer() = default;

std::string HookServer::Url(const std::string& path) const {
    const bool tls = qobject_cast<QSslServer*>(server_) != nullptr;
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void HookServer::Serve(QTcpSocket* socket) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Take(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        pending_.remove(socket);
        endless_.remove(socket);
        ++disconnects_;
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { Feed(socket); });
    // Bytes that arrived before readyRead was connected may bring no further signal, so they are
    // read here.
    Take(socket);
}

// A read may end in the middle of a request or hold several, so what is incomplete stays in
// pending_ until the next call. With 100 bytes before the blank line and a Content-Length of 20, a
// request is complete at 124 bytes, 4 of them the separator.
void HookServer::Take(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    while (true) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        r.atNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
        requests_.push_back(r);
        // A 0 also uses up its script entry, and the request is still recorded and announced by
        // Received; just the answer is left out.
        const int status = script.empty() ? 200 : script.front();
        if (!script.empty())
            script.pop_front();
        if (status != 0)
            Answer(socket, status);
        Q_EMIT Received();
    }
}

void HookServer::Answer(QTcpSocket* socket, int status) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" + "Content-Type: text/plain\r\n";
    if (status / 100 == 3 && !location.isEmpty())
        head += "Location: " + location + "\r\n";
    switch (body) {
        case Body::Whole:
            socket->write(head + "Content-Length: " + QByteArray::number(answerBody.size()) +
                          "\r\n\r\n" + answerBody);
            bodyBytesSent_ += answerBody.size();
            // Out now: the test may go on to wait for a child without running the loop.
            socket->flush();
            return;
        case Body::EndlessChunks:
            socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            break;
        case Body::DeclaredHuge:
            socket->write(head + "Content-Length: 2147483648\r\n\r\n");
            break;
        case Body::Trickle: {
            socket->write(head + "Content-Length: 1048576\r\n\r\n");
            // The socket owns the timer, which therefore lives until the deferred deletion; the
            // state check covers ticks between disconnection and that.
            auto* tick = new QTimer(socket);
            connect(tick, &QTimer::timeout, socket, [this, socket] {
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write("x");
                    ++bodyBytesSent_;
                }
            });
            tick->start(50);
            socket->flush();
            return;
        }
    }
    // Feed passes over sockets not listed here. This call writes the first piece, and later
    // bytesWritten signals bring the next ones.
    endless_[socket] = 0;
    Feed(socket);
}

// Adds at most one 16 KiB piece per call, and none while more than 256 KiB wait unsent, so a slow
// client does not make the socket's buffer grow without bound.
void HookServer::Feed(QTcpSocket* socket) {
    const auto it = endless_.find(socket);
    if (it == endless_.end() || socket->bytesToWrite() > 256 * 1024)
        return;
    if (*it >= kEndlessLimit) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray piece(16 * 1024, 'x');
    // Chunk sizes are written in hexadecimal, 16384 as 4000. body is read again for each piece, so
    // it must not change while a connection is being fed, or the framing would no longer match the
    // header already sent.
    if (body == Body::EndlessChunks)
        socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    else
        socket->write(piece);
    *it += piece.size();
    bodyBytesSent_ += piece.size();
}
