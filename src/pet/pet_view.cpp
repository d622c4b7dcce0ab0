/*
 * Builds the pet's widget from the saved settings, loads a pet pack into it and draws single
 * frames. The constructor sets up child views, timers and observers but reads nothing from the
 * pack; loadAnimationFrames fills sequences, scenes and gazeTracking from the manifest under
 * baseURL. renderCurrentFrame then chooses between a gaze frame and the current action's frame,
 * and displayFrame hands the picture to imageView, using lastRenderedFrameKey to skip a repeat.
 * tearDown stops timers, callbacks and observers, at the latest from the destructor.
 */
#include "pet/pet_view.h"

#include "pet/animation_image_cache.h"
#include "pet/frame_opaque_area.h"
#include "pet/gaze_rules.h"
#include "pet/gaze_tracking_check.h"
#include "pet/pet_asset_file.h"
#include "pet/pet_image_view.h"
#include "pet/pet_manifest_file.h"
#include "pet/pet_settings.h"
#include "pet/pet_window.h"
#include "pet/pet_workspace.h"
#include "pet/playback_rules.h"
#include "pet/scene_geometry.h"
#include "pet/text_trimming.h"

#include "platform/log.h"
#include "platform/status_item.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"

#include <QResizeEvent>
#include <cmath>

namespace velvo {
namespace {

// Scene pictures are backgrounds and may be larger than a frame; this still bounds what is
// decoded.
constexpr int maximumScenePictureSide = 4096;

// The presenter lives in a function-local static, so it exists whenever it is first asked for. It
// starts empty, and presentContextMenu opens no menu while it is.
PetContextMenuPresenter& contextMenuPresenter() {
    static PetContextMenuPresenter presenter;
    return presenter;
}

} // namespace

void setPetContextMenuPresenter(PetContextMenuPresenter presenter) {
    contextMenuPresenter() = std::move(presenter);
}

PetView::PetView(platform::Rect frame, std::filesystem::path baseURL_,
                 PetLibraryMenuProviding* libraryMenuProvider_,
                 std::function<void(bool)> onHiddenStateChanged_,
                 std::shared_ptr<PetTimeSource> timeSource, QWidget* parent)
    : QWidget(parent), timeSource_(std::move(timeSource)), random_(systemPetRandomSource()) {
    const PetSettings& settings = PetSettings::standard();
    scenePetScale = settings.scenePetScale();
    isScenePetScaleCustom = settings.isScenePetScaleSaved();
    sceneOpacity = settings.sceneOpacity();
    scenePetOffset = settings.scenePetOffset();
    baseURL = std::move(baseURL_);
    libraryMenuProvider = libraryMenuProvider_;
    onHiddenStateChanged = std::move(onHiddenStateChanged_);
    animationImageCache = std::make_shared<AnimationImageCache>();
    nextFrameUptime = uptime();
    isQuietMode = settings.isQuietMode();
    isSmartBehaviorEnabled = settings.isSmartBehaviorEnabled();
    displayScale = settings.displayScale();
    platform::Workspace& workspace = petWorkspace();
    std::optional<std::string> frontmostID;
    if (auto frontmost = workspace.frontmostApplication()) {
        frontmostID = frontmost->desktopID;
    }
    lastAmbientActionAt = now();

    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Moves without a button must reach the view: they restart the petting wait.
    setMouseTracking(true);
    // Only the size of `frame` is used, rounded to whole pixels (199.6 becomes 200); its origin is
    // ignored here.
    setGeometry(0, 0, static_cast<int>(std::lround(frame.width())),
                static_cast<int>(std::lround(frame.height())));
    // Created before imageView because Qt stacks later siblings on top: the scene has to lie
    // behind the pet.
    sceneView = new PetImageView(PetImageView::Scaling::axesIndependently, this);
    sceneView->setGeometry(rect());
    sceneView->hide();
    imageView = new PetImageView(PetImageView::Scaling::proportionallyUpOrDown, this);
    const int inset = static_cast<int>(petImageInset);
    imageView->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    imageView->onPresentationChanged = [this] { updateWindowShape(); };

    // Single shot: after each timeout the timer stays stopped until it is started again.
    restingTickTimer_.setSingleShot(true);
    restingTickTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&restingTickTimer_, &QTimer::timeout, this, [this] { restingTick(); });
    QObject::connect(&workspace, &platform::Workspace::pointerMoved, this,
                     [this] { desktopPointerMoved(); });

    installSmartBehaviorObservers();
    // Whether the user was away is read once the observers are in place.
    smartContext = std::make_unique<SmartBehavior>(secondsSince1970(now()), std::move(frontmostID),
                                                   workspace.secondsSinceLastInput());
}

