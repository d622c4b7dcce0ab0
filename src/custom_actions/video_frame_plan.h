#pragma once

#include <vector>

namespace velvo {

// Limits of a custom action made from a video: 6 to 12 frames per second over at most the first
// 12 seconds, so never more than 144 frames.
inline constexpr double kMinimumCustomVideoFPS = 6;
inline constexpr double kMaximumCustomVideoFPS = 12;
inline constexpr double kMaximumCustomVideoSeconds = 12;
inline constexpr int kMaximumCustomVideoFrames = 144;

// The frame rate used for a requested one: clamped to 6…12, a NaN request gives 6.
double clampedCustomVideoFPS(double requestedFPS);

// The time of sample i: i / fps, never past the last millisecond of the clip.
double customVideoSampleTime(int index, double fps, double clipSeconds);

// What a movie of a given duration yields at a requested rate.
struct VideoFramePlan {
    enum class Verdict {
        ready,
        // the duration is zero, negative, infinite or NaN
        unreadableDuration,
        // fewer than two frames to take
        tooShort,
    };

    Verdict verdict = Verdict::unreadableDuration;
    double fps = kMinimumCustomVideoFPS;
    double clipSeconds = 0;
    int frameCount = 0;
    // The sample times in seconds, one per frame, ascending; empty unless ready.
    std::vector<double> times;
};

VideoFramePlan planCustomVideoFrames(double durationSeconds, double requestedFPS);

} // namespace velvo
