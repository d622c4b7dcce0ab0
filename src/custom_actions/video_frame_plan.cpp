/*
 * Turns a movie's duration and a requested frame rate into the times to sample. The rate is
 * clamped first, so even a rejected plan carries a valid fps; the usable clip length and the frame
 * count then follow from it.
 */
#include "custom_actions/video_frame_plan.h"

#include <algorithm>
#include <cmath>

namespace velvo {

double clampedCustomVideoFPS(double requestedFPS) {
    if (std::isnan(requestedFPS)) {
        return kMinimumCustomVideoFPS;
    }
    return std::min(std::max(requestedFPS, kMinimumCustomVideoFPS), kMaximumCustomVideoFPS);
}

double customVideoSampleTime(int index, double fps, double clipSeconds) {
    // A clip of 1.0005 s at 10 fps gets ceil(10.005) = 11 samples; the last would fall on 1.0 s
    // and is pulled back to 0.9995 s.
    return std::min(static_cast<double>(index) / fps, std::max(clipSeconds - 0.001, 0.0));
}

VideoFramePlan planCustomVideoFrames(double durationSeconds, double requestedFPS) {
    VideoFramePlan plan;
    plan.fps = clampedCustomVideoFPS(requestedFPS);
    // The negated comparison also catches NaN, which a plain <= 0 would let through.
    if (!(durationSeconds > 0) || !std::isfinite(durationSeconds)) {
        plan.verdict = VideoFramePlan::Verdict::unreadableDuration;
        return plan;
    }
    plan.clipSeconds = std::min(durationSeconds, kMaximumCustomVideoSeconds);
    // Both factors are bounded (fps ≤ 12, clip ≤ 12 s), so the product converts safely.
    int count = static_cast<int>(std::ceil(plan.fps * plan.clipSeconds));
    if (count < 2) {
        plan.verdict = VideoFramePlan::Verdict::tooShort;
        return plan;
    }
    count = std::min(count, kMaximumCustomVideoFrames);
    plan.verdict = VideoFramePlan::Verdict::ready;
    plan.frameCount = count;
    plan.times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        plan.times.push_back(customVideoSampleTime(i, plan.fps, plan.clipSeconds));
    }
    return plan;
}

} // namespace velvo
