#pragma once

#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include "platform/BoundedBuffer.h"

class EnvironmentProxyFactory;
class QIODevice;

// The way out to the network for the page fetch and every outgoing channel alike: one access
// manager with the proxy the environment names, requests with the verifying TLS configuration
// (the system's CA store and SSL_CERT_FILE) and no cookies, the host checked against the
// certificate's alternative names alone, and answers read through a bounded buffer.
//
// The access manager and the TLS configuration are made at the first request: with
// SSL_CERT_FILE set the system's CA store is read whole, which takes a tenth of a second, and
// a window does not wait for that at its start.
class NetworkSetup {
  public:
    // What Qt's network thread may hold of an answer not read yet: enough for a page's cut-off
    // in one piece, little enough that an endless or exploding body costs nothing.
    static constexpr qint64 kReadBuffer = 64 * 1024;

    NetworkSetup();
    ~NetworkSetup();
    NetworkSetup(const NetworkSetup&) = delete;
    NetworkSetup& operator=(const NetworkSetup&) = delete;

    // A request for url, verified over TLS and without cookies; redirects are the caller's
    // to allow.
    QNetworkRequest Request(const QUrl& url);
    QNetworkReply* Get(const QNetworkRequest& request);
    QNetworkReply* Post(const QNetworkRequest& request, const QByteArray& body);

    // Whether the reply's peer is the host it was asked for: over TLS its certificate names the
    // reply's host among its alternative names (the common name counts only without any), over
    // plain HTTP there is nothing to check. After a redirect the reply's URL is where the
    // connection goes.
    static bool PeerNamed(const QNetworkReply& reply);

    // What went wrong with a reply, for a person: the reason given, the proxy named when the
    // reply went through one and got no answer (a proxy that is down would read as the site
    // refusing), the refusal of the environment's proxy when that is why it failed.
    QString ErrorText(const QNetworkReply& reply, const QString& reason) const;

    // Reads all that from holds now into into: what passes the cap is read all the same, so
    // the network's buffer drains, and let go.
    static void Read(QIODevice& from, BoundedBuffer& into);

    // The kept connections are dropped, so the next request starts afresh. Later, from the
    // event loop, or at the next request if that comes first: Qt delivers some of a reply's
    // signals blocking from its network thread, and dropping the connections waits for that
    // thread.
    void ForgetConnections();

  private:
    QNetworkAccessManager& Access();
    void ForgetNow();

    std::unique_ptr<QNetworkAccessManager> access_;
    EnvironmentProxyFactory* proxies_ = nullptr;  // owned by access_
    std::optional<QSslConfiguration> tls_;
    bool forget_ = false;
};
