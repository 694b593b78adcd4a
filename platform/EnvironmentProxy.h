#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>

// The proxy as other Linux tools take it from the environment: http_proxy for http URLs,
// https_proxy (or HTTPS_PROXY) for https ones, and no_proxy (or NO_PROXY), a comma-separated
// list of host names, domain suffixes ("example.org" and ".example.org" alike cover its
// subdomains), "name:port" entries and "*" for everything, naming what goes direct. Like curl,
// HTTP_PROXY in capitals is not read: a CGI program finds a request's Proxy header there.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
  public:
    EnvironmentProxyFactory(const QString& httpProxy, const QString& httpsProxy,
                            const QString& noProxy);
    // From this process's environment.
    static EnvironmentProxyFactory* FromEnvironment();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxy a setting names: "host:port", "http://host:port/", "socks5://host:port", with
    // user information for the proxy when it needs it. NoProxy for an empty or unusable one.
    static QNetworkProxy ParseProxy(const QString& value);
    // Whether no_proxy sends this host and port direct.
    bool Bypassed(const QString& host, int port) const;

  private:
    QNetworkProxy http_;
    QNetworkProxy https_;
    QStringList noProxy_;
};
