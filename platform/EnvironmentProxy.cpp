/*
 * Chooses a proxy for each Qt network request from settings parsed once, in the constructor.
 * queryProxy picks the https or the http proxy by the request's scheme, then lets Bypassed compare
 * the host and port with the no_proxy entries. A missing or unusable setting becomes NoProxy, so
 * such requests go direct.
 */
#include "platform/EnvironmentProxy.h"

#include <QUrl>

namespace {

// The capitals are consulted only when the lower-case variable is unset or empty; a null `upper`
// means there is no second name to try.
QString FirstSet(const char* lower, const char* upper) {
    const QString value = qEnvironmentVariable(lower);
    if (!value.isEmpty() || !upper)
        return value;
    return qEnvironmentVariable(upper);
}

}  // namespace

EnvironmentProxyFactory::EnvironmentProxyFactory(const QString& httpProxy,
                                                 const QString& httpsProxy, const QString& noProxy)
    : http_(ParseProxy(httpProxy)), https_(ParseProxy(httpsProxy)) {
    // Entries are trimmed and put in lower case here, so Bypassed needs to lower only the host.
    for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (!entry.isEmpty())
            noProxy_.append(entry);
    }
}

// The caller receives ownership of the new factory.
EnvironmentProxyFactory* EnvironmentProxyFactory::FromEnvironment() {
    return new EnvironmentProxyFactory(FirstSet("http_proxy", nullptr),
                                       FirstSet("https_proxy", "HTTPS_PROXY"),
                                       FirstSet("no_proxy", "NO_PROXY"));
}

QNetworkProxy EnvironmentProxyFactory::ParseProxy(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    int defaultPort = 1080;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy proxy(type, url.host(), static_cast<quint16>(url.port(defaultPort)),
                        url.userName(), url.password());
    return proxy;
}

bool EnvironmentProxyFactory::Bypassed(const QString& hostName, int port) const {
    QString host = hostName.toLower();
    // A fully qualified name may end in a dot; it is dropped here and from the entries below, so
    // "example.org." and "example.org" match.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    for (const QString& entry : noProxy_) {
        if (entry == QLatin1String("*"))
            return true;
        QString name = entry;
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        // Only a lone colon separates a port. An IPv6 address such as "::1" has its first and last
        // colons in different places and is compared whole.
        if (colon > 0 && !name.contains(QLatin1Char(']')) &&
            name.indexOf(QLatin1Char(':')) == colon) {
            bool ok = false;
            const int entryPort = name.mid(colon + 1).toInt(&ok);
            if (!ok || entryPort != port)
                continue;
            name.truncate(colon);
        }
        if (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        // An entry such as "." has nothing left by now, and an empty name would equal an empty
        // host.
        if (name.isEmpty())
            continue;
        if (host == name || host.endsWith(QLatin1Char('.') + name))
            return true;
    }
    return false;
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QString scheme = query.protocolTag().toLower();
    // Any scheme other than https uses the http proxy.
    const QNetworkProxy& proxy = scheme == QLatin1String("https") ? https_ : http_;
    if (proxy.type() == QNetworkProxy::NoProxy || Bypassed(query.peerHostName(), query.peerPort()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxy};
}
