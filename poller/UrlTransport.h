#pragma once

#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <cstddef>

#include "platform/NetworkSetup.h"
#include "poller/FetchTransport.h"

// A URL setting, asked as current servers accept through the network setup (TLS, redirects,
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
    void OnReplyData();
    void OnReplyFinished();
    // Whether the certificate names the host; a fetch whose peer it does not is failed here.
    bool PeerAccepted();
    void FailStatus(int status);
    void Fail(FetchCause::Kind kind, int code, const QString& description);

    QUrl url_;
    NetworkSetup network_;
    QPointer<QNetworkReply> reply_;
    std::size_t errorPageBytes_ = 0;  // of an answer with an error status, so far
    bool peerChecked_ = false;
    QString tlsError_;
    int tlsErrorCode_ = 0;
};
