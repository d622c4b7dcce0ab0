/*
 * Sets window shapes through the X Shape extension and follows whether a compositing manager is
 * running. Both public setters share setShape, which scales the region to X pixels and sends it as
 * rectangles. The watch reads the selection's owner once when it is built, then asks XFixes for
 * changes; a native event filter picks these out of Qt's event stream and hands them to
 * ownerChanged, which signals real changes only. Both parts use Qt's own connection, so the
 * application object must exist first.
 */
#include "platform/window_shape.h"

#include "platform/x11_connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTransform>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace velvo::platform {

namespace {

// No shape and an empty region are opposites: the first removes the shape so the whole window
// counts again, the second sends zero rectangles and leaves nothing of it.
void setShape(QWindow* window, xcb_shape_kind_t kind, const std::optional<QRegion>& shape) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->handle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!shape) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return;
    }
    const double ratio = window->devicePixelRatio();
    // At ratio 1.5 a rectangle at (10, 10) of 20 by 20 becomes one at (15, 15) of 30 by 30.
    const QRegion native = ratio == 1.0 ? *shape : QTransform::fromScale(ratio, ratio).map(*shape);
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(static_cast<std::size_t>(native.rectCount()));
    for (const QRect& rect : native) {
        // The protocol's rectangles have 16-bit fields, so scaled coordinates must fit in them.
        rectangles.push_back({static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                              static_cast<uint16_t>(rect.width()),
                              static_cast<uint16_t>(rect.height())});
    }
    // The ordering argument is a promise to the server that the rectangles are sorted in bands by
    // y, then x. QRegion iterates in that order, so the list must not be rearranged.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
                         static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

// The screen number of $DISPLAY (":0.1" is screen 1), 0 when it names none.
int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        return 0;
    }
    const std::string text(display);
    const auto colon = text.rfind(':');
    // The search starts at the last colon so that a dot in a host name is not taken for the screen
    // separator: "a.b:0" is screen 0.
    const auto dot = text.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos) {
        return 0;
    }
    return std::atoi(text.c_str() + dot + 1);
}

} // namespace

void setWindowInputShape(QWindow* window, const std::optional<QRegion>& shape) {
    setShape(window, XCB_SHAPE_SK_INPUT, shape);
}

void setWindowBoundingShape(QWindow* window, const std::optional<QRegion>& shape) {
    setShape(window, XCB_SHAPE_SK_BOUNDING, shape);
}

// Sees the server's notices that the compositing manager's selection changed hands.
class CompositingManagerWatch::Filter : public QAbstractNativeEventFilter {
public:
    // The server assigns extension event numbers at run time, so the number to look for is passed
    // in.
    Filter(CompositingManagerWatch& watch, uint8_t notifyEvent, xcb_atom_t selection)
        : watch_(watch), notifyEvent_(notifyEvent), selection_(selection) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) != notifyEvent_) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selection_) {
            // A notice of a destroyed window or closed client means no owner, and so does a new
            // owner of none.
            watch_.ownerChanged(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                                notify->owner != XCB_NONE);
        }
        return false;
    }

private:
    CompositingManagerWatch& watch_;
    const uint8_t notifyEvent_;
    const xcb_atom_t selection_;
};

// The watch is never deleted, since the installed filter keeps a reference to it. The first call
// must come after the application object is created: the constructor runs once, and without a
// connection the state stays at running for good.
CompositingManagerWatch& CompositingManagerWatch::instance() {
    static CompositingManagerWatch* watch = new CompositingManagerWatch();
    return *watch;
}

CompositingManagerWatch::CompositingManagerWatch() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    const xcb_atom_t selection = internAtoms(connection, {name.c_str()}).front();
    if (selection == XCB_ATOM_NONE) {
        return;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    running_ = owner && owner->owner != XCB_NONE;

    // This pointer belongs to xcb's cache and must not be freed, hence no Reply around it.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Stops at the last screen if $DISPLAY names a higher number than the server has.
    for (int i = 0; i < defaultScreenNumber() && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    if (!xfixes || !xfixes->present || !screens.data) {
        return;
    }
    // XFixes requires a client to announce its version before using other requests.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0),
                                       nullptr),
        &std::free);
    // The destroy and close events cover a manager that exits or crashes without giving up the
    // selection.
    xcb_xfixes_select_selection_input(connection, screens.data->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    // Lives as long as the process, like the watch.
    qGuiApp->installNativeEventFilter(new Filter(
        *this, static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY), selection));
}

void CompositingManagerWatch::ownerChanged(bool owned) {
    // One manager replacing another keeps the state and sends no signal. The field is set before
    // the signal, so slots calling isRunning() see the new value.
    if (owned != running_) {
        running_ = owned;
        emit runningChanged(running_);
    }
}

} // namespace velvo::platform
