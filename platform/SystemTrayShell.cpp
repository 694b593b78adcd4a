/*
 * Shows tray icons through QSystemTrayIcon on behalf of callers that speak the Windows notify-icon
 * protocol. NotifyIcon takes an add, modify or delete request, finds the entry by its window and
 * id, and passes adds and modifies on to Apply, which copies the flagged fields to the Qt icon. In
 * the other direction, clicks on the icon or its balloon are posted to the entry's window as mouse
 * and balloon messages under the callback number it registered.
 */
#include "platform/SystemTrayShell.h"

#include <QStringDecoder>
#include <QSystemTrayIcon>

struct SystemTrayShell::Entry {
    QPointer<QWidget> window;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;
    bool notify = false;  // NIF_MESSAGE was given
    // A child of the shell, not owned by the entry: dropping the entry alone would leave the icon
    // in the tray until the shell goes.
    QSystemTrayIcon* icon = nullptr;
    QString balloonText;  // the balloon shown last, so a modify that keeps it does not repeat it
    QString balloonTitle;
};

namespace {

QString FromRecord(const char* field, std::size_t size) {
    QStringDecoder from1251("windows-1251");
    return from1251(QByteArray::fromStdString(RecordText(field, size)));
}

QSystemTrayIcon::MessageIcon BalloonIcon(std::uint32_t flags) {
    // Only the low four bits choose the picture, so higher option bits do not matter: 0x12 is
    // looked up as 2.
    switch (flags & 0x0F) {
        case NIIF_INFO:
            return QSystemTrayIcon::Information;
        case NIIF_WARNING:
            return QSystemTrayIcon::Warning;
        case NIIF_ERROR:
            return QSystemTrayIcon::Critical;
        default:
            return QSystemTrayIcon::NoIcon;
    }
}

}  // namespace

SystemTrayShell::SystemTrayShell(QObject* parent) : QObject(parent) {}

// Defined here because Entry is a complete type only in this source, and destroying the entries
// needs that.
SystemTrayShell::~SystemTrayShell() = default;

std::int32_t SystemTrayShell::GetVersion() {
    return QSystemTrayIcon::isSystemTrayAvailable() ? 6 : 0;
}

SystemTrayShell::Entry* SystemTrayShell::Find(const QWidget* window, std::uint32_t id) const {
    for (const auto& e : entries_)
        if (e->window == window && e->id == id)
            return e.get();
    return nullptr;
}

bool SystemTrayShell::NotifyIcon(std::uint32_t message, const NotifyIconData& data) {
    if (!data.hWnd)
        return false;
    Entry* entry = Find(data.hWnd, data.uID);
    switch (message) {
        case NIM_ADD: {
            if (entry)
                return false;
            auto made = std::make_unique<Entry>();
            made->window = data.hWnd;
            made->id = data.uID;
            made->icon = new QSystemTrayIcon(this);
            // Taken before made is moved into the list. The entry stays at its heap address, so
            // the handlers below can hold this pointer until the entry is deleted.
            Entry* e = made.get();
            // Qt reports one activation where the window expects a press and a release, so two
            // messages go out in that order. The callback number is read at click time, so a later
            // modify takes effect without reconnecting.
            auto post = [e](std::uint32_t first, std::uint32_t second) {
                if (!e->notify)
                    return;
                PostTrayNotification(e->window, e->callbackMessage, first);
                PostTrayNotification(e->window, e->callbackMessage, second);
            };
            connect(e->icon, &QSystemTrayIcon::activated, e->icon,
                    [post](QSystemTrayIcon::ActivationReason reason) {
                        switch (reason) {
                            case QSystemTrayIcon::Trigger:
                                post(WM_LBUTTONDOWN, WM_LBUTTONUP);
                                break;
                            case QSystemTrayIcon::DoubleClick:
                                post(WM_LBUTTONDBLCLK, WM_LBUTTONUP);
                                break;
                            case QSystemTrayIcon::Context:
                                post(WM_RBUTTONDOWN, WM_RBUTTONUP);
                                break;
                            case QSystemTrayIcon::MiddleClick:
                                post(WM_MBUTTONDOWN, WM_MBUTTONUP);
                                break;
                            default:
                                break;
                        }
                    });
            connect(e->icon, &QSystemTrayIcon::messageClicked, e->icon, [e] {
                if (e->notify)
                    PostTrayNotification(e->window, e->callbackMessage, NIN_BALLOONUSERCLICK);
            });
            entries_.push_back(std::move(made));
            Apply(*e, data);
            return true;
        }
        case NIM_MODIFY:
            if (!entry)
                return false;
            Apply(*entry, data);
            return true;
        case NIM_DELETE:
            if (!entry)
                return false;
            // The icon goes first: that ends its connections, whose handlers hold a pointer to the
            // entry freed on the next line.
            delete entry->icon;
            std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
            return true;
        default:
            return false;
    }
}

// Fields whose flag is not set keep their earlier values. The picture is handled before the
// balloon because a balloon needs a visible icon, so one add can bring both.
void SystemTrayShell::Apply(Entry& entry, const NotifyIconData& data) {
    // The caller's record size tells which layout it filled: a shorter one has a 64-byte tip and
    // its balloon fields are not read.
    const bool full = data.cbSize >= kNotifyIconDataSizeV5;
    if (data.uFlags & NIF_MESSAGE) {
        entry.notify = true;
        entry.callbackMessage = data.uCallbackMessage;
    }
    if (data.uFlags & NIF_TIP)
        entry.icon->setToolTip(FromRecord(data.szTip.data(), full ? data.szTip.size() : 64));
    if (data.uFlags & NIF_ICON) {
        entry.icon->setIcon(data.hIcon);
        // An icon with no picture would show as an empty slot; it waits for its picture.
        entry.icon->setVisible(!data.hIcon.isNull());
    }
    if (full && (data.uFlags & NIF_INFO)) {
        const QString text = FromRecord(data.szInfo.data(), data.szInfo.size());
        const QString title = FromRecord(data.szInfoTitle.data(), data.szInfoTitle.size());
        if (!text.isEmpty() && (text != entry.balloonText || title != entry.balloonTitle) &&
            entry.icon->isVisible()) {
            const int timeout =
                data.uTimeoutOrVersion ? static_cast<int>(data.uTimeoutOrVersion) : 10000;
            entry.icon->showMessage(title, text, BalloonIcon(data.dwInfoFlags), timeout);
        }
        // Remembered even when empty, so clearing the balloon lets the same text show again: "A",
        // "A" shows once, "A", "", "A" twice.
        entry.balloonText = text;
        entry.balloonTitle = title;
    }
}
