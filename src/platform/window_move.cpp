/*
 * Converts a logical position to X pixels and sends it as a single configure request, flushed at
 * once and without waiting for a reply.
 */
#include "platform/window_move.h"

#include "platform/x11_connection.h"

#include <QWindow>
#include <cmath>
#include <cstdint>
#include <xcb/xcb.h>

namespace velvo::platform {

bool moveWindowDirectly(QWindow* window, QPoint topLeft) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->handle()) {
        return false;
    }
    // At ratio 1.5 an x of 101 gives 151.5, which lround takes to 152.
    const double ratio = window->devicePixelRatio();
    const std::int32_t values[] = {
        static_cast<std::int32_t>(std::lround(topLeft.x() * ratio)),
        static_cast<std::int32_t>(std::lround(topLeft.y() * ratio)),
    };
    xcb_configure_window(connection, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
    return true;
}

} // namespace velvo::platform
