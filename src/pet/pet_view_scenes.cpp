// Scenes and display scale: a background picture the pet sits in at a stored place, size and
// opacity, the wheel that resizes the window, the pet or the scene's opacity, and the stored
// scene restored once the view is in its window.
#include "pet/pet_constants.h"
#include "pet/pet_image_view.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "pet/playback_rules.h"
#include "pet/scene_geometry.h"

#include "platform/user_defaults.h"

#include <QEvent>
#include <QWheelEvent>
#include <cmath>

namespace velvo {

namespace {

QRect qtRectInView(const platform::Rect& rect, int viewHeight) {
    // y up in the rule, y down in the widget.
    const int left = static_cast<int>(std::lround(rect.minX()));
    const int top = static_cast<int>(std::lround(viewHeight - rect.maxY()));
    const int right = static_cast<int>(std::lround(rect.maxX()));
    const int bottom = static_cast<int>(std::lround(viewHeight - rect.minY()));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

bool PetView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && petWindow()) {
        viewDidMoveToWindow();
    }
    return handled;
}

void PetView::viewDidMoveToWindow() {
    if (!petWindow() || !pendingSceneRestoreID) {
        return;
    }
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i].id == *pendingSceneRestoreID) {
            pendingSceneRestoreID.reset();
            activateScene(static_cast<int>(i));
            return;
        }
    }
}

void PetView::activateScene(std::optional<int> index) {
    walkTargetX.reset();
    walkTargetSceneX.reset();
    isMirrored = false;
    imageView->resetTransform();
    if (currentAction == walkActionID) {
        play(std::string(idleActionID), false);
    }
    const double petHeight = imageView->height();
    std::optional<platform::Size> picture;
    if (index) {
        if (const auto scale = enteringScenePetScale(activeSceneIndex.has_value(),
                                                     isScenePetScaleCustom, height(), petHeight)) {
            scenePetScale = *scale;
        }
    }
    if (index && *index >= 0 && *index < static_cast<int>(scenes.size())) {
        const LoadedScene& scene = scenes[static_cast<std::size_t>(*index)];
        activeSceneIndex = *index;
        sceneView->setImage(scene.image);
        sceneView->show();
        PetSettings::standard().setActiveSceneID(scene.id);
        const QSizeF size = scene.image.deviceIndependentSize();
        picture = platform::Size{size.width(), size.height()};
    } else {
        activeSceneIndex.reset();
        sceneView->setImage(QImage());
        sceneView->hide();
        PetSettings::standard().setActiveSceneID(std::nullopt);
    }

    if (const auto frame = petWindowFrame()) {
        std::optional<platform::Rect> visible;
        if (const auto screen = petWindowScreen()) {
            visible = screen->visibleFrame;
        }
        setPetWindowFrame(sceneSwitchWindowFrame(*frame, picture, petHeight, visible));
    }
    layoutSceneAndPet();
    updateWindowShape();
    renderCurrentFrame("scene");
}

void PetView::updateWindowShape() {
    auto* window = qobject_cast<PetWindow*>(this->window());
    if (!window || tornDown_) {
        return;
    }
    if (activeSceneIndex) {
        // The scene fills the window and takes the wheel beside the pet.
        window->setPetShape(std::nullopt);
        return;
    }
    window->setPetShape(imageView->opaqueAreaInParent());
}

void PetView::layoutSceneAndPet() {
    sceneView->setGeometry(rect());
    sceneView->setOpacity(sceneOpacity);
    const platform::Rect pet =
        scenePetImageFrame({double(width()), double(height())}, activeSceneIndex.has_value(),
                           scenePetScale, scenePetOffset);
    // The bob moves the whole picture view, so the picture is never cut at its own edge.
    imageView->setGeometry(qtRectInView(pet, height())
                               .translated(0, -static_cast<int>(std::lround(fallbackBobOffset_))));
    setMirrored(isMirrored);
}

void PetView::persistScenePetPlacement() {
    PetSettings::standard().setScenePetPlacement(
        {.scale = scenePetScale, .offset = scenePetOffset, .opacity = sceneOpacity});
}

void PetView::applyDisplayScale(double scale, bool /*animate*/) {
    const auto frame = petWindowFrame();
    if (!frame) {
        return;
    }
    std::optional<platform::Rect> visible;
    if (const auto screen = petWindowScreen()) {
        visible = screen->visibleFrame;
    }
    const auto change = displayScaleChange(scale, displayScale, *frame, visible);
    if (!change) {
        return;
    }
    displayScale = change->scale;
    PetSettings::standard().setDisplayScale(displayScale);
    // Resizing is immediate: an animated resize of a transparent window flickers on X11.
    setPetWindowFrame(change->frame);
}

void PetView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const bool precise = !event->pixelDelta().isNull();
    // A wheel notch is 120 eighths of a degree: one step.
    const double deltaY = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (deltaY == 0) {
        return;
    }
    const double delta = wheelScaleDelta(deltaY, precise);
    if (!activeSceneIndex) {
        applyDisplayScale((1 + delta) * displayScale, false);
        return;
    }
    if (imageView->geometry().contains(event->position().toPoint())) {
        scenePetScale = clampScenePetScale(scenePetScale + delta);
        isScenePetScaleCustom = true;
        renderCurrentFrame("scene-pet-zoom");
    } else {
        sceneOpacity = clampSceneOpacity(sceneOpacity + delta);
    }
    layoutSceneAndPet();
    persistScenePetPlacement();
}

} // namespace velvo
