#pragma once

#include <deque>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "alerts/AlertChannel.h"

// How long a webhook is given: each try, and the waits before the second and third.
struct WebhookTiming {
    int timeoutMs = 10000;
    std::vector<int> retryWaitsMs = {1000, 3000};
};

// One JSON object per alert: rule, title, text (also as content, which chat webhooks show),
// time in ISO 8601 UTC, the five contestants with their percentages, the leader and the gap.
QByteArray WebhookBody(const Alert& alert);

// POSTs each alert to one URL, in order, one at a time, the certificate of an https URL
// verified as for the fetch. A try that fails (no connection, a time-out, an answer other than
// 2xx) is repeated after a growing wait, up to three tries. Alerts wait in a queue meanwhile;
// beyond kQueueLimit the oldest are given up and counted. An answer's body is read but no more
// than kBodyLimit of it is kept.
class WebhookChannel : public AlertChannel {
    Q_OBJECT
  public:
    static constexpr int kQueueLimit = 100;
    static constexpr qsizetype kBodyLimit = 64 * 1024;

    explicit WebhookChannel(QUrl url, WebhookTiming timing = {}, QObject* parent = nullptr);
    ~WebhookChannel() override;

    QString Name() const override { return QStringLiteral("webhook"); }
    void Send(const Alert& alert, Done done = {}) override;

    int Queued() const { return static_cast<int>(queue_.size()); }
    int Dropped() const { return dropped_; }
    // The body of the last answer, as much as was kept.
    const QByteArray& LastAnswer() const { return answer_; }

  Q_SIGNALS:
    // A request went out (its try, from 1).
    void Posted(int attempt);

  private:
    struct Pending {
        QByteArray body;
        Done done;
        int tries = 0;
    };
    void Next();
    void Post();
    void Finished();
    void GiveUpOrRetry(const QString& why);

    QUrl url_;
    WebhookTiming timing_;
    QNetworkAccessManager network_;
    QSslConfiguration tls_;
    bool tlsReady_ = false;
    std::deque<Pending> queue_;
    QPointer<QNetworkReply> reply_;
    QTimer timeout_;
    QTimer retry_;
    bool timedOut_ = false;
    QByteArray answer_;
    int dropped_ = 0;
};
