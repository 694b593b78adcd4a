/*
 * Turns alerts into JSON POSTs to one URL, one request in flight at a time. Send queues an alert,
 * and Post works on the queue's front, which stays there through its retries. However a try
 * finishes, it goes through End, which either reports success and moves on through Next or hands
 * the reason to GiveUpOrRetry. That starts the retry timer, which calls Post again, or drops the
 * alert and reports the failure. Network handlers and timers share reply_, which is null whenever
 * no request is out.
 */
#include "alerts/WebhookChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include "alerts/AlertSettings.h"
#include "alerts/AlertTexts.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "sample/ContestantName.h"

// Every key is present in each body: without a reading the contestants array is empty, and a
// missing leader or gap is written as null, so a receiver need not test for absent keys.
QByteArray WebhookBody(const Alert& alert) {
    QJsonObject o;
    const QString text = FromAnsi(alert.text);
    o.insert(QStringLiteral("rule"), QString::fromStdString(alert.rule));
    o.insert(QStringLiteral("title"), FromAnsi(alert.title));
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("content"), text);
    o.insert(QStringLiteral("time"), QString::fromStdString(IsoUtcText(alert.date, alert.time)));
    QJsonArray contestants;
    if (alert.reading) {
        for (int i = 1; i <= kContestantCount; ++i) {
            QJsonObject c;
            c.insert(QStringLiteral("name"), FromAnsi(ContestantName(i)));
            c.insert(QStringLiteral("percent"), alert.reading->P(i));
            contestants.append(c);
        }
    }
    o.insert(QStringLiteral("contestants"), contestants);
    // Contestants are numbered from 1, so a leader of 0 means there is none.
    o.insert(QStringLiteral("leader"), alert.leader > 0
                                           ? QJsonValue(FromAnsi(ContestantName(alert.leader)))
                                           : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("gap"), alert.gap ? QJsonValue(*alert.gap) : QJsonValue());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

WebhookChannel::WebhookChannel(QUrl url, WebhookTiming timing, QObject* parent)
    : AlertChannel(parent), url_(std::move(url)), timing_(std::move(timing)) {
    timeout_.setSingleShot(true);
    retry_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        // Null when the try has already ended, so a late time-out does nothing.
        if (!reply_)
            return;
        // An answer whose body is still coming has its status: that says how the try went.
        if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            End(reply_, true);
            return;
        }
        // Set before the abort, because abort() emits finished, and End, reached through Finished,
        // reads this flag to name the cause.
        timedOut_ = true;
        reply_->abort();
    });
    connect(&retry_, &QTimer::timeout, this, &WebhookChannel::Post);
}

WebhookChannel::~WebhookChannel() {
    if (reply_) {
        // Disconnected first, or the abort would reach Finished and End, which would start a retry
        // or the next alert during destruction. Callbacks of alerts still queued are not called.
        reply_->disconnect(this);
        reply_->abort();
    }
}

void WebhookChannel::Send(const Alert& alert, Done done) {
    if (static_cast<int>(queue_.size()) >= kQueueLimit) {
        // The one in flight stays; the oldest waiting one goes.
        const auto oldest = queue_.size() > 1 ? queue_.begin() + 1 : queue_.begin();
        if (oldest->done)
            oldest->done(false, QStringLiteral("webhook: оповещение брошено, очередь полна"));
        queue_.erase(oldest);
    }
    queue_.push_back({WebhookBody(alert), std::move(done)});
    // A size of 1 means the queue was empty before. With more, the front is in flight or waiting
    // for its retry, and Next posts this one in its turn.
    if (queue_.size() == 1)
        Post();
}

void WebhookChannel::Next() {
    queue_.pop_front();
    if (!queue_.empty())
        Post();
}

