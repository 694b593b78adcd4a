#pragma once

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
