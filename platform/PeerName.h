#pragma once

#include <QSslCertificate>
#include <QString>

// Whether a server's certificate names the host it was asked for, as RFC 6125 has it: when
// the certificate lists subject alternative names only those count, never the subject's common
// name, and an IP address matches only an IP address entry. Qt's own check also takes the
// common name beside the alternative names, so a TLS fetch asks this once the handshake is
// done.
bool CertificateNamesHost(const QSslCertificate& certificate, const QString& host);
