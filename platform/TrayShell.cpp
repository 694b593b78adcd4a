/*
 * Reads text out of fixed-size record fields and turns a tray notification into a queued Qt mouse
 * event.
 */
#include "platform/TrayShell.h"

#include <cstring>

#include <QCoreApplication>
#include <QMouseEvent>

std::string RecordText(const char* field, std::size_t size) {
    // A field filled to its last byte has no NUL; the whole size is taken then.
    const void* nul = std::memchr(field, '\0', size);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

void PostTrayNotification(QWidget* window, std::uint32_t callbackMessage,
                          std::uint32_t notification) {
    // A pointer move is the only window message there is a stand-in for.
    if (!window || callbackMessage != WM_MOUSEMOVE)
        return;
    const QPointF at(notification & 0xFFFF, 0);
    // The event queue deletes the event after delivery, so it must come from new.
    QCoreApplication::postEvent(
        window, new QMouseEvent(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton,
                                Qt::NoButton, Qt::NoModifier));
}
