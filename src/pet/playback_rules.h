// The decisions of playback, free of the view: whether an action may start and how it starts,
// how far a tick moves the frames, and the length of a tick. The pet view applies them to its
// state.
#pragma once

#include "pet/pet_time_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velvo {

inline constexpr std::string_view idleActionID = "idle";
inline constexpr std::string_view walkActionID = "walk";

// The shortest pause, in seconds, before an automatic action may follow a return to rest, and
// the longest; the pause is drawn uniformly between them.
inline constexpr double minimumAutomaticActionPause = 1.0;
inline constexpr double maximumAutomaticActionPause = 3.0;

struct PlayRequest {
    std::string_view action;
    bool userInitiated = false;
    // The requested action's animation, when it is loaded.
    bool isLoaded = false;
    double fps = 1;
    std::size_t frameCount = 0;
    bool holdsLastFrame = false;
    // The manifest's gaze block names this action.
    bool isGazeAction = false;

    std::string_view currentAction = idleActionID;
    bool isHoldingLastFrame = false;
    PetDate now{};
    PetDate nextAutomaticActionAllowedAt = distantPast;
    // Between the two pause limits; used only when the pet comes back to rest.
    double automaticActionPause = minimumAutomaticActionPause;
};

enum class PlayOutcome {
    // The action is not loaded: the pet rests instead (the request itself fails).
    playIdleInstead,
    refused,
    started,
};

// Which frames to read ahead once the action has started.
enum class PlayWarmUp { none, firstFrames, restingFrames };

struct PlayDecision {
    PlayOutcome outcome = PlayOutcome::refused;
    // The new end of the gaze suppression; none leaves it as it is. Also set for some refusals.
    std::optional<PetDate> gazeOverrideSuppressedUntil;
    // For a start: the new earliest time of the next automatic action (none: unchanged).
    std::optional<PetDate> nextAutomaticActionAllowedAt;
    std::int64_t frameIndex = 0;
    PlayWarmUp warmUp = PlayWarmUp::none;
};

// Automatic starts never interrupt another action and are refused for actions that hold their
// last frame; a running action other than "idle" restarts only when the user asks for it while
// it holds its last frame.
PlayDecision decidePlay(const PlayRequest& request);

struct AdvanceInput {
    double fps = 1;
    bool loop = false;
    bool holdsLastFrame = false;
    std::size_t frameCount = 0;
    std::int64_t frameIndex = 0;
    double nextFrameUptime = 0;
    double nowUptime = 0;
};

enum class AdvanceOutcome {
    // A once-only action ran past its last frame: back to rest.
    returnToIdle,
    // A once-only action that holds its last frame stays on it.
    holdLastFrame,
    advanced,
};

struct AdvanceStep {
    AdvanceOutcome outcome = AdvanceOutcome::advanced;
    std::int64_t frameIndex = 0;
    double nextFrameUptime = 0;
    // The new frame is a multiple of 48: time to read the next frames ahead.
    bool isPrefetchPoint = false;
};

// Moves to the frame due at `nowUptime`. A late tick skips the frames it passed over, and frame
// times stay on their fixed grid so they do not drift with tick jitter.
AdvanceStep advancePlayback(const AdvanceInput& input);

// The length of a tick in seconds: 1/60 for the first tick after the clock started, else the
// time since the last tick within 1/240 to 0.1.
double tickTimeStep(std::optional<double> lastTickUptime, double uptime);

// How the clock paces ticks. While something moves (a walk, a press or drag, the pointer, a gaze
// that follows the pointer) every display refresh ticks; while the pet rests, the only things
// that change are its frames, timed actions and the petting of a pointer resting on it, so one
// tick at the next such time does the same work without waking the program at every refresh.
// Where the desktop does not report pointer motion, a resting pet also ticks at least every
// `restingPollInterval` to notice the pointer, and the pointer over the pet keeps every
// refresh ticking. A petting that fell due but was held back (a pressed button, an action that may
// not be interrupted) is looked at again at that pace.
inline constexpr double restingPollInterval = 0.1;
// Refresh-rate ticks go on this long after the last sign of activity.
inline constexpr double activityHoldSeconds = 1.0;

// How the pet learns that the pointer moved: by reading it at every tick, or from the desktop's
// report (which restarts the ticks itself).
enum class PointerWatch { polled, reported };

struct TickPacingInput {
    bool isWalking = false;
    bool isPressed = false;
    bool isPointerInside = false;
    // Seconds since something last moved (a gaze frame, the pointer); none: never.
    std::optional<double> secondsSinceActivity;
    // Seconds until the next frame that changes the picture is due (negative: overdue); none
    // when no frame will (a held last frame, or a gaze frame shown in the place of idle's).
    std::optional<double> secondsUntilNextFrame;
    // Seconds until a timed action ends, and until the gaze shows again after the user asked
    // for idle (negative: overdue).
    std::optional<double> secondsUntilActionEnds;
    std::optional<double> secondsUntilGazeReturns;
    // Seconds until the pointer resting on the pet pets it (0 or less: it may now); none when
    // resting cannot. Held back: the last tick found it due but could not pet (a button held
    // down, an action that may not be interrupted).
    std::optional<double> secondsUntilPetting;
    bool isPettingHeldBack = false;
    PointerWatch pointerWatch = PointerWatch::polled;
};

struct TickPacing {
    bool everyRefresh = true;
    // When resting: seconds until the next tick (0 or more); none: no tick until something
    // happens.
    std::optional<double> restingDelay;
};

TickPacing decideTickPacing(const TickPacingInput& input);

} // namespace velvo
