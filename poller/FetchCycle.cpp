#include "poller/FetchCycle.h"

#include <algorithm>

#include <QCoreApplication>

#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "platform/TcpState.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"

FetchCycle::FetchCycle(const std::string& hostSetting, std::function<double()> seconds,
                       char decimalSeparator, QObject* parent)
    : QObject(parent),
      host_(ParseHostSetting(hostSetting)),
      seconds_(std::move(seconds)),
      decimalSeparator_(decimalSeparator),
      process_([] { QCoreApplication::processEvents(); }),
      timer1_(this),
      timer2_(this) {
    requestBytes_ = RequestText(host_);
    if (host_.tls) {
        tlsSock_ = new QSslSocket(this);
        workSock_ = tlsSock_;
        connect(tlsSock_, &QSslSocket::encrypted, this, &FetchCycle::OnConnected);
    } else {
        workSock_ = new QTcpSocket(this);
        connect(workSock_, &QTcpSocket::connected, this, &FetchCycle::OnConnected);
    }

    timer1_.setInterval(10000);
    timer2_.setInterval(100);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (!busy_)
            GetPoses();
    });
    connect(&timer2_, &QTimer::timeout, this, &FetchCycle::Timer2Tick);
    connect(workSock_, &QTcpSocket::readyRead, this, &FetchCycle::OnDataArrival);
    connect(workSock_, &QTcpSocket::errorOccurred, this, &FetchCycle::OnError);
}

void FetchCycle::GetPoses() {
    if (busy_)
        return;
    busy_ = true;
    Q_EMIT Label1Shade(Shade::Fetching);
    if (process_)
        process_();
    timer2_.start();
    fetchSeconds_ = seconds_();
    CloseWorkSock();
    // A setting that names no host fails like a host that cannot be found.
    const QString name = QString::fromStdString(host_.ok ? host_.host : std::string());
    if (tlsSock_) {
        // At the first fetch, not with the window: with SSL_CERT_FILE set the system's CA
        // store is read whole, which takes a tenth of a second.
        if (!tlsConfigured_) {
            tlsSock_->setSslConfiguration(VerifyingTlsConfiguration());
            tlsConfigured_ = true;
        }
        tlsSock_->connectToHostEncrypted(name, host_.port);
    } else {
        workSock_->connectToHost(name, host_.port);
    }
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
    connected_ = false;
    workSock_->abort();
}

void FetchCycle::OnConnected() {
    connected_ = true;
    peer_.Watch(workSock_->socketDescriptor());
    receivedText_.clear();
    workSock_->write(requestBytes_.data(), static_cast<qint64>(requestBytes_.size()));
}

void FetchCycle::OnDataArrival() {
    if (!busy_)
        return;
    const QByteArray bytes = workSock_->readAll();
    receivedText_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (receivedText_.size() <= kCutOff)
        return;
    CloseWorkSock();
    if (posesGet_)
        posesGet_(receivedText_);
    EndFetch();
}

void FetchCycle::EndFetch() {
    CloseWorkSock();
    fetchSeconds_ = seconds_() - fetchSeconds_;
    Q_EMIT Label1Caption(
        FromAnsi(DurationText(fetchSeconds_, receivedText_.size(), decimalSeparator_)));
    Q_EMIT Label1Shade(Shade::Normal);
    busy_ = false;
    timer2_.stop();
    Q_EMIT Label2Caption(QString());
}

void FetchCycle::OnError(QAbstractSocket::SocketError error) {
    // The site closing its side in order is no error of the fetch: a fetch that got too little
    // ends by the time-out. A reset arrives the same way from Qt and is an error. A close
    // before the TLS handshake is done is a failed handshake.
    if (!busy_)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError && !peer_.WasReset() &&
        (!tlsSock_ || connected_))
        return;
    const QString description = workSock_->errorString();
    CloseWorkSock();
    Q_EMIT Label1Caption(FromAnsi(ErrorText(ToAnsi(description))));
    Q_EMIT Label1Shade(Shade::Error);
    busy_ = false;
    timer2_.stop();
    Q_EMIT Label2Caption(QString());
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
        busy_ = false;
        Q_EMIT Label1Shade(Shade::Normal);
        timer2_.stop();
        Q_EMIT Label2Caption(QString());
    }
}

void FetchCycle::Stop() {
    CloseWorkSock();
    timer1_.stop();
    timer2_.stop();
    busy_ = false;
}
