#pragma once

#include <string>

#include <QTcpSocket>

#include "platform/TcpState.h"
#include "poller/FetchTexts.h"
#include "poller/FetchTransport.h"

// The bare host setting: the old fixed request over a fresh plain connection, and the raw
// answer, headers and all, is the text.
class RawTransport : public FetchTransport {
  public:
    RawTransport(const HostSetting& host, Sink sink, QObject* parent);

    void Start() override;
    void Close() override;

  private:
    void OnConnected();
    void OnError(QAbstractSocket::SocketError error);

    HostSetting host_;
    std::string request_;
    QTcpSocket* workSock_;
    TcpPeerWatch peer_;
};
