/*
 * Puts the floating hints on a window over Qt's own X connection and renews them each time it is
 * shown. The public call installs one event filter per window and applies the hints at once; the
 * filter applies them again on a Show event and once more from the event loop. Both paths end in
 * applyNow, which asks the server whether the window is mapped and then either writes the
 * properties itself or sends requests to the root window. The environment check at the end stands
 * apart and touches no window.
 */
#include "platform/window_hints.h"

#include "platform/x11_connection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace velvo::platform {

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;
// The EWMH actions are 0 remove, 1 add and 2 toggle. Adding can be repeated harmlessly, which
// matters because the hints are sent again on later shows.
constexpr uint32_t netWmStateAdd = 1;
constexpr uint32_t sourceApplication = 1;
// HintsFilter has no Q_OBJECT, so findChild sees it as a plain QObject and this name is what
// identifies it. No other direct child of the window may carry it.
constexpr const char* hintsFilterName = "velvo-floating-pet-hints";

struct Atoms {
    xcb_atom_t state, above, sticky, skipTaskbar, skipPager, desktop, windowType, utility, motif;
};

// An absent property comes back with type none and a failed request with no reply; both give an
// empty list.
std::vector<xcb_atom_t> atomListProperty(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024),
            nullptr),
        &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes and an atom takes four, so 12 bytes give 3 atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return atoms;
}

// The message goes to the root window, where the window manager listens through substructure
// redirection, while the event's window field names the window it is about.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                xcb_atom_t type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void applyNow(QWindow* qtWindow) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !qtWindow) {
        return;
    }
    // winId() creates the native window if there is none yet, so the hints can be set before the
    // first show.
    const auto window = static_cast<xcb_window_t>(qtWindow->winId());
    if (window == XCB_WINDOW_NONE) {
        return;
    }
    const auto names = internAtoms(
        connection, {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                     "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP",
                     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY", "_MOTIF_WM_HINTS"});
    if (std::find(names.begin(), names.end(), XCB_ATOM_NONE) != names.end()) {
        return;
    }
    // The indices follow the order of the names above; change both lists together.
    const Atoms atoms{.state = names[0],
                      .above = names[1],
                      .sticky = names[2],
                      .skipTaskbar = names[3],
                      .skipPager = names[4],
                      .desktop = names[5],
                      .windowType = names[6],
                      .utility = names[7],
                      .motif = names[8]};

    // Both requests leave before either reply is awaited, which costs one round trip instead of
    // two. A missing reply, as for a window already destroyed, ends the work.
    auto geometryCookie = xcb_get_geometry(connection, window);
    auto attributesCookie = xcb_get_window_attributes(connection, window);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr), &std::free);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr), &std::free);
    if (!geometry || !attributes) {
        return;
    }
    // A window that is mapped inside an unmapped parent is "unviewable" and counts as mapped here,
    // since a window manager may already hold it.
    const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    const xcb_atom_t wanted[] = {atoms.above, atoms.sticky, atoms.skipTaskbar, atoms.skipPager};

    // No decorations (what Qt::FramelessWindowHint asks for too): flags = decorations, none.
    const uint32_t motifHints[5] = {2, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.motif, atoms.motif, 32, 5,
                        motifHints);

    if (!mapped) {
        // Before mapping the window manager reads these properties when it takes the window.
        std::vector<xcb_atom_t> states = atomListProperty(connection, window, atoms.state);
        // States already on the window are kept and just the missing ones appended: {above}
        // becomes {above, sticky, skipTaskbar, skipPager}. Writing the four alone would lose other
        // states set earlier.
        for (xcb_atom_t atom : wanted) {
            if (std::find(states.begin(), states.end(), atom) == states.end()) {
                states.push_back(atom);
            }
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.state, XCB_ATOM_ATOM,
                            32, static_cast<uint32_t>(states.size()), states.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.desktop,
                            XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        // Qt gives a Qt::Tool window the utility type; a window without any type still gets it.
        if (atomListProperty(connection, window, atoms.windowType).empty()) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.windowType,
                                XCB_ATOM_ATOM, 32, 1, &atoms.utility);
        }
    } else {
        // A managed window's state belongs to the window manager: ask it.
        const xcb_window_t root = geometry->root;
        // One _NET_WM_STATE message has room for two state atoms, so four states take two
        // messages.
        sendToRoot(connection, root, window, atoms.state,
                   {netWmStateAdd, atoms.above, atoms.sticky, sourceApplication, 0});
        sendToRoot(connection, root, window, atoms.state,
                   {netWmStateAdd, atoms.skipTaskbar, atoms.skipPager, sourceApplication, 0});
        sendToRoot(connection, root, window, atoms.desktop,
                   {allDesktops, sourceApplication, 0, 0, 0});
    }
    // xcb buffers requests, and nothing after this point waits for a reply that would push them
    // out.
    xcb_flush(connection);
}

// Window managers drop _NET_WM_STATE when a window is withdrawn, so the hints are given again
// every time the window is shown: as properties just before it is mapped, then as requests
// once the window manager has it.
class HintsFilter : public QObject {
public:
    // The window is the parent, so the filter is deleted with it.
    explicit HintsFilter(QWindow* window) : QObject(window) { setObjectName(hintsFilterName); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            QPointer<QWindow> window = qobject_cast<QWindow*>(watched);
            applyNow(window);
            // The zero timer runs once control is back in the event loop, after the show has gone
            // through, so applyNow then normally takes the request branch. The QPointer covers a
            // window destroyed in between.
            QTimer::singleShot(0, this, [window] {
                if (window) {
                    applyNow(window);
                }
            });
        }
        return false;
    }
};

} // namespace

bool hasX11Display() {
    return x11Connection() != nullptr;
}

void applyFloatingPetWindowHints(QWindow* window) {
    if (!window || !hasX11Display()) {
        return;
    }
    // Later calls find the filter and do not stack another one, which would repeat the work on
    // each show.
    if (!window->findChild<HintsFilter*>(hintsFilterName, Qt::FindDirectChildrenOnly)) {
        window->installEventFilter(new HintsFilter(window));
    }
    // A window that is already visible gets no Show event now, so the filter alone would leave it
    // without hints.
    applyNow(window);
}

void preferX11PlatformOnWayland() {
    // A variable that is present but empty counts as unset.
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && value[0] != '\0';
    };
    if (isSet("WAYLAND_DISPLAY") && isSet("DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        // The overwrite flag matters for a QT_QPA_PLATFORM that exists but is empty: with 0 it
        // would stay empty.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

} // namespace velvo::platform
