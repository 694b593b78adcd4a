#include "export/MetricsServer.h"

#include <QMetaObject>

MetricsServer::MetricsServer(const PollerMetrics& metrics, MetricsLimits limits) {
    thread_.setObjectName(QStringLiteral("metrics"));
    // Small stack: the thread runs an event loop and short answers, nothing deep.
    thread_.setStackSize(256 * 1024);
    responder_ = new MetricsResponder(metrics, limits);
    responder_->moveToThread(&thread_);
    thread_.start();
}

MetricsServer::~MetricsServer() {
    // The thread deletes it, with its sockets, as its event loop ends.
    responder_->deleteLater();
    thread_.quit();
    thread_.wait();
}

bool MetricsServer::Listen(const MetricsAddress& address, QString& error) {
    bool ok = false;
    QMetaObject::invokeMethod(
        responder_, [&] { ok = responder_->Listen(address, error); }, Qt::BlockingQueuedConnection);
    return ok;
}

quint16 MetricsServer::Port() const {
    quint16 port = 0;
    QMetaObject::invokeMethod(
        responder_, [&] { port = responder_->Port(); }, Qt::BlockingQueuedConnection);
    return port;
}

int MetricsServer::PeakConnections() const {
    return responder_->PeakConnections();
}