void PetView::setRandomSource(std::shared_ptr<PetRandomSource> source) {
    // A null source is ignored, so random_ keeps a usable generator.
    if (source) {
        random_ = std::move(source);
    }
}

PetView::~PetView() {
    tearDown();
}

void PetView::tearDown() {
    // An explicit call may come before the destructor's; the second one must find nothing left to
    // do.
    if (tornDown_) {
        return;
    }
    tornDown_ = true;
    // imageView is a child widget that QWidget's destructor deletes, after the members of this
    // class are gone. Clearing the callback keeps it from calling updateWindowShape() on a
    // half-destroyed view.
    imageView->onPresentationChanged = nullptr;
    stopAnimationClock();
    behaviorTimer.reset();
    hiddenRestoreTimer.reset();
    if (fallbackBob_) {
        delete fallbackBob_.data();
    }
    for (auto& [id, animation] : sequences) {
        // Preloads are cancelled before the cache is emptied; in the other order one still running
        // could put pictures back.
        animation.frames->cancelPreload();
    }
    animationImageCache->removeAll();
    for (const QMetaObject::Connection& observer : contextObservers) {
        QObject::disconnect(observer);
    }
    contextObservers.clear();
    statusItem.reset();
}

void PetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSceneAndPet();
}

// Fills the view from the manifest, tolerating faults piece by piece: an action or scene that
// cannot be loaded is left out and the rest stay. An unreadable manifest, or one without an
// animations section, returns early, so its scenes, gaze block and name are not taken over either.
void PetView::loadAnimationFrames() {
    const std::string petName = baseURL.filename().string();
    PetManifest manifest;
    try {
        manifest = loadPetManifest(baseURL);
    } catch (const std::exception& error) {
        platform::systemLog("cannot load manifest.json of pet " + petName + ": " +
                            describeManifestDecodingFailure(error));
        return;
    }
    if (!manifest.animations) {
        platform::systemLog("manifest.json of pet " + petName + " has no animations section");
        return;
    }
    for (const auto& [actionID, spec] : *manifest.animations) {
        if (spec.name) {
            const std::string trimmed = trimmingWhitespaceAndNewlines(*spec.name);
            // "  Wave " is kept as "Wave"; a blank name leaves the action without an entry in
            // actionNames.
            if (!trimmed.empty()) {
                actionNames[actionID] = trimmed;
            }
        }
        if (auto animation = makeRuntimeAnimation(spec, baseURL, animationImageCache)) {
            sequences[actionID] = std::move(*animation);
        }
    }

    // Emptied first because the pictures are appended: a second load would otherwise list each
    // scene twice.
    scenes.clear();
    if (manifest.scenes) {
        for (const SceneSpec& scene : *manifest.scenes) {
            QImage picture = loadPetAssetImage(baseURL, scene.file, maximumScenePictureSide);
            if (!picture.isNull()) {
                scenes.push_back(
                    {.id = scene.id, .name = scene.name.value_or(""), .image = std::move(picture)});
            }
        }
    }
    // The saved scene id is only noted here; no scene is shown by this method.
    pendingSceneRestoreID = PetSettings::standard().activeSceneID();

    platform::petLog(
        "[pet] actions declared=" + std::to_string(manifest.animations->size()) +
        "             loaded=" + std::to_string(sequences.size()) +
        " | scenes declared=" + std::to_string(manifest.scenes ? manifest.scenes->size() : 0) +
        "             loaded=" + std::to_string(scenes.size()));

    if (!manifest.gazeTracking) {
        platform::systemLog("pet " + petName + " declares no gaze_tracking, gaze follow stays off");
    } else {
        const auto gazeAction = sequences.find(manifest.gazeTracking->action);
        // None means the gaze action has no loaded sequence, which gazeTrackingProblems can thus
        // tell apart from a count of frames.
        const std::optional<std::size_t> gazeFrameCount =
            gazeAction == sequences.end()
                ? std::nullopt
                : std::optional<std::size_t>(gazeAction->second.frames->frameCount());
        const std::vector<std::string> problems =
            gazeTrackingProblems(*manifest.gazeTracking, gazeFrameCount);
        if (problems.empty()) {
            // Set only when there are no problems. renderCurrentFrame tests this field, so a
            // single problem keeps the pack's gaze frames from being drawn at all.
            gazeTracking = manifest.gazeTracking;
        } else {
            std::string joined;
            for (const std::string& problem : problems) {
                joined += (joined.empty() ? "" : "; ") + problem;
            }
            platform::systemLog("gaze tracking of pet " + petName + " disabled: " + joined);
        }
    }

    if (manifest.name) {
        const std::string trimmed = trimmingWhitespaceAndNewlines(*manifest.name);
        if (!trimmed.empty()) {
            manifestName = trimmed;
        }
    }
}

