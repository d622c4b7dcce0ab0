// A bare X client that stands in for the pet on the pet-activity bench's desktop, so that the
// X server's and the desktop's cost in each state can be read against what a window of the
// pet's kind costs there without any of the pet's own work: a 32-bit (ARGB) top-level window of
// the given frame, managed by the window manager without decorations and kept above, with a
// pet-like shape drawn once into its background. It reads the pointer motion and crossing
// events it asks for and does nothing with them. Each SIGUSR1 starts a walk: one
// ConfigureWindow per step, 60 steps a second, along x at the pet's walking speed, back and
// forth within the screen, for the given seconds.
//
// Its own small program rather than a class inside the bench, so that its CPU and context
// switches are read from /proc the same way as the pet's, and nothing the bench itself does
// (its readings, its xdotool runs) is counted as the window's.
//
//   velvo_bare_window --frame X Y WIDTH HEIGHT [--walk-seconds N]
#include "bare_window_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace {

using velvo::bench::BareFrame;

// Opaque, premultiplied ARGB: the colour of the drawn shape.
constexpr uint32_t furColour = 0xfff3a642;

xcb_visualtype_t* argbVisual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) {
            continue;
        }
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return visuals.data;
            }
        }
    }
    return nullptr;
}

template <std::size_t count>
std::array<xcb_atom_t, count> internAtoms(xcb_connection_t* connection,
                                          const std::array<const char*, count>& names) {
    std::array<xcb_intern_atom_cookie_t, count> cookies;
    for (std::size_t i = 0; i < count; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(names[i]), names[i]);
    }
    std::array<xcb_atom_t, count> atoms{};
    for (std::size_t i = 0; i < count; ++i) {
        if (auto* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr)) {
            atoms[i] = reply->atom;
            std::free(reply);
        }
    }
    return atoms;
}

// A sitting animal, roughly: body, head, two ears and a tail, in one colour on a clear ground,
// drawn into a pixmap that becomes the window's background, so the server repaints it by
// itself and the client never draws again.
xcb_pixmap_t drawPet(xcb_connection_t* connection, xcb_window_t root, const BareFrame& frame) {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 32, pixmap, root, frame.width, frame.height);
    const xcb_gcontext_t context = xcb_generate_id(connection);
    const uint32_t clear = 0;
    xcb_create_gc(connection, context, pixmap, XCB_GC_FOREGROUND, &clear);
    const xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(frame.width),
                                static_cast<uint16_t>(frame.height)};
    xcb_poly_fill_rectangle(connection, pixmap, context, 1, &whole);
    xcb_change_gc(connection, context, XCB_GC_FOREGROUND, &furColour);

    const auto w = [&](double share) { return static_cast<int16_t>(share * frame.width); };
    const auto h = [&](double share) { return static_cast<int16_t>(share * frame.height); };
    const auto uw = [&](double share) { return static_cast<uint16_t>(share * frame.width); };
    const auto uh = [&](double share) { return static_cast<uint16_t>(share * frame.height); };
    constexpr int16_t fullCircle = 360 * 64;
    const xcb_arc_t parts[] = {
        {w(0.22), h(0.42), uw(0.56), uh(0.50), 0, fullCircle}, // body
        {w(0.30), h(0.14), uw(0.40), uh(0.36), 0, fullCircle}, // head
        {w(0.66), h(0.70), uw(0.24), uh(0.12), 0, fullCircle}, // tail
    };
    xcb_poly_fill_arc(connection, pixmap, context, std::size(parts), parts);
    const xcb_point_t leftEar[] = {{w(0.32), h(0.26)}, {w(0.36), h(0.06)}, {w(0.46), h(0.18)}};
    const xcb_point_t rightEar[] = {{w(0.54), h(0.18)}, {w(0.64), h(0.06)}, {w(0.68), h(0.26)}};
    for (const auto* ear : {leftEar, rightEar}) {
        xcb_fill_poly(connection, pixmap, context, XCB_POLY_SHAPE_CONVEX, XCB_COORD_MODE_ORIGIN, 3,
                      ear);
    }
    xcb_free_gc(connection, context);
    return pixmap;
}

