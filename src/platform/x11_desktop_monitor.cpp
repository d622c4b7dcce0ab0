/*
 * Watches the desktop over an X connection of its own, turning root window changes and raw input
 * into signals and answering questions about idle time, the active window and the pointer. Waiting
 * for a reply can pull events off the socket into xcb's queue, where the socket notifier no longer
 * sees them. The queries therefore end in keepQueuedEvents, which stores such events and posts a
 * call to drainEvents, the place where events become signals. Raw motion is switched off after one
 * report and on again by queryPointer. Without a connection the queries give neutral answers.
 */
#include "platform/x11_desktop_monitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace velvo::platform {

namespace {

// xcb hands out replies and events from malloc, so free must release them.
template <typename Reply> struct FreeDeleter {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeDeleter<Reply>>;

// A pid of 0, meaning the window named none, gives no name. The kernel cuts the name in comm to 15
// characters.
std::optional<std::string> processName(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) {
        return std::nullopt;
    }
    return name;
}

using EventPtr = std::unique_ptr<xcb_generic_event_t, FreeDeleter<xcb_generic_event_t>>;

// The server's pixels as Qt's logical ones, the way QCursor::pos() converts them: each screen
// keeps its origin and scales what lies beyond it by its device pixel ratio.
QPoint logicalFromNative(QPoint native) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect logical = screen->geometry();
        // The origin is left unscaled and just the size grows. For a screen at (3840, 0) with
        // ratio 2, native (4040, 100) lies 200 and 100 beyond the origin and becomes (3940, 50).
        const QRect nativeArea(logical.topLeft(), QSize(qRound(logical.width() * ratio),
                                                        qRound(logical.height() * ratio)));
        if (nativeArea.contains(native)) {
            return logical.topLeft() + (native - logical.topLeft()) / ratio;
        }
    }
    // A point outside all screens is converted by the primary screen's ratio; with no screen at
    // all it is returned unchanged.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return native;
    }
    const QPoint origin = primary->geometry().topLeft();
    return origin + (native - origin) / primary->devicePixelRatio();
}

} // namespace

// Owns events read while a query waited, in arrival order, until drainEvents takes them.
struct X11DesktopMonitor::QueuedEvents {
    std::vector<EventPtr> events;
};

X11DesktopMonitor::X11DesktopMonitor(QObject* parent)
    : QObject(parent), queued_(std::make_unique<QueuedEvents>()) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when connecting fails, and that object still has to be
    // released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) {
            xcb_disconnect(connection);
        }
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    if (!it.rem) {
        xcb_disconnect(connection);
        return;
    }
    // Set before the calls below, since internAtom and the other helpers work on the member.
    connection_ = connection;
    root_ = it.data->root;
    activeWindowAtom_ = internAtom("_NET_ACTIVE_WINDOW");
    pidAtom_ = internAtom("_NET_WM_PID");
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_screensaver_id);
    hasScreenSaverExtension_ = extension && extension->present;
    // The 8 is the length of the extension's name.
    auto xwaylandCookie = xcb_query_extension(connection_, 8, "XWAYLAND");
    ReplyPtr<xcb_query_extension_reply_t> xwayland(
        xcb_query_extension_reply(connection_, xwaylandCookie, nullptr));
    // Older XWayland servers lack the extension but name their outputs after themselves.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The result decides whether a pointer outside X11 windows makes a reading stale.
    isXWayland_ = (xwayland && xwayland->present) ||
                  std::any_of(screens.begin(), screens.end(), [](const QScreen* screen) {
                      return screen->name().startsWith(QLatin1String("XWAYLAND"));
                  });

    // Property changes of the root window tell when another window becomes active.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The mask is kept per client, so this does not disturb what Qt or the window manager selected
    // on the root.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    selectRawInput();
    xcb_flush(connection_);
    // Read after property changes are selected, so that a switch from here on is reported. It is
    // the value later changes are compared with.
    lastActiveWindow_ = activeWindow();

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
    // The round trips above may already have queued events, and the notifier fires only for new
    // data on the socket.
    keepQueuedEvents();
}

// With `pointerQuestion`, the sequence number of a pointer query, motion that the query's answer
// already includes is dropped; other events are kept.
void X11DesktopMonitor::keepQueuedEvents(std::optional<unsigned> pointerQuestion) {
    if (!connection_) {
        return;
    }
    // Takes just what xcb has already read and does not touch the socket.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        EventPtr kept(event);
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // An event carries the number of the last request the server had taken when it sent
        // the event.
        const bool isAnsweredMotion =
            pointerQuestion && (event->response_type & 0x7f) == XCB_GE_GENERIC &&
            inputExtensionOpcode_ && generic->extension == inputExtensionOpcode_ &&
            generic->event_type == XCB_INPUT_RAW_MOTION &&
            generic->full_sequence < *pointerQuestion;
        // For question 120, motion stamped 119 was sent before the server took the query and is
        // dropped, while motion stamped 120 came after and is kept. Keeping the older one would
        // report movement the caller has just read.
        if (!isAnsweredMotion) {
            queued_->events.push_back(std::move(kept));
        }
    }
    // One posted call handles whatever has gathered by the time it runs.
    if (queued_->events.empty() || drainPosted_) {
        return;
    }
    drainPosted_ = true;
    // Posted rather than called directly: the caller is still inside a query, and drainEvents
    // emits signals and makes queries of its own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, because drainEvents can queue more events through activeWindow and
            // must be able to post again.
            drainPosted_ = false;
            drainEvents();
        },
        Qt::QueuedConnection);
}