void WebhookChannel::Post() {
    if (queue_.empty() || reply_)
        return;
    Pending& p = queue_.front();
    // Counted from 1 and before the request goes out, so GiveUpOrRetry sees the number of tries
    // made.
    ++p.tries;
    QNetworkRequest request = network_.Request(url_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kordaxi"));
    // A redirect then arrives as an ordinary 3xx answer, which End treats as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // What the previous try left must go, or End would blame this one for an old time-out or
    // refusal.
    answer_.Clear();
    timedOut_ = false;
    refused_.clear();
    reply_ = network_.Post(request, p.body);
    connect(reply_, &QNetworkReply::readyRead, this, &WebhookChannel::Read);
    connect(reply_, &QNetworkReply::encrypted, this, &WebhookChannel::Encrypted);
    connect(reply_, &QNetworkReply::finished, this, &WebhookChannel::Finished);
    // One limit for the whole try, from connecting to the end of the body; End stops it.
    timeout_.start(timing_.timeoutMs);
    Q_EMIT Posted(p.tries);
}

void WebhookChannel::Read() {
    if (!reply_)
        return;
    NetworkSetup::Read(*reply_, answer_);
    if (answer_.Full())
        End(reply_, true);
}

void WebhookChannel::Encrypted() {
    // Qt delivers this blocking from its network thread, before the alert goes out: the reply
    // is stopped here, and the rest waits for the event loop.
    if (!reply_ || NetworkSetup::PeerNamed(*reply_))
        return;
    // A non-empty refused_ makes End count the try as failed, whatever else the reply holds.
    refused_ = SslReason(QSslError::HostNameMismatch);
    QNetworkReply* reply = reply_;
    // The abort's finished must not reach Finished, which would run End at once. Until the queued
    // End runs, reply_ stays set and keeps Post from starting another request.
    reply->disconnect(this);
    reply->abort();
    QMetaObject::invokeMethod(
        this, [this, reply] { End(reply, false); }, Qt::QueuedConnection);
}

void WebhookChannel::Finished() {
    if (reply_)
        End(reply_, false);
}

void WebhookChannel::End(QNetworkReply* reply, bool abandoned) {
    timeout_.stop();
    reply_ = nullptr;
    reply->disconnect(this);
    // Status, error and redirect target are read before the abort below, which would replace the
    // error with a cancellation. With no HTTP answer the status is 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = abandoned || reply->error() == QNetworkReply::NoError;
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // The rest of an answer read to the limit or to the try's end is left unread, and its
    // connection closed: Qt would go on reading a chunked body to its end to keep it.
    if (abandoned) {
        reply->abort();
        network_.ForgetConnections();
    }
    reply->deleteLater();
    // Integer division keeps the class of the status: 204 gives 2 and passes, 302 gives 3 and
    // fails.
    if (refused_.isEmpty() && answered && status / 100 == 2) {
        // Taken out before Next pops the entry. The callback runs last, so it finds the queue
        // already moved on.
        Done done = std::move(queue_.front().done);
        Next();
        if (done)
            done(true, {});
        return;
    }
    // Our own reasons come first: a refused or timed-out try was aborted here, and Qt's error
    // would say only that it was cancelled.
    QString why;
    if (!refused_.isEmpty())
        why = refused_;
    else if (timedOut_)
        why = QStringLiteral("время ожидания истекло");
    else if (status / 100 == 3 && target.isValid())
        why = QStringLiteral("HTTP %1, переадресация на %2 не выполняется")
                  .arg(QString::number(status),
                       QString::fromStdString(
                           ShownWebhook(url_.resolved(target).toString().toStdString())));
    else if (status != 0)
        why = QStringLiteral("HTTP %1").arg(status);
    else
        why = network_.ErrorText(*reply, NetworkReason(reply->error()));
    GiveUpOrRetry(why);
}

void WebhookChannel::GiveUpOrRetry(const QString& why) {
    Pending& p = queue_.front();
    const int waits = static_cast<int>(timing_.retryWaitsMs.size());
    // With waits of 1000 and 3000 ms, try 1 waits 1000, try 2 waits 3000, and try 3 exceeds the
    // two waits and gives up.
    if (p.tries <= waits) {
        retry_.start(timing_.retryWaitsMs[static_cast<std::size_t>(p.tries - 1)]);
        return;
    }
    Done done = std::move(p.done);
    // Copied now, since Next removes the entry p refers to.
    const QString tries = QString::number(p.tries);
    Next();
    if (done)
        done(false, QStringLiteral("webhook %1: %2 (попыток: %3)")
                        .arg(QString::fromStdString(ShownWebhook(url_.toString().toStdString())),
                             why, tries));
}
