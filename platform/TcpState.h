#pragma once

#include <QSslConfiguration>
#include <QtGlobal>

// Tells a connection the peer reset from one it closed in order. Qt reports both as the remote
// host closing and lets go of the descriptor first, so the watch keeps a second descriptor of
// the same socket for asking the kernel afterwards. Release it whenever the connection is
// dropped: while it is held the socket stays open.
class TcpPeerWatch {
  public:
    TcpPeerWatch() = default;
    ~TcpPeerWatch() { Release(); }
    TcpPeerWatch(const TcpPeerWatch&) = delete;
    TcpPeerWatch& operator=(const TcpPeerWatch&) = delete;

    void Watch(qintptr socketDescriptor);
    bool WasReset() const;
    void Release();

  private:
    int fd_ = -1;
};

// What a TLS fetch trusts: the system's CA store, and, as OpenSSL-based tools do, the
// certificates in the file SSL_CERT_FILE names when it is set. The peer is always verified.
QSslConfiguration VerifyingTlsConfiguration();
