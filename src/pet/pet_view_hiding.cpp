// Putting the pet away and bringing it back: the window goes, the clock and the behaviour stop,
// and a paw in the tray (or a floating paw button where no tray runs) brings it back, by a
// click or, when asked, after a time.
#include "pet/pet_view.h"
#include "pet/playback_rules.h"
#include "pet/reveal_pet_window.h"

#include "platform/status_item.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velvo {

inline constexpr const char* hiddenPetStatusTitle = "🐾";
inline constexpr const char* hiddenPetStatusToolTip = "点此找回桌宠";

void PetView::hidePet(std::optional<double> autoRestoreAfter) {
    if (statusItem) {
        return;
    }
    if (QWidget* top = petWindow()) {
        top->hide();
    }
    stopAnimationClock();
    behaviorTimer.reset();

    QPointer<PetView> weakView(this);
    statusItem = std::make_unique<platform::StatusItem>(
        QString::fromUtf8(hiddenPetStatusTitle), QString::fromUtf8(hiddenPetStatusToolTip),
        [weakView] {
            if (!weakView) {
                return;
            }
            // Restoring destroys the status item that is calling; let its click return first.
            QMetaObject::invokeMethod(
                weakView.data(),
                [weakView] {
                    if (weakView) {
                        weakView->restoreHiddenPet();
                    }
                },
                Qt::QueuedConnection);
        });

    if (autoRestoreAfter && std::isfinite(*autoRestoreAfter)) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // Qt's timers take milliseconds in an int; a longer wait is capped at about 24 days.
        const double milliseconds = std::clamp(
            *autoRestoreAfter * 1000, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
        timer->setInterval(static_cast<int>(milliseconds));
        QObject::connect(timer.get(), &QTimer::timeout, this, [weakView] {
            if (weakView) {
                weakView->restoreHiddenPet();
            }
        });
        timer->start();
        hiddenRestoreTimer = std::move(timer);
    }
    if (onHiddenStateChanged) {
        onHiddenStateChanged(true);
    }
}

void PetView::restoreHiddenPet() {
    if (hiddenRestoreTimer) {
        // The timer may be the one calling.
        hiddenRestoreTimer->stop();
        hiddenRestoreTimer.release()->deleteLater();
    }
    if (QWidget* top = petWindow()) {
        revealPetWindow(top, std::nullopt, false);
    }
    statusItem.reset();
    if (onHiddenStateChanged) {
        onHiddenStateChanged(false);
    }
    if (sequences.count(std::string(idleActionID))) {
        if (!isAnimationClockStarted()) {
            startAnimationClock();
        }
        if (!behaviorTimer) {
            startAutonomousBehavior();
        }
    }
}

} // namespace velvo
