#pragma once

#include <cstddef>
#include <optional>

#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include "poller/FetchTransport.h"

class QNetworkAccessManager;

// A URL setting, asked as current servers accept through Qt's network access (TLS, redirects,
// chunked and compressed bodies, a proxy from the environment). The text is the decoded body;
// a status other than 2xx fails the fetch like a socket error.
class UrlTransport : public FetchTransport {
  public:
    UrlTransport(QUrl url, Sink sink, QObject* parent);
    ~UrlTransport() override;

    void Start() override;
    void Close() override;
    void Forget() override;
    QString PageUrl() const override;

  private:
    void MakeNetwork();
    void OnReplyData();
    void OnReplyFinished();
    bool PeerNamed();
    void FailUnnamedPeer();
    void FailStatus(int status);
    void Fail(FetchCause::Kind kind, int code, const QString& description);

    QUrl url_;
    QNetworkAccessManager* access_ = nullptr;
    // Made with the access manager: even an empty one loads the TLS backend, and the window
    // does not wait for that.
    std::optional<QSslConfiguration> tls_;
    QPointer<QNetworkReply> reply_;
    std::size_t errorPageBytes_ = 0;  // of an answer with an error status, so far
    bool peerChecked_ = false;
    QString tlsError_;
    int tlsErrorCode_ = 0;
};
