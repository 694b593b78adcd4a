#pragma once

#include <deque>
#include <vector>

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "alerts/AlertChannel.h"
#include "platform/BoundedBuffer.h"
#include "platform/NetworkSetup.h"

// How long a webhook is given: each try, and the waits before the second and third.
struct WebhookTiming {
    int timeoutMs = 10000;
    std::vector<int> retryWaitsMs = {1000, 3000};
};

// One JSON object per alert: rule, title, text (also as content, which chat webhooks show),
// time in ISO 8601 UTC, the five contestants with their percentages, the leader and the gap.
QByteArray WebhookBody(const Alert& alert);

// POSTs each alert to one URL, in order, one at a time, through the fetch's network setup (the
// environment's proxy, the certificate of an https URL verified by the same rule). A try that
// fails (no connection, a time-out, an answer other than 2xx, a redirect, which is never
// followed: the alert would go to a host nobody set) is repeated after a growing wait, up to
// three tries. Alerts wait in a queue meanwhile; beyond kQueueLimit the oldest are given up and
// told as failed. No more than kBodyLimit of an answer's body is read: an answer that goes on past
// it, or past the try's time, is left there, and its status counts as if it had ended.
class WebhookChannel : public AlertChannel {
    Q_OBJECT
  public:
    static constexpr int kQueueLimit = 100;
    static constexpr qsizetype kBodyLimit = 64 * 1024;

    explicit WebhookChannel(QUrl url, WebhookTiming timing = {}, QObject* parent = nullptr);
    ~WebhookChannel() override;

    QString Name() const override { return QStringLiteral("webhook"); }
    void Send(const Alert& alert, Done done = {}) override;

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
    void Read();
    void Encrypted();
    void Finished();
    void End(QNetworkReply* reply, bool abandoned);
    void GiveUpOrRetry(const QString& why);

    QUrl url_;
    WebhookTiming timing_;
    NetworkSetup network_;
    std::deque<Pending> queue_;
    QPointer<QNetworkReply> reply_;
    QTimer timeout_;
    QTimer retry_;
    bool timedOut_ = false;
    QString refused_;  // why the peer was not taken
    BoundedBuffer answer_{kBodyLimit};
};
