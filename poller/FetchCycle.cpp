#include "poller/FetchCycle.h"

#include <algorithm>

#include <QCoreApplication>
#include <QUrl>

#include "logs/NumberText.h"
#include "platform/AnsiText.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "poller/RawTransport.h"
#include "poller/UrlTransport.h"

FetchCycle::FetchCycle(const std::string& hostSetting, std::function<double()> seconds,
                       char decimalSeparator, QObject* parent)
    : QObject(parent),
      host_(ParseHostSetting(hostSetting)),
      seconds_(std::move(seconds)),
      decimalSeparator_(decimalSeparator),
      process_([] { QCoreApplication::processEvents(); }),
      timer1_(this),
      timer2_(this) {
    // A URL that Qt cannot ask, or a bare host whose port or user information cannot be, is
    // refused at once and never fetched.
    const QUrl url = AskedUrl();
    if (!host_.refusal.empty())
        refusal_ = QString::fromStdString(RefusalText(hostSetting, host_));
    if (host_.url)
        transport_ = new UrlTransport(url, TransportSink(), this);
    else
        transport_ = new RawTransport(host_, TransportSink(), this);

    timer1_.setInterval(10000);
    timer2_.setInterval(100);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (!busy_)
            GetPoses();
    });
    connect(&timer2_, &QTimer::timeout, this, &FetchCycle::Timer2Tick);
}

QUrl FetchCycle::AskedUrl() {
    if (!host_.url || !host_.ok)
        return {};
    QUrl url(QString::fromStdString(UrlText(host_)), QUrl::StrictMode);
    if (!url.isValid()) {
        // Qt's own words for it are English.
        host_.refusal = "URL не разбирается: в нём знак или %-код, которых URL не допускает";
        return {};
    }
    finalUrl_ = url.toString();
    return url;
}

FetchTransport::Sink FetchCycle::TransportSink() {
    return {
        [this] { received_.Clear(); },
        [this](const QByteArray& bytes) { Take(bytes); },
        [this] {
            if (busy_)
                Parse();
        },
        [this](const FetchCause& cause) {
            if (busy_)
                End(Ending::Error, seconds_() - fetchSeconds_, cause);
        },
    };
}

FetchCycle::~FetchCycle() {
    transport_->Close();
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
    transport_->Close();
    transport_->Start();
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

void FetchCycle::Take(const QByteArray& bytes) {
    if (!busy_)
        return;
    received_.Append({bytes.constData(), static_cast<std::size_t>(bytes.size())});
    if (received_.Size() > kCutOff)
        Parse();
}

void FetchCycle::Parse() {
    const QString at = transport_->PageUrl();
    transport_->Close();
    if (!at.isEmpty() && at != finalUrl_) {
        finalUrl_ = at;
        Q_EMIT FinalUrlChanged(finalUrl_);
    }
    if (posesGet_)
        posesGet_(received_.Text());
    End(Ending::Parsed, seconds_() - fetchSeconds_, {});
}

void FetchCycle::End(Ending ending, double seconds, const FetchCause& cause) {
    transport_->Close();
    if (ending != Ending::Parsed)
        transport_->Forget();
    Q_EMIT Label1Caption(
        FromAnsi(EndingCaption(ending, cause, seconds, received_.Size(), decimalSeparator_)));
    Q_EMIT Label1Shade(ending == Ending::Error ? Shade::Error : Shade::Normal);
    busy_ = false;
    timer2_.stop();
    Q_EMIT Label2Caption(QString());
    Q_EMIT FetchEnded(ending, seconds, cause);
}

void FetchCycle::Timer2Tick() {
    if (!busy_)
        return;
    const double elapsed = seconds_() - fetchSeconds_;
    Q_EMIT Label2Caption(FromAnsi(ProgressText(elapsed, decimalSeparator_)));
    if (elapsed > kFetchTimeOutSeconds)
        End(Ending::TimedOut, elapsed, TimeOutCause());
}

void FetchCycle::Stop() {
    transport_->Close();
    timer1_.stop();
    timer2_.stop();
    busy_ = false;
}
