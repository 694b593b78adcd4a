#include "platform/TcpState.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSslCertificate>
#include <QSslSocket>

void TcpPeerWatch::Watch(qintptr socketDescriptor) {
    Release();
    if (socketDescriptor >= 0)
        fd_ = ::fcntl(static_cast<int>(socketDescriptor), F_DUPFD_CLOEXEC, 0);
}

bool TcpPeerWatch::WasReset() const {
    if (fd_ < 0)
        return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    // An orderly close leaves the socket waiting for our side to close; a reset drops it.
    return info.tcpi_state == TCP_CLOSE;
}

void TcpPeerWatch::Release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

QSslConfiguration VerifyingTlsConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = qEnvironmentVariable("SSL_CERT_FILE");
    if (extra.isEmpty())
        return configuration;
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(extra, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    // Naming any CA list stops Qt from loading the system's store when it needs it, so the
    // system's certificates are named as well.
    if (!certificates.isEmpty())
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
    return configuration;
}
