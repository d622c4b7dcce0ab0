// The view that fills the pet window: the pet's picture and scene, its loaded actions, the
// playback position, the frame cache and the clock, and the state of behaviour, gaze, pointer
// input, scenes and hiding. A new view is built every time a pet is shown; it never reloads its
// manifest. Main thread only.
//
// Operations are grouped by the subsystem that owns them; each group is defined in its own
// file (pet_view.cpp: construction, loading and rendering; pet_view_playback.cpp: playback and
// the clock; the others in the files named in their sections).
#pragma once

#include "pet/behaviour_rules.h"
#include "pet/frame_clock.h"
#include "pet/own_pointer_press_log.h"
#include "pet/pet_library_menu_providing.h"
#include "pet/pet_manifest.h"
#include "pet/pet_random_source.h"
#include "pet/pet_time_source.h"
#include "pet/render_log.h"
#include "pet/runtime_animation.h"

#include "pet/smart_behavior.h"

#include "platform/geometry.h"
#include "platform/screens.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velvo {

namespace platform {
class StatusItem;
struct RunningApplication;
} // namespace platform

class AnimationImageCache;
class PetImageView;
class PetView;

// A background scene as the view keeps it.
struct LoadedScene {
    std::string id;
    std::string name;
    QImage image;
};

// Opens the pet's control panel at a screen point. The control panel registers it at start-up
// (the panel library builds on this one, so the view reaches it through this hook); without it a
// right click on the pet does nothing.
using PetContextMenuPresenter = std::function<void(PetView& view, platform::Point screenPoint)>;
void setPetContextMenuPresenter(PetContextMenuPresenter presenter);

class PetView : public QWidget {
    Q_OBJECT
public:
    // `frame` is a square at the origin, in points. The provider is held weakly; the callback
    // reports hiding (true) and coming back (false).
    PetView(platform::Rect frame, std::filesystem::path baseURL,
            PetLibraryMenuProviding* libraryMenuProvider,
            std::function<void(bool)> onHiddenStateChanged,
            std::shared_ptr<PetTimeSource> timeSource = systemPetTimeSource(),
            QWidget* parent = nullptr);
    ~PetView() override;

    // Stops the clock, timers, warm-ups and observers; the destructor does it too. Called
    // early when the view is being replaced but cannot be destroyed at once.
    void tearDown();

    // The view's clocks (tests give the view one they move by hand).
    double uptime() const { return timeSource_->uptime(); }
    PetDate now() const { return timeSource_->now(); }
    // Where behaviour draws its random numbers (tests give the view a scripted source).
    void setRandomSource(std::shared_ptr<PetRandomSource> source);
    PetRandomSource& randomSource() { return *random_; }

    // --- Manifest loading and rendering --------------------------------------------------------
    void loadAnimationFrames();
    void loadFallbackCharacter();
    void renderCurrentFrame(const std::string& source);
    std::string displayFrame(const std::string& animationName, const RuntimeAnimation& animation,
                             std::int64_t index);
    // The render log of this view: opened (emptied) on first use when the log is on.
    RenderLog* renderLogHandle();

    // --- Playback (pet_view_playback.cpp) ------------------------------------------------------
    bool play(const std::string& action, bool userInitiated);
    void advanceFrame(double nowUptime);
    void tick();
    // The tick the resting timer gives. It stands for the one refresh at which something is
    // due, so it is timed as a first tick: the time rested is no stall to make up.
    void restingTick();
    void preloadAnimationFramesInBackground();
    // Lets the decoded and prepared frames of actions other than the shown one, idle and the
    // gaze action go.
    void releaseFramesOfOtherActions();
    void startAnimationClock();
    DisplaySynchronizedClock& animationClock();
    // Stops the clock and the resting ticks; hiding the pet calls it.
    void stopAnimationClock();
    // Keeps ticks at every display refresh for a moment; gaze and pointer input call it when
    // something moves. While nothing moves the clock rests (see decideTickPacing).
    void noteTickActivity();
    bool isAnimationClockStarted() const { return animationClockStarted_; }
    bool isTickingEveryRefresh() const;
    // When the resting tick is due, in seconds of uptime; none while no resting tick waits.
    std::optional<double> restingTickDueUptime() const { return restingTickDueUptime_; }
    // The pet window's bobbing still picture, for a pet that cannot be animated.
    void startFallbackBob();
    bool isFallbackBobRunning() const;
    // How far the bob has lifted the picture, in points (y up); the bob sets it.
    void setFallbackBobOffset(double points);

