#include "poller/FetchCycle.h"

#include <algorithm>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QSslError>

#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "platform/TcpState.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"

namespace {

constexpr int kMaxRedirects = 5;

int StatusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

FetchCycle::FetchCycle(const std::string& hostSetting, std::function<double()> seconds,
                       char decimalSeparator, QObject* parent)
    : QObject(parent),
      host_(ParseHostSetting(hostSetting)),
      seconds_(std::move(seconds)),
      decimalSeparator_(decimalSeparator),
      process_([] { QCoreApplication::processEvents(); }),
      timer1_(this),
      timer2_(this) {
    if (host_.url) {
        if (host_.ok) {
            url_ = QUrl(QString::fromStdString(UrlText(host_)), QUrl::StrictMode);
            if (!url_.isValid())
                host_.refusal = url_.errorString().toStdString();
        }
        if (!host_.refusal.empty())
            refusal_ = QString::fromStdString(RefusalText(hostSetting, host_));
        else
            finalUrl_ = url_.toString();
    } else {
        requestBytes_ = RequestText(host_);
    }
    workSock_ = new QTcpSocket(this);
    connect(workSock_, &QTcpSocket::connected, this, &FetchCycle::OnConnected);
    connect(workSock_, &QTcpSocket::readyRead, this, &FetchCycle::OnDataArrival);
    connect(workSock_, &QTcpSocket::errorOccurred, this, &FetchCycle::OnError);

    timer1_.setInterval(10000);
    timer2_.setInterval(100);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (!busy_)
            GetPoses();
    });
    connect(&timer2_, &QTimer::timeout, this, &FetchCycle::Timer2Tick);
}

FetchCycle::~FetchCycle() {
    DropReply();
}

void FetchCycle::GetPoses() {
    if (busy_ || !refusal_.isEmpty())
        return;
    busy_ = true;
    Q_EMIT Label1Shade(Shade::Fetching);
    if (process_)
        process_();
    timer2_.start();
    fetchSeconds_ = seconds_();
    CloseWorkSock();
    DropReply();
    if (host_.url) {
        StartRequest();
        return;
    }
    // A setting that names no host fails like a host that cannot be found.
    workSock_->connectToHost(QString::fromStdString(host_.ok ? host_.host : std::string()),
                             host_.port);
}

int FetchCycle::IntervalMilliseconds(const QString& text) {
    const LeadingNumber n = ParseLeadingNumber(ToAnsi(text));
    const double seconds = n.hasDigit ? std::clamp(n.value, 1.0, 65.0) : 1.0;
    return RoundToInt32(seconds * 1000);
}

void FetchCycle::SetIntervalText(const QString& text) {
    timer1_.setInterval(IntervalMilliseconds(text));
    timer1_.start();
}

void FetchCycle::CloseWorkSock() {
    peer_.Release();
    workSock_->abort();
}

void FetchCycle::DropReply() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void FetchCycle::ForgetConnections() {
    // A request given up while its connection was still being made leaves that connection
    // waiting, and the next request would queue behind it; the next fetch starts afresh.
    network_.ForgetConnections();
}

void FetchCycle::OnConnected() {
    peer_.Watch(workSock_->socketDescriptor());
    received_.Clear();
    workSock_->write(requestBytes_.data(), static_cast<qint64>(requestBytes_.size()));
}

void FetchCycle::OnDataArrival() {
    if (!busy_)
        return;
    Take(*workSock_);
}

void FetchCycle::Take(QIODevice& from) {
    NetworkSetup::Read(from, received_);
    if (received_.Size() > kCutOff)
        Parse();
}

void FetchCycle::Parse() {
    if (reply_) {
        // Where the page came from; redirects have moved the reply's URL along.
        const QString at = reply_->url().toString();
        DropReply();
        if (at != finalUrl_) {
            finalUrl_ = at;
            Q_EMIT FinalUrlChanged(finalUrl_);
        }
    }
    CloseWorkSock();
    if (posesGet_)
        posesGet_(received_.Text());
    EndFetch();
}

void FetchCycle::EndFetch() {
    CloseWorkSock();
    fetchSeconds_ = seconds_() - fetchSeconds_;
    Q_EMIT Label1Caption(
        FromAnsi(DurationText(fetchSeconds_, received_.Size(), decimalSeparator_)));
    Q_EMIT Label1Shade(Shade::Normal);
    busy_ = false;
    timer2_.stop();
    Q_EMIT Label2Caption(QString());
    Q_EMIT FetchEnded(Ending::Parsed, fetchSeconds_);
}

