/*
 * Decides from the Qt platform in use, and on X11 from the server itself, whether shown windows
 * become active. The X11 check borrows Qt's own connection and asks screen by screen, stopping at
 * the first manager selection that has an owner.
 */
#include "platform/WindowActivation.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QByteArray>
#include <QGuiApplication>

namespace {

// An ICCCM window manager owns the selection WM_S<screen> of the screen it manages.
bool X11WindowManagerRuns(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int screen = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        const QByteArray name = "WM_S" + QByteArray::number(screen++);
        // The 1 is only_if_exists: the lookup creates no atom, and a name the server does not know
        // comes back as XCB_ATOM_NONE.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        if (!atom)
            continue;
        const xcb_atom_t selection = atom->atom;
        // xcb replies belong to the caller, so the atom is copied out before its reply is freed.
        std::free(atom);
        if (selection == XCB_ATOM_NONE)
            continue;  // never interned: nobody ever owned it
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (owned)
            return true;
    }
    return false;
}

}  // namespace

bool WindowsGetActivated() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("minimal"))
        return false;
    // The interface is null when Qt runs on another platform, which leads to the true below.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection())
            return X11WindowManagerRuns(connection);
    }
    return true;
}
