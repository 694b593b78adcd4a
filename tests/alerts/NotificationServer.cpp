/*
 * Plays the desktop's notification server on the bus at a given address. The constructor connects,
 * exports the slots and takes the service name, and Notify then logs what clients send for a test
 * to read. The destructor withdraws the object and drops the connection.
 */
#include "tests/alerts/NotificationServer.h"

#include <chrono>

#include <QDBusConnectionInterface>

NotificationServer::NotificationServer(const QString& address)
    : connection_(QDBusConnection::connectToBus(address, QStringLiteral("notification-server"))) {
    // The object is exported before the name is taken, so a client that sees the name finds the
    // object there.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                             QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationServer::~NotificationServer() {
    connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints, int timeout) {
    // Zero asks for a new id and ids start at 1: calls replacing 0, 0 and 2 return 1, 2 and 2.
    const uint id = replacesId != 0 ? replacesId : next_++;
    calls_.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id,
                      std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count()});
    return id;
}

QStringList NotificationServer::GetCapabilities() {
    return {QStringLiteral("body")};
}