void FetchCycle::FailFetch(const QString& description) {
    CloseWorkSock();
    DropReply();
    ForgetConnections();
    Q_EMIT Label1Caption(FromAnsi(ErrorText(ToAnsi(description))));
    Q_EMIT Label1Shade(Shade::Error);
    busy_ = false;
    timer2_.stop();
    Q_EMIT Label2Caption(QString());
    Q_EMIT FetchEnded(Ending::Error, seconds_() - fetchSeconds_);
}

void FetchCycle::OnError(QAbstractSocket::SocketError error) {
    // The site closing its side in order is no error of the fetch: a fetch that got too little
    // ends by the time-out. A reset arrives the same way from Qt and is an error.
    if (!busy_)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError && !peer_.WasReset())
        return;
    FailFetch(workSock_->errorString());
}

void FetchCycle::StartRequest() {
    received_.Clear();
    errorPageBytes_ = 0;
    peerChecked_ = false;
    tlsError_.clear();

    QNetworkRequest request = network_.Request(url_);
    // Never from https to http, and a loop ends as an error instead of going round.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kordaxi/" KORDAXI_VERSION));
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", "ru");
    request.setRawHeader("Referer", url_.toEncoded());
    // Qt's own guard against a body compressed to explode fails the reply without ever
    // finishing it; the read buffer and the cut-off bound what is decompressed instead.
    request.setDecompressedSafetyCheckThreshold(-1);

    reply_ = network_.Get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &FetchCycle::OnReplyData);
    connect(reply_, &QNetworkReply::finished, this, &FetchCycle::OnReplyFinished);
    connect(reply_, &QNetworkReply::encrypted, this, [this] {
        if (!PeerNamed())
            FailFetch(QSslError(QSslError::HostNameMismatch).errorString());
    });
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Shown as the socket path showed them; the errors are never ignored.
        if (tlsError_.isEmpty() && !errors.isEmpty())
            tlsError_ = errors.first().errorString();
    });
}

bool FetchCycle::PeerNamed() {
    if (peerChecked_ || !reply_)
        return true;
    if (!NetworkSetup::PeerNamed(*reply_))
        return false;
    peerChecked_ = true;
    return true;
}

void FetchCycle::OnReplyData() {
    if (!busy_ || !reply_)
        return;
    if (!PeerNamed()) {
        FailFetch(QSslError(QSslError::HostNameMismatch).errorString());
        return;
    }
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
            FailFetch(QString::fromStdString(
                HttpStatusText(status, reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                           .toString()
                                           .toStdString())));
        return;
    }
    Take(*reply_);
}

void FetchCycle::OnReplyFinished() {
    if (!busy_ || !reply_)
        return;
    const QNetworkReply::NetworkError error = reply_->error();
    const int status = StatusOf(*reply_);
    if (error == QNetworkReply::NoError && status / 100 == 2) {
        if (!PeerNamed()) {
            FailFetch(QSslError(QSslError::HostNameMismatch).errorString());
            return;
        }
        // The answer ended before the cut-off: what came is the page.
        Take(*reply_);
        if (busy_)
            Parse();
        return;
    }
    const bool redirectFailed = error == QNetworkReply::TooManyRedirectsError ||
                                error == QNetworkReply::InsecureRedirectError;
    if (status > 0 && status / 100 != 2 && !redirectFailed) {
        FailFetch(QString::fromStdString(
            HttpStatusText(status, reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                       .toString()
                                       .toStdString())));
        return;
    }
    const bool tls = error == QNetworkReply::SslHandshakeFailedError && !tlsError_.isEmpty();
    FailFetch(tls ? tlsError_ : network_.ErrorText(*reply_));
}

void FetchCycle::Timer2Tick() {
    if (!busy_)
        return;
    const double elapsed = seconds_() - fetchSeconds_;
    Q_EMIT Label2Caption(FromAnsi(ProgressText(elapsed, decimalSeparator_)));
    if (elapsed > kFetchTimeOutSeconds) {
        Q_EMIT Label1Caption(
            QString::fromLatin1(kTimeOutText.data(), static_cast<qsizetype>(kTimeOutText.size())));
        CloseWorkSock();
        DropReply();
        ForgetConnections();
        busy_ = false;
        Q_EMIT Label1Shade(Shade::Normal);
        timer2_.stop();
        Q_EMIT Label2Caption(QString());
        Q_EMIT FetchEnded(Ending::TimedOut, elapsed);
    }
}

void FetchCycle::Stop() {
    CloseWorkSock();
    DropReply();
    timer1_.stop();
    timer2_.stop();
    busy_ = false;
}
