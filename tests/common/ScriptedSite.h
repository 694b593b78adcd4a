#pragma once

#include <sys/socket.h>

#include <string>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/common/QtWait.h"

// A site on 127.0.0.1 that records what it gets and answers as the test says, byte by byte.
struct ScriptedSite {
    static constexpr int kEventLimitMs = 10000;

    QTcpServer server;
    QList<QTcpSocket*> clients;
    QByteArray request;
    ScriptedSite() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server.nextPendingConnection()) {
                clients.append(c);
                QObject::connect(c, &QTcpSocket::readyRead, [this, c] { request += c->readAll(); });
            }
        });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server.serverPort()); }
    // At least size bytes of requests have come.
    bool WaitForRequest(int size) {
        return WaitFor([&] { return request.size() >= size; }, kEventLimitMs);
    }
    // A request has come whole: the bare one ends in three more CR LF pairs, a URL's in one.
    bool WaitForWholeRequest() {
        return WaitFor([&] { return request.contains("\r\n\r\n"); }, kEventLimitMs);
    }
    void Send(const QByteArray& bytes) {
        clients.last()->write(bytes);
        clients.last()->flush();
    }
    // The last connection ends with a reset, not a close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(clients.last()->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     &hard, sizeof hard);
        clients.last()->abort();
    }
};
