/*
 * Decodes the certificate into an OpenSSL X509 and has OpenSSL compare it with the host, either as
 * an address or as a DNS name. A null certificate, an empty host or a failed decoding counts as no
 * match. The alternative names are looked up before the DNS check, because they decide whether the
 * subject may count.
 */
#include "platform/PeerName.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

bool HasAlternativeNames(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return false;
    const bool any = sk_GENERAL_NAME_num(names) > 0;
    GENERAL_NAMES_free(names);
    return any;
}

}  // namespace

bool CertificateNamesHost(const QSslCertificate& certificate, const QString& host) {
    if (certificate.isNull() || host.isEmpty())
        return false;
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given, hence the separate data pointer.
    std::unique_ptr<X509, X509Free> x(d2i_X509(nullptr, &data, der.size()));
    if (!x)
        return false;
    QString name = host;
    // A URL writes an IPv6 host as [::1], while the address parser needs ::1.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (!QHostAddress(name).isNull()) {
        const QByteArray ip = name.toLatin1();
        return X509_check_ip_asc(x.get(), ip.constData(), 0) == 1;
    }
    // The name as DNS spells it, so an internationalised name matches its xn-- entry.
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty())
        return false;
    unsigned flags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
    // Without this flag OpenSSL falls back to the common name when the list holds no DNS entry,
    // say IP addresses alone.
    if (HasAlternativeNames(x.get()))
        flags |= X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;
    return X509_check_host(x.get(), ace.constData(), static_cast<std::size_t>(ace.size()), flags,
                           nullptr) == 1;
}
