/*
 * Keeps at most one icon record in memory and changes it only as add, modify and delete allow;
 * notifications are posted from that record.
 */
#include "tests/doubles/FakeTrayShell.h"

bool FakeTrayShell::NotifyIcon(std::uint32_t message, const NotifyIconData& data) {
    // Recorded before the outcome is known, so refused calls are in the list too.
    calls.push_back({message, data});
    if (!succeed)
        return false;
    switch (message) {
        case NIM_ADD:
            if (icon_ || !data.hWnd)
                return false;
            icon_ = data;
            return true;
        case NIM_MODIFY:
            if (!icon_)
                return false;
            // The whole record is replaced, whatever its uFlags say.
            icon_ = data;
            return true;
        case NIM_DELETE:
            if (!icon_)
                return false;
            icon_.reset();
            return true;
        default:
            return false;
    }
}

bool FakeTrayShell::Notify(std::uint32_t notification) const {
    if (!icon_ || !(icon_->uFlags & NIF_MESSAGE) || !icon_->hWnd)
        return false;
    PostTrayNotification(icon_->hWnd, icon_->uCallbackMessage, notification);
    return true;
}
