#include "serve/HttpServer.h"

#include <QMetaObject>

HttpServer::HttpServer(HttpAnswerer answerer, HttpLimits limits) {
    thread_.setObjectName(QStringLiteral("http"));
    // Small stack: the thread runs an event loop and short answers, nothing deep.
    thread_.setStackSize(256 * 1024);
    responder_ = new HttpResponder(std::move(answerer), limits, clock_);
    responder_->moveToThread(&thread_);
    thread_.start();
}

HttpServer::~HttpServer() {
    // The thread deletes it, with its sockets, as its event loop ends.
    responder_->deleteLater();
    thread_.quit();
    thread_.wait();
}

bool HttpServer::Listen(const std::string& host, unsigned port, QString& error) {
    bool ok = false;
    QMetaObject::invokeMethod(
        responder_, [&] { ok = responder_->Listen(host, port, error); },
        Qt::BlockingQueuedConnection);
    return ok;
}

quint16 HttpServer::Port() const {
    quint16 port = 0;
    QMetaObject::invokeMethod(
        responder_, [&] { port = responder_->Port(); }, Qt::BlockingQueuedConnection);
    return port;
}

int HttpServer::PeakConnections() const {
    return responder_->PeakConnections();
}
