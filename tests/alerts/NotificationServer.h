#pragma once

#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification server on a bus of the test's own: takes the
// name org.freedesktop.Notifications, records every Notify call and answers with a fresh id,
// or the replaced one.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint returnedId = 0;
        qint64 atNs = 0;  // on the steady clock
    };

    explicit NotificationServer(const QString& address);
    ~NotificationServer() override;

    bool Registered() const { return registered_; }
    const std::vector<Call>& Calls() const { return calls_; }

  public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();

  private:
    QDBusConnection connection_;
    bool registered_ = false;
    uint next_ = 1;
    std::vector<Call> calls_;
};
