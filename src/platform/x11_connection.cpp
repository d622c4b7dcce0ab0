/*
 * Gives the other X11 code its access to Qt's connection and a batched atom lookup. The connection
 * stays Qt's property, so callers must not close it, and it is checked anew on each call.
 */
#include "platform/x11_connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>

namespace velvo::platform {

xcb_connection_t* x11Connection() {
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return nullptr;
    }
    xcb_connection_t* connection = x11->connection();
    if (!connection || xcb_connection_has_error(connection)) {
        return nullptr;
    }
    return connection;
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                    const std::vector<const char*>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names) {
        // The 0 asks the server to create an atom that does not exist yet, so an unknown name is
        // not a failure.
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name));
    }
    std::vector<xcb_atom_t> atoms;
    for (auto cookie : cookies) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                             &std::free);
        // A failed name still takes its place, because callers pick atoms by their position in the
        // list.
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

} // namespace velvo::platform
