/*
 * Makes the access manager and the TLS configuration when first needed and puts requests through
 * them. Get and Post reach the manager through Access, which also carries out a pending drop of
 * the kept connections, so a drop asked for earlier takes effect before the next request.
 * PeerNamed and ErrorText judge the reply afterwards.
 */
#include "platform/NetworkSetup.h"

#include <QIODevice>
#include <QMetaObject>
#include <QSslCertificate>

#include "platform/EnvironmentProxy.h"
#include "platform/PeerName.h"
#include "platform/TcpState.h"

NetworkSetup::NetworkSetup() = default;

NetworkSetup::~NetworkSetup() = default;

QNetworkAccessManager& NetworkSetup::Access() {
    if (!access_) {
        access_ = std::make_unique<QNetworkAccessManager>();
        proxies_ = EnvironmentProxyFactory::FromEnvironment();
        // The manager takes ownership of the factory, so proxies_ stays good as long as access_
        // and must not be deleted here.
        access_->setProxyFactory(proxies_);
    }
    ForgetNow();
    return *access_;
}

QNetworkRequest NetworkSetup::Request(const QUrl& url) {
    if (!tls_)
        tls_ = VerifyingTlsConfiguration();
    QNetworkRequest request(url);
    // Cookies would pile up over days of polling; nothing asked needs one.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // An http URL may be redirected to https, where it is verified the same way.
    request.setSslConfiguration(*tls_);
    return request;
}

QNetworkReply* NetworkSetup::Get(const QNetworkRequest& request) {
    QNetworkReply* reply = Access().get(request);
    reply->setReadBufferSize(kReadBuffer);
    return reply;
}

QNetworkReply* NetworkSetup::Post(const QNetworkRequest& request, const QByteArray& body) {
    QNetworkReply* reply = Access().post(request, body);
    reply->setReadBufferSize(kReadBuffer);
    return reply;
}

bool NetworkSetup::PeerNamed(const QNetworkReply& reply) {
    // Only a reply with neither a certificate nor an https URL passes unchecked; https without a
    // certificate still goes to the name check.
    const QSslCertificate peer = reply.sslConfiguration().peerCertificate();
    if (peer.isNull() &&
        reply.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return true;
    return CertificateNamesHost(peer, reply.url().host());
}

QString NetworkSetup::ErrorText(const QNetworkReply& reply, const QString& reason) const {
    if (!proxies_)
        return reason;
    const QString refusal = proxies_->Refusal(reply.url().scheme());
    if (reply.error() == QNetworkReply::ProxyNotFoundError && !refusal.isEmpty())
        return refusal;
    // An HTTP status means an answer came, so the proxy is not named.
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return reason;
    const QNetworkProxy proxy = proxies_->ProxyFor(reply.url());
    if (proxy.type() == QNetworkProxy::NoProxy)
        return reason;
    return reason + QStringLiteral(" (прокси %1:%2)").arg(proxy.hostName()).arg(proxy.port());
}

void NetworkSetup::Read(QIODevice& from, BoundedBuffer& into) {
    char piece[16 * 1024];
    for (;;) {
        const qint64 n = from.read(piece, sizeof piece);
        if (n <= 0)
            return;
        into.Append({piece, static_cast<std::size_t>(n)});
    }
}

void NetworkSetup::ForgetConnections() {
    if (!access_ || forget_)
        return;
    forget_ = true;
    // The manager is the call's context: if it is destroyed first, Qt discards the queued call and
    // this is not touched.
    QMetaObject::invokeMethod(
        access_.get(), [this] { ForgetNow(); }, Qt::QueuedConnection);
}

void NetworkSetup::ForgetNow() {
    if (!forget_)
        return;
    // forget_ is set only while access_ exists, so no null test is needed; clearing it makes the
    // later of the two callers do nothing.
    forget_ = false;
    access_->clearConnectionCache();
}
