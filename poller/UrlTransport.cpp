#include "poller/UrlTransport.h"

#include <QNetworkRequest>
#include <QSslError>

#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "poller/FetchTexts.h"

namespace {

constexpr int kMaxRedirects = 5;

int StatusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QNetworkRequest PageRequest(QNetworkRequest request) {
    const QUrl url = request.url();
    // Never from https to http, and a loop ends as an error instead of going round.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kordaxi/" KORDAXI_VERSION));
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", "ru");
    request.setRawHeader("Referer", url.toEncoded());
    // Qt's own guard against a body compressed to explode fails the reply without ever
    // finishing it; the read buffer and the cut-off bound what is decompressed instead.
    request.setDecompressedSafetyCheckThreshold(-1);
    return request;
}

}  // namespace

UrlTransport::UrlTransport(QUrl url, Sink sink, QObject* parent)
    : FetchTransport(std::move(sink), parent), url_(std::move(url)) {}

UrlTransport::~UrlTransport() {
    Close();
}

void UrlTransport::Start() {
    sink_.restart();
    errorPageBytes_ = 0;
    peerChecked_ = false;
    tlsError_.clear();
    tlsErrorCode_ = 0;

    reply_ = network_.Get(PageRequest(network_.Request(url_)));
    connect(reply_, &QNetworkReply::readyRead, this, &UrlTransport::OnReplyData);
    connect(reply_, &QNetworkReply::finished, this, &UrlTransport::OnReplyFinished);
    connect(reply_, &QNetworkReply::encrypted, this, [this] { PeerAccepted(); });
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Shown as the socket path showed them; the errors are never ignored.
        if (tlsError_.isEmpty() && !errors.isEmpty()) {
            tlsError_ = SslReason(errors.first().error());
            tlsErrorCode_ = errors.first().error();
        }
    });
}

void UrlTransport::Close() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void UrlTransport::Forget() {
    // A request given up while its connection was still being made leaves that connection
    // waiting, and the next request would queue behind it; the next fetch starts afresh.
    network_.ForgetConnections();
}

QString UrlTransport::PageUrl() const {
    // Redirects have moved the reply's URL along.
    return reply_ ? reply_->url().toString() : QString();
}

void UrlTransport::Fail(FetchCause::Kind kind, int code, const QString& description) {
    sink_.fail({kind, code, ToAnsi(description)});
}

void UrlTransport::FailStatus(int status) {
    Fail(FetchCause::Kind::HttpStatus, status,
         QString::fromStdString(
             HttpStatusText(status, reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                        .toString()
                                        .toStdString())));
}

bool UrlTransport::PeerAccepted() {
    if (peerChecked_ || !reply_)
        return true;
    if (!NetworkSetup::PeerNamed(*reply_)) {
        Fail(FetchCause::Kind::Tls, QSslError::HostNameMismatch,
             SslReason(QSslError::HostNameMismatch));
        return false;
    }
    peerChecked_ = true;
    return true;
}

void UrlTransport::OnReplyData() {
    if (!reply_)
        return;
    if (!PeerAccepted())
        return;
    const int status = StatusOf(*reply_);
    if (status / 100 == 3) {
        reply_->readAll();  // a redirect's own body
        return;
    }
    if (status / 100 != 2) {
        // An error page ends the fetch when it has come whole: Qt tells its own error then,
        // and a reply cut off before that tells a second one. An error page that goes on past
        // the cut-off is cut off all the same.
        errorPageBytes_ += static_cast<std::size_t>(reply_->readAll().size());
        if (errorPageBytes_ > kCutOff)
            FailStatus(status);
        return;
    }
    sink_.take(reply_->read(NetworkSetup::kReadBuffer));
}

void UrlTransport::OnReplyFinished() {
    if (!reply_)
        return;
    const QNetworkReply::NetworkError error = reply_->error();
    const int status = StatusOf(*reply_);
    if (error == QNetworkReply::NoError && status / 100 == 2) {
        if (!PeerAccepted())
            return;
        // The answer ended before the cut-off: what came is the page.
        sink_.take(reply_->read(NetworkSetup::kReadBuffer));
        if (reply_)
            sink_.complete();
        return;
    }
    const bool redirectFailed = error == QNetworkReply::TooManyRedirectsError ||
                                error == QNetworkReply::InsecureRedirectError;
    if (status > 0 && status / 100 != 2 && !redirectFailed) {
        FailStatus(status);
        return;
    }
    if (error == QNetworkReply::SslHandshakeFailedError && !tlsError_.isEmpty())
        Fail(FetchCause::Kind::Tls, tlsErrorCode_, tlsError_);
    else
        Fail(FetchCause::Kind::Network, error, network_.ErrorText(*reply_, NetworkReason(error)));
}
