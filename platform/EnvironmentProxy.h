#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QStringList>
#include <QUrl>

// The proxy as other Linux tools take it from the environment: http_proxy for http URLs,
// https_proxy (or HTTPS_PROXY) for https ones, and no_proxy (or NO_PROXY), a comma-separated
// list of host names, domain suffixes ("example.org" and ".example.org" alike cover its
// subdomains), "name:port" entries, address ranges ("127.0.0.0/8", "::1/128") and "*" for
// everything, naming what goes direct. Like curl, HTTP_PROXY in capitals is not read: a CGI
// program finds a request's Proxy header there.
//
// A proxy that is named but cannot be spoken to is refused, not passed over: Qt reaches a proxy
// over a plain connection only, so "https://" is refused like a value that does not parse. What
// it would carry then fails (no suitable proxy), so nothing goes direct against the setting, and
// Refusal() says why.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
  public:
    EnvironmentProxyFactory(const QString& httpProxy, const QString& httpsProxy,
                            const QString& noProxy);
    // From this process's environment.
    static EnvironmentProxyFactory* FromEnvironment();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxy a setting names: "host:port", "http://host:port/", "socks5://host:port", with
    // user information for the proxy when it needs it. NoProxy for an empty or unusable one;
    // for an unusable one, why in refusal.
    static QNetworkProxy ParseProxy(const QString& value, QString* refusal = nullptr);
    // Why the proxy for URLs of this scheme ("http", "https") is refused, empty when it is not.
    QString Refusal(const QString& scheme) const;
    // The proxy that carries a URL, NoProxy when it goes direct (or its proxy is refused).
    QNetworkProxy ProxyFor(const QUrl& url);
    // What this process's environment names and cannot be used, one line each.
    static QStringList RefusalsInEnvironment();
    // Whether no_proxy sends this host and port direct.
    bool Bypassed(const QString& host, int port) const;

  private:
    // Before the proxies, which are parsed into them.
    QString httpRefusal_;
    QString httpsRefusal_;
    QNetworkProxy http_;
    QNetworkProxy https_;
    QStringList noProxy_;
};
