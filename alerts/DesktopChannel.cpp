/*
 * Turns queued alerts into D-Bus calls to the desktop's notification server. Send queues an alert
 * and, when no call is under way, Next sends the front one; the reply handler pops it, reports the
 * outcome through Ended and goes on to the next. shown_ carries the server's ids from one call to
 * a later one of the same rule.
 */
#include "alerts/DesktopChannel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/AnsiText.h"

namespace {

// Urgency levels as freedesktop notifications number them.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;
// A server that does not answer in this time counts as none.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

DesktopChannel::DesktopChannel(QDBusConnection bus, DesktopIdentity identity, QObject* parent)
    : AlertChannel(parent), bus_(std::move(bus)), identity_(std::move(identity)) {}

void DesktopChannel::Send(const Alert& alert, Done done) {
    queue_.push_back({alert, std::move(done)});
    if (!calling_)
        Next();
}

void DesktopChannel::Ended(const Pending& p, bool ok, const QString& why) {
    // The fallback gets the alert on every kind of failure, a missing bus, an error reply or a
    // timeout, and the callback is still told that this channel failed.
    if (!ok && fallback_)
        fallback_(p.alert);
    if (p.done)
        p.done(ok, ok ? QString() : QStringLiteral("рабочий стол: ") + why);
}

void DesktopChannel::Next() {
    // Without a bus the whole queue is failed here, since no reply would come to move it on.
    while (!queue_.empty() && !bus_.isConnected()) {
        const Pending p = std::move(queue_.front());
        queue_.pop_front();
        Ended(p, false, QStringLiteral("нет сеансовой шины D-Bus"));
    }
    if (queue_.empty())
        return;
    const Alert& alert = queue_.front().alert;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(alert.critical ? kCritical : kNormal));
    hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
    const auto shown = shown_.find(alert.rule);
    // Zero asks for a new notification; if the rule's last one got id 7, sending 7 replaces it.
    const uint replaces = shown == shown_.end() ? 0u : shown->second;
    // The order and types follow Notify's signature; the empty list means no action buttons, and
    // -1 leaves the display time to the server.
    call << identity_.appName << replaces << identity_.icon << FromAnsi(alert.title)
         << FromAnsi(alert.text) << QStringList() << hints << int{-1};
    calling_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        calling_ = false;
        const Pending p = std::move(queue_.front());
        queue_.pop_front();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // The server's own message may be in any language; its error's name is a name.
            Ended(p, false,
                  QStringLiteral("уведомление не показано (%1)").arg(reply.error().name()));
        } else {
            shown_[p.alert.rule] = reply.value();
            Ended(p, true, {});
        }
        Next();
    });
    Q_EMIT Called();
}
