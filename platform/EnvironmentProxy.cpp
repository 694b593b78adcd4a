/*
 * Decides which proxy, if any, carries a request. The constructor parses the settings once into
 * two proxies, their refusal texts and a list of exceptions, and later queries read these without
 * changing them. A query tries the exceptions first, then a refusal, then the proxy itself.
 * ProxyFor puts the same question for one URL and turns the marker of a refused proxy back into
 * NoProxy.
 */
#include "platform/EnvironmentProxy.h"

#include <memory>

#include <QHostAddress>
#include <QPair>
#include <QUrl>

namespace {

// The lower-case name wins. A variable that is set but empty counts as not set, so the capital one
// is still tried; a null upper means there is no second name.
QString FirstSet(const char* lower, const char* upper) {
    const QString value = qEnvironmentVariable(lower);
    if (!value.isEmpty() || !upper)
        return value;
    return qEnvironmentVariable(upper);
}

}  // namespace

EnvironmentProxyFactory::EnvironmentProxyFactory(const QString& httpProxy,
                                                 const QString& httpsProxy, const QString& noProxy)
    : http_(ParseProxy(httpProxy, &httpRefusal_)), https_(ParseProxy(httpsProxy, &httpsRefusal_)) {
    // Entries are trimmed and lower-cased once here, because Bypassed compares them with a
    // lower-cased host: " Example.org, ,*" leaves "example.org" and "*".
    for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (!entry.isEmpty())
            noProxy_.append(entry);
    }
}

// The caller owns the new factory, unless it hands it on to Qt.
EnvironmentProxyFactory* EnvironmentProxyFactory::FromEnvironment() {
    return new EnvironmentProxyFactory(FirstSet("http_proxy", nullptr),
                                       FirstSet("https_proxy", "HTTPS_PROXY"),
                                       FirstSet("no_proxy", "NO_PROXY"));
}

QStringList EnvironmentProxyFactory::RefusalsInEnvironment() {
    const std::unique_ptr<EnvironmentProxyFactory> factory(FromEnvironment());
    QStringList refusals;
    for (const char* scheme : {"http", "https"}) {
        const QString why = factory->Refusal(QString::fromLatin1(scheme));
        if (!why.isEmpty())
            refusals.append(why);
    }
    return refusals;
}

QNetworkProxy EnvironmentProxyFactory::ParseProxy(const QString& value, QString* refusal) {
    const auto refuse = [&](const QString& why) {
        if (refusal)
            *refusal = why;
        return QNetworkProxy(QNetworkProxy::NoProxy);
    };
    QString text = value.trimmed();
    if (text.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    // The proxy as it may be shown: without its user information.
    const QString shown = url.isValid() ? url.toString(QUrl::RemoveUserInfo) : QString();
    // Text that does not parse is shown as "...", since user information in it cannot be found and
    // removed.
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("прокси \"%1\" не используется: это не адрес прокси")
                          .arg(shown.isEmpty() ? QStringLiteral("...") : shown));
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    // Used when the setting names no port, for HTTP and SOCKS proxies alike, as curl does:
    // "proxy.example" gives port 1080.
    int defaultPort = 1080;
    // Both spellings give the same proxy type, so they do not differ in where host names are
    // looked up.
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme == QLatin1String("https"))
        return refuse(QStringLiteral("прокси %1 не используется: к прокси по https:// "
                                     "подключиться нельзя, только по http:// или socks5://")
                          .arg(shown));
    else if (scheme != QLatin1String("http"))
        return refuse(QStringLiteral("прокси %1 не используется: схема \"%2\" не http и не "
                                     "socks5")
                          .arg(shown, scheme));
    QNetworkProxy proxy(type, url.host(), static_cast<quint16>(url.port(defaultPort)),
                        url.userName(), url.password());
    return proxy;
}

// Every scheme other than https gets the answer for the http proxy, the same split as in
// queryProxy.
QString EnvironmentProxyFactory::Refusal(const QString& scheme) const {
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? httpsRefusal_
                                                                            : httpRefusal_;
}

bool EnvironmentProxyFactory::Bypassed(const QString& hostName, int port) const {
    QString host = hostName.toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    // Null when the host is a name; no lookup is made, so a name does not match an address range.
    const QHostAddress address(bare);
    for (const QString& entry : noProxy_) {
        if (entry == QLatin1String("*"))
            return true;
        if (entry.contains(QLatin1Char('/'))) {
            // An address range, as curl takes it: only an address asked for is in one.
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(entry);
            if (!address.isNull() && !range.first.isNull() &&
                address.isInSubnet(range.first, range.second))
                return true;
            continue;
        }
        QString name = entry;
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        // A single colon splits off a port: "example.org:8080" matches on port 8080 alone. An IPv6
        // address such as "::1" has several colons and stays whole.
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
        // An entry of "." has nothing left here, and would otherwise equal an empty host.
        if (name.isEmpty())
            continue;
        if (host == name || host.endsWith(QLatin1Char('.') + name))
            return true;
    }
    return false;
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QString scheme = query.protocolTag().toLower();
    const QNetworkProxy& proxy = scheme == QLatin1String("https") ? https_ : http_;
    // Tested before the refusal, so an excepted host goes direct even when the proxy setting is
    // unusable.
    if (Bypassed(query.peerHostName(), query.peerPort()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    // A proxy of a kind that no HTTP request can use: Qt fails the request (no suitable proxy)
    // instead of going direct, as it does for an empty list.
    if (!Refusal(scheme).isEmpty())
        return {QNetworkProxy(QNetworkProxy::FtpCachingProxy)};
    if (proxy.type() == QNetworkProxy::NoProxy)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxy};
}

// The list has one element on each path of queryProxy, so first() has something to take.
// ParseProxy does not produce FtpCachingProxy, so that type here can mean just a refusal.
QNetworkProxy EnvironmentProxyFactory::ProxyFor(const QUrl& url) {
    const QNetworkProxy proxy = queryProxy(QNetworkProxyQuery(url)).first();
    return proxy.type() == QNetworkProxy::FtpCachingProxy ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                          : proxy;
}