X11DesktopMonitor::~X11DesktopMonitor() {
    // The notifier watches the descriptor that disconnecting closes, so it goes first.
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

std::uint32_t X11DesktopMonitor::internAtom(const char* name) {
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    // 0 is the X value for no atom; activeWindow checks for it before asking.
    return reply ? reply->atom : 0;
}

void X11DesktopMonitor::selectRawInput() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_input_id);
    if (!extension || !extension->present) {
        return;
    }
    // Raw events need XInput 2.0 or later; an older server simply gives no desktop-wide clicks,
    // and the pointer's position is then polled.
    // Announcing 2.2 matters: from 2.1 on the server delivers raw presses also while another
    // client (a window manager's root menu, a toolkit's popup) holds the pointer grabbed.
    auto versionCookie = xcb_input_xi_query_version(connection_, 2, 2);
    ReplyPtr<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection_, versionCookie, nullptr));
    if (!version || version->major_version < 2) {
        return;
    }
    // Set only once raw events are known to work. It serves both as the sign that they are
    // available and as the number that tells XInput's generic events from those of other
    // extensions.
    inputExtensionOpcode_ = extension->major_opcode;
    selectRawMotion(true);
}

// A selection replaces the earlier one for the same window and devices, so button presses are
// included both times. The request is only buffered: callers must flush or wait for a reply.
void X11DesktopMonitor::selectRawMotion(bool motion) {
    // The protocol expects the mask words directly behind the header; mask_len counts them in
    // 32-bit units.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection = {.head = {.deviceid = XCB_INPUT_DEVICE_ALL_MASTER, .mask_len = 1},
                   .mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                           (motion ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_MOTION} : 0u)};
    xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
    isMotionSelected_ = motion;
}

// Returns 0 when there is no active window, the property is absent or the query fails.
std::uint32_t X11DesktopMonitor::activeWindow() {
    if (!connection_ || !activeWindowAtom_) {
        return 0;
    }
    auto cookie = xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    keepQueuedEvents();
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
        return 0;
    }
    return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Collects first and signals afterwards, so the events are all read and the connection checked
// before any slot runs.
void X11DesktopMonitor::drainEvents() {
    if (!connection_) {
        return;
    }
    bool activeChanged = false;
    bool moved = false;
    // Left and right presses with their server times, in arrival order.
    std::vector<std::pair<MouseButton, std::uint32_t>> presses;
    const auto handle = [&](const xcb_generic_event_t* event) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            activeChanged |= property->window == root_ && property->atom == activeWindowAtom_;
        } else if (type == XCB_GE_GENERIC && inputExtensionOpcode_) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == inputExtensionOpcode_ &&
                generic->event_type == XCB_INPUT_RAW_MOTION) {
                // A burst of motion collapses into this one flag, while presses are kept one by
                // one.
                moved = true;
            } else if (generic->extension == inputExtensionOpcode_ &&
                       generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* press =
                    reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                // Button 2 is the middle button, 4 to 7 are scroll steps: none of them count.
                if (press->detail == 1) {
                    presses.emplace_back(MouseButton::left, press->time);
                } else if (press->detail == 3) {
                    presses.emplace_back(MouseButton::right, press->time);
                }
            }
        }
    };
    // Stored events were read before anything still to be polled, so they go first to keep the
    // presses in order. The exchange leaves the member empty for events that queries add later.
    for (const EventPtr& event : std::exchange(queued_->events, {})) {
        handle(event.get());
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const EventPtr read(event);
        handle(event);
    }
    // Returning here also drops the presses and motion just collected. With the pointer null,
    // later queries answer neutrally.
    if (xcb_connection_has_error(connection_)) {
        // The display went away: stop listening rather than spin on a dead socket.
        notifier_.reset();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    // Motion still on its way after the selection was switched off is ignored here. Switching off
    // comes before the signal because a slot may call queryPointer, which switches it on again;
    // the other order would undo that.
    if (moved && isMotionSelected_) {
        // One report until the pointer is asked again: a mouse sends up to a thousand a second.
        selectRawMotion(false);
        xcb_flush(connection_);
        emit pointerMoved();
    }
    for (const auto& [button, time] : presses) {
        // A right press sends both signals, a left press just this one.
        emit buttonPressed(button, time);
        if (button == MouseButton::right) {
            emit rightButtonPressed();
        }
    }
    if (!activeChanged) {
        return;
    }
    const std::uint32_t window = activeWindow();
    // The property can be written again with the same window, which is no change of application.
    if (window == lastActiveWindow_) {
        return;
    }
    lastActiveWindow_ = window;
    emit activeApplicationChanged(activeApplication());
}