    // --- Behaviour (pet_view_behaviour.cpp) ----------------------------------------------------
    void startAutonomousBehavior();
    // One firing of the behaviour timer.
    void behaviorTimerFired();
    void performAutonomousBehavior();
    void playUserAction(const std::string& action);
    bool playFirstAvailable(const std::vector<std::string>& actions);
    void beginSleep(std::optional<double> duration, bool userInitiated);
    void beginWalk(bool userInitiated);
    void setMirrored(bool mirrored);
    void triggerPettedIfReady(PetDate now);
    // What the petting rule sees of the pointer resting on the pet at `now`.
    PettingInput pettingInput(PetDate now) const;
    // The last tick found the petting due but could not pet.
    bool isPettingHeldBack_ = false;
    // Loaded and not holding its last frame: an action the pet may start by itself.
    bool isAutomaticallyPlayable(const std::string& action) const;
    // Shared by every pet view of the process and never reset while it runs.
    static int sessionPettedCount;
    static std::optional<PetDate> sessionLastPettedAt;

    // --- Smart behaviour (pet_view_smart_behavior.cpp) -----------------------------------------
    void installSmartBehaviorObservers();
    bool performSmartBehavior(PetDate now);
    void setSmartBehavior(bool enabled);
    // The quiet switch: the new value is kept and saved.
    void setQuietMode(bool on);
    void recordApplicationSwitch(const platform::RunningApplication& application);

    // --- Gaze tracking (pet_view_gaze.cpp) -----------------------------------------------------
    void updateGazeTracking(double deltaTime);
    std::optional<platform::Point> gazeAnchorOnScreen() const;

    // --- Pointer input (pet_view_pointer_input.cpp) --------------------------------------------
    // Whether this click completes five within 12 s.
    bool consumeTapTowardsTheater();
    // A right press that the desktop-wide pointer monitor saw: opens the control panel when it
    // landed on the pet window and the window did not receive it itself.
    void handleDesktopRightPress();

    // --- Scenes and display scale (pet_view_scenes.cpp) ----------------------------------------
    void activateScene(std::optional<int> index);
    void layoutSceneAndPet();
    // Gives the window the shape of the shown picture; in a scene the whole window.
    void updateWindowShape();
    void persistScenePetPlacement();
    void applyDisplayScale(double scale, bool animate);
    // The view has just been put into its window: restores the stored scene.
    void viewDidMoveToWindow();

    // --- Hiding and restoring (pet_view_hiding.cpp) --------------------------------------------
    void hidePet(std::optional<double> autoRestoreAfter);
    void restoreHiddenPet();
    bool isPetHidden() const { return statusItem != nullptr; }

    // --- The pet window as the behaviour sees it -----------------------------------------------
    // The window holding the view, none while the view has no window of its own.
    QWidget* petWindow() const;
    std::optional<platform::Rect> petWindowFrame() const;
    void setPetWindowFrame(const platform::Rect& frame);
    void setPetWindowOrigin(platform::Point origin);
    // The screen holding most of the window, else the main screen.
    std::optional<platform::Screen> petWindowScreen() const;

    // --- Control panel -------------------------------------------------------------------------
    // Opens the control panel beside the pointer (through the registered presenter).
    void presentContextMenu(platform::Point screenPoint);

