/*
 * Pure arithmetic for following the pointer, with no state kept between calls. The caller holds
 * the fractional ring position, passes it to moveGazeFrame with the target and the elapsed
 * seconds, and stores the position it gets back. That position becomes a whole frame number only
 * in gazeFrameIndex, so slow movement is not lost to rounding.
 */
#include "pet/gaze_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velvo {

std::string gazeDirection(double dx, double dy) {
    static const std::array<const char*, 8> names = {"e", "ne", "n", "nw", "w", "sw", "s", "se"};
    // std::round rounds halves away from zero, which puts boundary angles in the outer sector.
    const long k = std::lround(std::atan2(dy, dx) / (M_PI / 4));
    // atan2 gives negative angles below the x axis, so k runs from -4 to 4. For dx 1 and dy -1, k
    // is -1 and the sector 7, "se"; both -4 and 4 give 4, "w".
    const long sector = ((k % 8) + 8) % 8;
    return names[static_cast<std::size_t>(sector)];
}

double gazeDeadZoneFraction(std::optional<double> deadZone) {
    // NaN would pass through std::clamp unchanged, so values that are not finite count as absent.
    if (!deadZone || !std::isfinite(*deadZone)) {
        return 0.09;
    }
    return std::clamp(*deadZone, 0.02, 0.4);
}

double gazeRingDelta(double current, double target, int frameCount) {
    const double n = frameCount;
    double delta = target - current;
    // With 16 frames, going from 15 to 1 gives -14, which becomes +2. One correction is enough
    // while both positions lie within the ring; a distance of exactly half keeps its sign.
    if (delta > n / 2) {
        delta -= n;
    }
    if (delta < -n / 2) {
        delta += n;
    }
    return delta;
}

std::optional<GazeMove> moveGazeFrame(std::optional<double> current, double target, int frameCount,
                                      double deltaTime) {
    if (frameCount <= 0) {
        return std::nullopt;
    }
    if (!current) {
        return GazeMove{.position = target, .renderSource = std::string("gaze-initial")};
    }
    const double delta = gazeRingDelta(*current, target, frameCount);
    if (std::abs(delta) < 0.01) {
        return GazeMove{.position = target, .renderSource = std::nullopt};
    }
    // Elapsed time in 60 Hz frames, limited so that a long pause moves the gaze by at most six
    // frames' worth.
    const double f = std::clamp(deltaTime * 60, 0.25, 6.0);
    // Covers 4% of the remaining distance per 60 Hz frame, within limits. At f = 1 a distance of
    // 10 gives 0.4, a distance of 1 is raised from 0.04 to 0.08, and 20 is cut from 0.8 to 0.75.
    double step = std::abs(delta) * (1 - std::pow(0.96, f));
    step = std::max(step, 0.08 * f);
    step = std::min(step, 0.75 * f);
    // A step that would reach or pass the target lands exactly on it, so the position cannot swing
    // around it.
    const double move = step >= std::abs(delta) ? delta : std::copysign(step, delta);
    const double n = frameCount;
    double position = std::fmod(*current + move, n);
    // std::fmod keeps the sign of its first argument: -0.3 on a ring of 16 becomes 15.7.
    if (position < 0) {
        position += n;
    }
    return GazeMove{.position = position, .renderSource = std::string("gaze")};
}

int gazeFrameIndex(double position, int frameCount) {
    if (frameCount <= 0) {
        return 0;
    }
    const long rounded = std::lround(position);
    return static_cast<int>(std::clamp<long>(rounded, 0, frameCount - 1));
}

std::optional<GazePoint> gazeAnchorInImageView(double boundsWidth, double boundsHeight,
                                               double imageWidth, double imageHeight,
                                               double anchorX, double anchorY) {
    // Negated so that a NaN size is refused as well.
    if (!(imageWidth > 0) || !(imageHeight > 0)) {
        return std::nullopt;
    }
    const double s = std::min(boundsWidth / imageWidth, boundsHeight / imageHeight);
    const double width = imageWidth * s;
    const double height = imageHeight * s;
    const double minX = (boundsWidth - width) / 2;
    const double minY = (boundsHeight - height) / 2;
    // A 50x50 picture in 200x100 bounds is scaled by 2 and starts at x 50; the anchor (0.5, 0.25)
    // lands at (100, 75).
    return GazePoint{minX + width * anchorX, minY + height - height * anchorY};
}

} // namespace velvo
