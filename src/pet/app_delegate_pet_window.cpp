// Presenting a pet: a new window at the bottom-right of the screen the user works on, a new pet
// view, the pet playing "idle" (or its bobbing picture), and the new window in front before the
// old one goes.
#include "app/app_delegate.h"

#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "pet/pet_window_geometry.h"
#include "pet/playback_rules.h"
#include "pet/reveal_pet_window.h"

#include "platform/screens.h"

#include <QScreen>

namespace velvo {

void AppDelegate::showPet(const std::filesystem::path& baseURL,
                          PetLibraryMenuProviding* libraryMenuProvider,
                          bool loadManifestAnimations) {
    std::unique_ptr<PetWindow> oldWindow = std::move(window);

    const platform::Rect visibleFrame =
        petVisibleFrame(platform::allScreens(), platform::mouseLocation(), platform::mainScreen());
    const platform::Rect contentRect =
        petWindowContentRect(visibleFrame, PetSettings::standard().displayScale());
    auto newWindow = std::make_unique<PetWindow>(contentRect);

    std::function<void(bool)> onHiddenStateChanged;
    if (libraryMenuProvider) {
        QPointer<AppDelegate> weakSelf(this);
        onHiddenStateChanged = [weakSelf](bool) {
            if (weakSelf) {
                weakSelf->updateLibraryPetState();
            }
        };
    }
    auto* view = new PetView({{0, 0}, contentRect.size}, baseURL, libraryMenuProvider,
                             std::move(onHiddenStateChanged));
    if (loadManifestAnimations) {
        view->loadAnimationFrames();
    }
    if (view->sequences.count(std::string(idleActionID))) {
        view->play(std::string(idleActionID), false);
        view->startAnimationClock();
        view->startAutonomousBehavior();
        view->preloadAnimationFramesInBackground();
    } else {
        view->loadFallbackCharacter();
        view->startFallbackBob();
    }

    newWindow->setContentView(view);
    window = std::move(newWindow);
    window->orderFrontRegardless();

    if (oldWindow) {
        oldWindow->setContentView(nullptr);
        oldWindow->hide();
        // The old window may be the one whose code is running now.
        oldWindow.release()->deleteLater();
    }
}

namespace {

// The platform's description of the screen a widget is on, when it is on one.
std::optional<platform::Screen> screenOf(const QWidget* widget) {
    if (!widget || !widget->isVisible() || !widget->screen()) {
        return std::nullopt;
    }
    const std::string name = widget->screen()->name().toStdString();
    for (const platform::Screen& screen : platform::allScreens()) {
        if (screen.name == name) {
            return screen;
        }
    }
    return std::nullopt;
}

} // namespace

void AppDelegate::bringPetWindowToFront() {
    if (!window) {
        return;
    }
    const std::optional<platform::Screen> preferred = preferredPetWindowScreen(
        screenOf(welcomeWindow.get()), platform::allScreens(), platform::mouseLocation(),
        screenOf(window.get()), platform::mainScreen());
    revealPetWindow(window.get(), preferred, true);
    // The pet window never takes the focus; the application comes forward with the library
    // window when there is one.
    if (welcomeWindow && welcomeWindow->isVisible()) {
        welcomeWindow->raise();
        welcomeWindow->activateWindow();
    }
}

} // namespace velvo