// A managed top-level window at `frame`: no decorations, kept above, and the position and size
// given as the user's so the window manager places it there.
xcb_window_t createWindow(xcb_connection_t* connection, const xcb_screen_t* screen,
                          const xcb_visualtype_t* visual, const BareFrame& frame) {
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root,
                        visual->visual_id);
    const xcb_pixmap_t background = drawPet(connection, screen->root, frame);

    const xcb_window_t window = xcb_generate_id(connection);
    // In the order of their mask bits.
    const uint32_t values[] = {
        background,
        0, // border pixel: a 32-bit window needs one of its own depth
        0, // override-redirect off: the window manager manages it as it manages the pet
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW,
        colormap,
    };
    xcb_create_window(connection, 32, window, screen->root, static_cast<int16_t>(frame.x),
                      static_cast<int16_t>(frame.y), static_cast<uint16_t>(frame.width),
                      static_cast<uint16_t>(frame.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual->visual_id,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    xcb_free_pixmap(connection, background);

    enum { motifHints, netWmState, stateAbove, netWmPid, atomCount };
    const auto atoms = internAtoms<atomCount>(
        connection, {"_MOTIF_WM_HINTS", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_PID"});
    const std::string_view name = "velvo bare window";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, name.size(), name.data());
    constexpr char windowClass[] = "velvo_bare_window\0VelvoBareWindow";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[netWmPid],
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // flags (decorations given), functions, decorations (none), input mode, status
    const uint32_t noDecorations[] = {2, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[motifHints],
                        atoms[motifHints], 32, std::size(noDecorations), noDecorations);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[netWmState], XCB_ATOM_ATOM,
                        32, 1, &atoms[stateAbove]);
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, frame.x, frame.y);
    xcb_icccm_size_hints_set_size(&hints, 1, frame.width, frame.height);
    xcb_icccm_set_wm_normal_hints(connection, window, &hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    const auto start = velvo::bench::startBareWindow(argc, argv);
    if (!start) {
        return 2;
    }
    const velvo::bench::BareWindowOptions& options = start->options;
    const int signals = start->walkSignals;
    const int timer = start->stepTimer;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    const xcb_visualtype_t* visual = argbVisual(screen);
    if (!visual) {
        std::fprintf(stderr, "the X server offers no 32-bit visual\n");
        return 1;
    }
    const BareFrame& frame = options.frame;
    const xcb_window_t window = createWindow(connection, screen, visual, frame);
    velvo::bench::BareWalk walk(frame.x, frame.width, screen->width_in_pixels);

    pollfd descriptors[] = {
        {.fd = xcb_get_file_descriptor(connection), .events = POLLIN, .revents = 0},
        {.fd = signals, .events = POLLIN, .revents = 0},
        {.fd = timer, .events = POLLIN, .revents = 0},
    };
    while (!xcb_connection_has_error(connection)) {
        if (::poll(descriptors, std::size(descriptors), -1) < 0) {
            continue;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
        if (descriptors[1].revents & POLLIN) {
            if (velvo::bench::readWalkSignal(signals) && !walk.walking()) {
                walk.start(options.walkSeconds);
                velvo::bench::setWalkStepTimer(timer, true);
            }
        }
        if (descriptors[2].revents & POLLIN) {
            const long long steps = velvo::bench::readWalkSteps(timer);
            if (steps == 0) {
                continue;
            }
            if (const auto x = walk.advance(steps)) {
                const uint32_t value = static_cast<uint32_t>(*x);
                xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X, &value);
                xcb_flush(connection);
            }
            if (!walk.walking()) {
                velvo::bench::setWalkStepTimer(timer, false);
            }
        }
    }
    return 1;
}
