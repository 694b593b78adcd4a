#include "poller/RawTransport.h"

#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "platform/NetworkSetup.h"

RawTransport::RawTransport(const HostSetting& host, Sink sink, QObject* parent)
    : FetchTransport(std::move(sink), parent),
      host_(host),
      request_(RequestText(host)),
      workSock_(new QTcpSocket(this)) {
    connect(workSock_, &QTcpSocket::connected, this, &RawTransport::OnConnected);
    // A read buffer's worth at a time: more than the cut-off, so one read either takes all
    // that came or ends the fetch.
    connect(workSock_, &QTcpSocket::readyRead, this,
            [this] { sink_.take(workSock_->read(NetworkSetup::kReadBuffer)); });
    connect(workSock_, &QTcpSocket::errorOccurred, this, &RawTransport::OnError);
}

void RawTransport::Start() {
    // A setting that names no host fails like a host that cannot be found.
    workSock_->connectToHost(QString::fromStdString(host_.ok ? host_.host : std::string()),
                             host_.port);
}

void RawTransport::Close() {
    peer_.Release();
    workSock_->abort();
}

void RawTransport::OnConnected() {
    peer_.Watch(workSock_->socketDescriptor());
    sink_.restart();
    workSock_->write(request_.data(), static_cast<qint64>(request_.size()));
}

void RawTransport::OnError(QAbstractSocket::SocketError error) {
    // The site closing its side in order is no error of the fetch: a fetch that got too little
    // ends by the time-out. A reset arrives the same way from Qt and is an error.
    if (error == QAbstractSocket::RemoteHostClosedError && !peer_.WasReset())
        return;
    sink_.fail({FetchCause::Kind::Socket, static_cast<int>(error), ToAnsi(SocketReason(error))});
}