    // --- Stored state, in declaration order ----------------------------------------------------
    PetImageView* imageView = nullptr;
    PetImageView* sceneView = nullptr;
    std::vector<LoadedScene> scenes;
    std::optional<int> activeSceneIndex;
    double scenePetScale = 0;
    bool isScenePetScaleCustom = false;
    double sceneOpacity = 1;
    platform::Point scenePetOffset;
    bool isDraggingPetInScene = false;
    std::optional<std::string> pendingSceneRestoreID;
    platform::Point dragStartPetOffset;
    std::filesystem::path baseURL;
    QPointer<PetLibraryMenuProviding> libraryMenuProvider;
    std::function<void(bool)> onHiddenStateChanged;
    std::shared_ptr<AnimationImageCache> animationImageCache;
    std::map<std::string, RuntimeAnimation> sequences;
    std::map<std::string, std::string> actionNames;
    std::optional<std::string> manifestName;
    std::string currentAction = "idle";
    std::int64_t frameIndex = 0;
    double nextFrameUptime = 0;
    std::optional<double> lastTickUptime;
    std::optional<std::string> lastRenderedFrameKey;
    std::set<std::string> reportedMissingFrameKeys;
    bool isHoldingLastFrame = false;
    std::optional<PetDate> actionEndsAt;
    PetDate nextAutomaticActionAllowedAt = distantPast;
    // Also holds the 60 Hz fallback timer, started when no display link can be started.
    std::unique_ptr<DisplaySynchronizedClock> animationDisplayClock; // created on first use
    std::unique_ptr<QTimer> behaviorTimer;
    std::unique_ptr<QTimer> hiddenRestoreTimer;
    std::unique_ptr<platform::StatusItem> statusItem;
    // The control panel's window.
    QPointer<QWidget> controlPanel;
    // Qt reports enter, leave and moves to the widget itself once mouse tracking is on.
    std::optional<PetDate> hoverStationarySince;
    bool isMouseInside = false;
    bool isQuietMode = false;
    bool isSmartBehaviorEnabled = true;
    std::optional<platform::Point> dragStartScreenPoint;
    std::optional<platform::Point> dragStartWindowOrigin;
    bool didDrag = false;
    TapCounter recentTapTimes;
    std::optional<double> walkTargetX;
    std::optional<double> walkTargetSceneX;
    bool isMirrored = false;
    double displayScale = 0;
    std::vector<QMetaObject::Connection> contextObservers;
    // The smart-mode context: recent application switches, the frontmost application and since
    // when, the away and return flags and the reactions' cooldown stamps.
    std::unique_ptr<SmartBehavior> smartContext;
    PetDate lastAmbientActionAt{};
    std::optional<GazeTrackingSpec> gazeTracking;
    std::optional<double> gazeFramePosition;
    PetDate gazeOverrideSuppressedUntil = distantPast;
    std::optional<platform::Point> lastGazeCursor;
    std::optional<platform::Rect> lastGazeWindowFrame;
    std::optional<double> lastGazeTargetFrame;
    // Outer optional: whether the handle was computed yet; inner pointer: none when off.
    std::optional<std::unique_ptr<RenderLog>> renderLogHandleStorage;

    // Where the pointer last rested over the view: a movement restarts the petting wait only
    // when the pointer itself moved, not when the window moved under it.
    std::optional<platform::Point> lastHoverPointer;
    // Right presses the window received itself.
    OwnPointerPressLog ownRightPresses;
    // The window's frame as last set, in fractions of a point. The window system keeps whole
    // pixels; steps smaller than a pixel (a walk's 1.4 points per tick, a 2 % resize) must not
    // be lost to rounding, so while the window is where it was put, this is its frame.
    std::optional<platform::Rect> exactPetWindowFrame;
    // The places a direct move has asked for that the server may not have reported yet (and
    // the toolkit's place before the first), oldest first.
    mutable std::vector<QRect> directMovesInFlight_;
    static constexpr std::size_t maximumDirectMovesInFlight = 32;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void pointerMoved(platform::Point pointer);
    // The desktop reported pointer motion: a pet that follows the pointer with its eyes looks.
    void desktopPointerMoved();
    void updateTickPacing();
    // After pointer input: a resting clock starts ticking, or waits for the petting.
    void updateTickPacingAfterInput();
    // Seconds until the next frame that changes the picture; none when none will.
    std::optional<double> secondsUntilNextPictureChange(double uptime) const;

    std::shared_ptr<PetTimeSource> timeSource_;
    QTimer restingTickTimer_;
    std::optional<double> restingTickDueUptime_;
    // The last render drew a gaze frame in the place of the current action's.
    bool isShowingGazeFrame_ = false;
    bool animationClockStarted_ = false;
    bool isInsideTick_ = false;
    std::optional<double> lastActivityUptime_;
    std::optional<platform::Point> lastPacingPointer_;
    std::shared_ptr<PetRandomSource> random_;
    bool tornDown_ = false;
    QPointer<QObject> fallbackBob_;
    double fallbackBobOffset_ = 0;
};

} // namespace velvo
