#include "alerts/DesktopChannel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/AnsiText.h"

namespace {

// Urgency levels of the notification specification.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;
// A server that does not answer in this time counts as none.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

DesktopChannel::DesktopChannel(QDBusConnection bus, DesktopIdentity identity, QObject* parent)
    : AlertChannel(parent), bus_(std::move(bus)), identity_(std::move(identity)) {}

void DesktopChannel::Send(const Alert& alert, Done done) {
    const auto fallBack = [this, alert, done](const QString& why) {
        if (fallback_)
            fallback_(alert);
        if (done)
            done(false, QStringLiteral("desktop: ") + why);
    };
    if (!bus_.isConnected()) {
        fallBack(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(alert.critical ? kCritical : kNormal));
    hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
    const auto shown = shown_.find(alert.rule);
    const uint replaces = shown == shown_.end() ? 0u : shown->second;
    call << identity_.appName << replaces << identity_.icon << FromAnsi(alert.title)
         << FromAnsi(alert.text) << QStringList() << hints << int{-1};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    const std::string rule = alert.rule;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, rule, fallBack, done](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    fallBack(reply.error().message());
                    return;
                }
                shown_[rule] = reply.value();
                if (done)
                    done(true, {});
            });
    Q_EMIT Called();
}
