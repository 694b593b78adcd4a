#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "alerts/AlertChannel.h"

// What a desktop notification names besides the alert.
struct DesktopIdentity {
    QString appName = QStringLiteral("Kordaxi");
    QString icon = QStringLiteral("kordaxi");
    QString desktopEntry = QStringLiteral("org.example.kordaxi");
};

// A freedesktop notification for each alert (org.freedesktop.Notifications.Notify), urgency
// critical for a broken watch and normal otherwise; the notification of the same rule before
// it is replaced, not stacked: calls go one at a time, so each knows the id the one before it
// got. Where no notification server takes the call, the fallback
// shows the alert instead (the tray balloon).
class DesktopChannel : public AlertChannel {
    Q_OBJECT
  public:
    explicit DesktopChannel(QDBusConnection bus, DesktopIdentity identity = {},
                            QObject* parent = nullptr);

    QString Name() const override { return QStringLiteral("рабочий стол"); }
    void Send(const Alert& alert, Done done = {}) override;

    void SetFallback(std::function<void(const Alert&)> fallback) {
        fallback_ = std::move(fallback);
    }

  Q_SIGNALS:
    void Called();

  private:
    struct Pending {
        Alert alert;
        Done done;
    };
    void Next();
    void Ended(const Pending& p, bool ok, const QString& why);

    QDBusConnection bus_;
    std::deque<Pending> queue_;
    bool calling_ = false;
    DesktopIdentity identity_;
    std::function<void(const Alert&)> fallback_;
    std::map<std::string, uint> shown_;  // the server's id of each rule's last notification
};
