/*
 * Keeps the timestamps of the latest left and right presses in a ring, filled by an
 * application-wide event filter, so that a caller can ask whether a given press was already seen.
 */
#include "panel/own_button_presses.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

namespace velvo {

// With 16 slots, the seventeenth press overwrites the first.
void OwnButtonPresses::note(unsigned long serverTime) {
    recent_[next_] = serverTime;
    next_ = (next_ + 1) % recent_.size();
    count_ = std::min(count_ + 1, recent_.size());
}

// Searches only the slots filled so far, so the initial zeros never match a time of 0.
bool OwnButtonPresses::contains(unsigned long serverTime) const {
    return std::find(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(count_),
                     serverTime) != recent_.begin() + static_cast<std::ptrdiff_t>(count_);
}

OwnButtonPressRecorder::OwnButtonPressRecorder() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

OwnButtonPressRecorder& OwnButtonPressRecorder::shared() {
    // First use must come after the application object exists, because the filter is installed
    // only during this one construction. The recorder is never deleted.
    static auto* recorder = new OwnButtonPressRecorder();
    return *recorder;
}

bool OwnButtonPressRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Each press reaches its native window first, then the widgets under it; the window's copy
    // is the one to count.
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QWindow*>(watched)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            presses_.note(mouse->timestamp());
        }
    }
    // The base returns false, so the press still goes on to its window.
    return QObject::eventFilter(watched, event);
}

} // namespace velvo