void PetView::loadFallbackCharacter() {
    // Not through a symbolic link, only a regular file, and its size checked before decoding.
    const QImage picture = loadPetAssetImage(baseURL, "pet.png");
    // A file that is present but does not decode still sets the null picture; when petAssetFile
    // finds no file either, imageView keeps what it shows.
    if (!picture.isNull() || petAssetFile(baseURL, "pet.png")) {
        imageView->setImage(picture, frameOpaqueArea(picture));
    }
}

void PetView::renderCurrentFrame(const std::string& source) {
    std::string outcome = "none";
    bool drawnFromGaze = false;
    // Gaze frames replace the idle action alone, and not before gazeOverrideSuppressedUntil has
    // been reached. They also need an accepted gaze block and a known gaze position; failing any
    // of these, the current action's own frame is drawn.
    if (currentAction == idleActionID && now() >= gazeOverrideSuppressedUntil && gazeTracking &&
        gazeFramePosition) {
        const auto gaze = sequences.find(gazeTracking->action);
        if (gaze != sequences.end() && gaze->second.frames->frameCount() > 0) {
            const int count = static_cast<int>(gaze->second.frames->frameCount());
            outcome =
                displayFrame(gaze->first, gaze->second, gazeFrameIndex(*gazeFramePosition, count));
            // Set even when displayFrame returns "none": if the gaze frame is unavailable, the
            // previous picture stays and the idle frame is not tried.
            drawnFromGaze = true;
        }
    }
    if (!drawnFromGaze) {
        const auto current = sequences.find(currentAction);
        // With 8 frames the valid indexes are 0 to 7. An unknown action or an index outside its
        // range draws nothing, and the outcome stays "none".
        if (current != sequences.end() && frameIndex >= 0 &&
            frameIndex < static_cast<std::int64_t>(current->second.frames->frameCount())) {
            outcome = displayFrame(current->first, current->second, frameIndex);
        }
    }
    isShowingGazeFrame_ = drawnFromGaze;
    // A prefix test: rfind from position 0 can match only at the start, so each source beginning
    // with "gaze" counts as activity.
    if (source.rfind("gaze", 0) == 0) {
        noteTickActivity();
    }
    if (RenderLog* log = renderLogHandle()) {
        log->write(renderFrameLogLine(secondsSince1970(now()), source, currentAction, frameIndex,
                                      gazeFramePosition, outcome));
    }
}

// Shows one frame and returns the outcome for the render log. Frame 3 of "idle" has the key
// "idle:3": the first drawing returns that key, an immediate repeat "idle:3:unchanged", and a
// frame without a picture "none".
std::string PetView::displayFrame(const std::string& animationName,
                                  const RuntimeAnimation& animation, std::int64_t index) {
    const std::string key = animationName + ":" + std::to_string(index);
    if (lastRenderedFrameKey == key) {
        return key + ":unchanged";
    }
    const CachedAnimationFrame frame = animation.frames->frame(index);
    const QImage& image = frame.image;
    if (!image.isNull()) {
        imageView->setImage(image, frame.opaqueArea);
        // Recorded only after the picture was set, so an unavailable frame is asked for again on
        // the next call instead of passing as unchanged.
        lastRenderedFrameKey = key;
        return key;
    }
    // insert() reports whether the key is new, which limits the message to one per frame however
    // often it is retried.
    if (reportedMissingFrameKeys.insert(key).second) {
        platform::systemLog("animation " + animationName + " frame " + std::to_string(index) +
                            " is unavailable, keeping previous frame");
    }
    return "none";
}

RenderLog* PetView::renderLogHandle() {
    // The storage has two levels: unset means not yet decided, while a null pointer inside means
    // there is no log. The decision is therefore kept, and renderLogEnabled() is not asked again
    // for each frame.
    if (!renderLogHandleStorage) {
        renderLogHandleStorage =
            renderLogEnabled() ? RenderLog::openFresh(RenderLog::defaultFile()) : nullptr;
    }
    return renderLogHandleStorage->get();
}

void PetView::presentContextMenu(platform::Point screenPoint) {
    // This press is the window's own; the desktop-wide monitor's report of it is an echo.
    ownRightPresses.noteOwnPress(uptime());
    hoverStationarySince.reset();
    // What the menu opens may hold the pointer without the view hearing it leave.
    petWorkspace().noteToolkitPointerLeft();
    if (contextMenuPresenter()) {
        contextMenuPresenter()(*this, screenPoint);
    }
}

} // namespace velvo
