/*
 * Connects a pet view to its control panel window. Installing registers the presenter; when that
 * runs it closes a panel still open, takes a snapshot of the pet's state, builds the controller
 * and its window, wires the callbacks and schedules the showing. The view's controlPanel pointer
 * marks the current panel, and both the presenter and the close handler consult it to decide who
 * releases a window. Callbacks reach the view and the window through weak pointers, since either
 * may be gone when they run.
 */
#include "panel/pet_control_panel_presentation.h"

#include "panel/own_button_presses.h"
#include "panel/pet_control_panel_layout.h"
#include "panel/pet_control_window.h"
#include "pet/pet_view.h"

#include "platform/dispatch.h"
#include "platform/heap_memory.h"
#include "platform/screens.h"

#include <QApplication>
#include <QPointer>
#include <chrono>

namespace velvo {
namespace {

// Read anew for each placement, so a screen added or removed in the meantime is taken into
// account.
std::vector<platform::Rect> visibleFrames() {
    std::vector<platform::Rect> frames;
    for (const platform::Screen& screen : platform::allScreens()) {
        frames.push_back(screen.visibleFrame);
    }
    return frames;
}

// Runs after the delay, by which time the panel may have been released; the weak pointer is then
// null and nothing is shown.
void showPanel(const QPointer<PetControlWindow>& weakPanel, platform::Point pointer) {
    if (!weakPanel) {
        return;
    }
    PetControlWindow& panel = *weakPanel;
    std::optional<platform::Rect> mainFrame;
    if (const auto main = platform::mainScreen()) {
        mainFrame = main->visibleFrame;
    }
    // The origin is set before the window comes to the front, so it does not appear in one place
    // and jump to another. Watching for outside clicks begins once the panel is up.
    panel.setFrameOrigin(
        petControlPanelOrigin(pointer, panel.frame().size, visibleFrames(), mainFrame));
    panel.orderFrontRegardless();
    panel.makeKeyWindow();
    panel.beginOutsideClickMonitoring();
}

// A hidden panel is left alone: there is no visible frame whose top edge would have to stay put.
void resizePanel(const QPointer<PetControlWindow>& weakPanel, QSizeF size) {
    if (!weakPanel || !weakPanel->isVisible()) {
        return;
    }
    weakPanel->setFrame(petControlPanelResizedFrame(
        weakPanel->frame(), {size.width(), size.height()}, visibleFrames()));
}

} // namespace

// The result is a copy of the view's state at this moment. Later changes in the view do not reach
// an open panel; opening it again builds a new snapshot.
PetControlPanelContent petControlPanelContent(const PetView& view) {
    std::vector<std::string> loaded;
    for (const auto& [id, animation] : view.sequences) {
        loaded.push_back(id);
    }
    std::vector<PetControlSceneSource> scenes;
    for (const LoadedScene& scene : view.scenes) {
        scenes.push_back({.name = scene.name, .image = scene.image});
    }
    return {
        // Linux applications carry no separate display name; the panel's own default stands.
        .petName = petControlPanelName(view.manifestName, std::nullopt),
        .actions = petControlActionItems(loaded, view.actionNames),
        .scenes = petControlSceneItems(scenes, view.activeSceneIndex),
        .quietMode = view.isQuietMode,
        .smartBehavior = view.isSmartBehaviorEnabled,
        .library = view.libraryMenuProvider ? PetControlLibraryButton::shown
                                            : PetControlLibraryButton::absent,
    };
}

void presentPetControlPanel(PetView& view, platform::Point) {
    view.hoverStationarySince.reset();
    if (auto* open = qobject_cast<PetControlWindow*>(view.controlPanel.data())) {
        open->orderOut();
        // If closing ran the handler below, controlPanel is already cleared and the window's
        // release is under way. Deletion is deferred, so comparing against the old pointer here is
        // still valid.
        if (view.controlPanel == open) {
            // Never shown: closing it did not release it.
            view.controlPanel.clear();
            open->deleteLater();
        }
    }

    auto controller = std::make_unique<PetControlPanelViewController>(petControlPanelContent(view));
    // Building the content first yields the size that the window's constructor needs. The
    // callbacks are not set yet, so this first rendering reports to nobody.
    controller->loadView();
    const QSizeF size = controller->preferredContentSize();
    auto* panel = new PetControlWindow({size.width(), size.height()}, std::move(controller));
    view.controlPanel = panel;
    // The panel belongs to its pet: it goes when the pet view goes.
    QObject::connect(&view, &QObject::destroyed, panel, &QObject::deleteLater);
    // What its text and controls took (glyphs, layouts) is freed once it is gone; give it back
    // rather than keep it for the next panel.
    QObject::connect(panel, &QObject::destroyed, [] {
        // The signal comes while the panel is still being destroyed, so the release is queued to
        // run after the destruction has finished.
        platform::DispatchQueue::main().async([] { platform::releaseFreeHeapMemory(); });
    });

    QPointer<PetView> weakView(&view);
    QPointer<PetControlWindow> weakPanel(panel);
    PetControlPanelViewController& content = panel->contentViewController();
    content.onAction = [weakView](const std::string& id) {
        if (weakView) {
            weakView->playUserAction(id);
        }
    };
    content.onScene = [weakView](std::optional<int> index) {
        if (weakView) {
            weakView->activateScene(index);
        }
    };
    content.onQuietMode = [weakView](bool on) {
        if (weakView) {
            weakView->setQuietMode(on);
        }
    };
    content.onSmartBehavior = [weakView](bool on) {
        if (weakView) {
            weakView->setSmartBehavior(on);
        }
    };
    content.onOpenLibrary = [weakView] {
        // The provider is checked again at the click, because it may have gone since the button
        // was put in the panel.
        if (weakView && weakView->libraryMenuProvider) {
            weakView->libraryMenuProvider->showPetLibrary();
        }
    };
    content.onQuit = [weakView] {
        if (weakView) {
            QApplication::quit();
        }
    };
    content.onDismissRequested = [weakPanel] {
        if (weakPanel) {
            weakPanel->orderOut();
        }
    };
    content.onPreferredSizeChanged = [weakPanel](QSizeF newSize) {
        resizePanel(weakPanel, newSize);
    };
    // Three cases: with the view gone the window is released here; if it is still the view's
    // current panel, the view forgets it first and it is then released; if another panel has taken
    // its place, nothing is done. Deferred deletion matters because this runs during the window's
    // own closing.
    panel->onPanelClosed = [weakView, weakPanel] {
        if (!weakView) {
            if (weakPanel) {
                weakPanel->deleteLater();
            }
            return;
        }
        if (weakView->controlPanel == weakPanel.data()) {
            weakView->controlPanel.clear();
            if (weakPanel) {
                weakPanel->deleteLater();
            }
        }
    };

    // The position is taken now and not when the delay ends, so moving the mouse in between does
    // not shift the panel.
    const platform::Point pointer = platform::mouseLocation();
    platform::DispatchQueue::main().asyncAfter(
        std::chrono::milliseconds(petControlPanelShowDelayMilliseconds),
        [weakPanel, pointer] { showPanel(weakPanel, pointer); });
}

void installPetControlPanel() {
    // Presses on our own windows are known from the start, so the desktop's report of the very
    // press that opens a panel is recognised too.
    OwnButtonPressRecorder::shared();
    // From here on the registered function is what a pet's context menu request runs.
    setPetContextMenuPresenter(presentPetControlPanel);
}

} // namespace velvo