std::optional<RunningApplication> X11DesktopMonitor::activeApplication() {
    const std::uint32_t window = activeWindow();
    if (!window) {
        return std::nullopt;
    }
    RunningApplication application;
    // Both properties are requested before either reply is read, saving a round trip. The 256
    // counts 4-byte units, so up to 1024 bytes of WM_CLASS are read.
    auto pidCookie = xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
    auto classCookie =
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    ReplyPtr<xcb_get_property_reply_t> pidReply(
        xcb_get_property_reply(connection_, pidCookie, nullptr));
    if (pidReply && xcb_get_property_value_length(pidReply.get()) >= 4) {
        application.pid = static_cast<pid_t>(
            *static_cast<std::uint32_t*>(xcb_get_property_value(pidReply.get())));
    }
    ReplyPtr<xcb_get_property_reply_t> classReply(
        xcb_get_property_reply(connection_, classCookie, nullptr));
    keepQueuedEvents();
    if (classReply) {
        // WM_CLASS holds "instance\0class\0"; the class names the application.
        const char* value = static_cast<const char*>(xcb_get_property_value(classReply.get()));
        const int length = xcb_get_property_value_length(classReply.get());
        std::string raw(value, static_cast<std::size_t>(length));
        // For "term\0Terminal\0" the split is at 4, the rest starts at 5 and is cut at the next
        // null, giving "Terminal". With "term\0" nothing follows the null and desktopID stays
        // empty.
        const auto split = raw.find('\0');
        if (split != std::string::npos && split + 1 < raw.size()) {
            std::string className = raw.substr(split + 1);
            className = className.substr(0, className.find('\0'));
            if (!className.empty()) {
                application.desktopID = className;
            }
        }
    }
    // Filled in even when the class is known; it stays empty if the window gave no pid.
    application.name = processName(application.pid);
    return application;
}

double X11DesktopMonitor::secondsSinceLastInput() {
    if (!connection_ || !hasScreenSaverExtension_) {
        return 0;
    }
    auto cookie = xcb_screensaver_query_info(connection_, root_);
    ReplyPtr<xcb_screensaver_query_info_reply_t> reply(
        xcb_screensaver_query_info_reply(connection_, cookie, nullptr));
    keepQueuedEvents();
    // The server counts in milliseconds: 2500 becomes 2.5.
    return reply ? reply->ms_since_user_input / 1000.0 : 0;
}

std::optional<X11DesktopMonitor::PointerPosition> X11DesktopMonitor::queryPointer() {
    if (!connection_) {
        return std::nullopt;
    }
    // Listening again before asking, on this one connection: the server takes the two in order,
    // so motion after the answer is reported and motion before it is in it.
    if (inputExtensionOpcode_ && !isMotionSelected_) {
        selectRawMotion(true);
    }
    auto cookie = xcb_query_pointer(connection_, root_);
    ReplyPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, cookie, nullptr));
    // The query's own number lets older motion be discarded. The other queries pass none, as they
    // do not hand out a position.
    keepQueuedEvents(cookie.sequence);
    if (!reply) {
        return std::nullopt;
    }
    // The child is the top-level X11 window under the pointer. Under XWayland, none there means
    // the pointer may be over something the X server cannot see, so the position may be old.
    return PointerPosition{.position = logicalFromNative(QPoint(reply->root_x, reply->root_y)),
                           .isStale = isXWayland_ && reply->child == XCB_WINDOW_NONE};
}

// Unlike queryPointer, this does not switch motion reports on again or discard motion, so it can
// be called without using up a pending report.
bool X11DesktopMonitor::isPointerReadingStale() {
    if (!connection_ || !isXWayland_) {
        return false;
    }
    auto cookie = xcb_query_pointer(connection_, root_);
    ReplyPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, cookie, nullptr));
    keepQueuedEvents();
    return reply && reply->child == XCB_WINDOW_NONE;
}

unsigned X11DesktopMonitor::pressedMouseButtons() {
    if (!connection_) {
        return 0;
    }
    auto cookie = xcb_query_pointer(connection_, root_);
    ReplyPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, cookie, nullptr));
    keepQueuedEvents();
    if (!reply) {
        return 0;
    }
    // X numbers the middle button 2 and the right one 3, while the result has right in bit 1 and
    // middle in bit 2. Left and right held together give 1 + 2 = 3.
    unsigned buttons = 0;
    if (reply->mask & XCB_BUTTON_MASK_1) {
        buttons |= 1u << 0;
    }
    if (reply->mask & XCB_BUTTON_MASK_3) {
        buttons |= 1u << 1;
    }
    if (reply->mask & XCB_BUTTON_MASK_2) {
        buttons |= 1u << 2;
    }
    return buttons;
}

} // namespace velvo::platform
