#pragma once

// Gaze tracking's geometry and smoothing as pure functions: the compass direction from the
// pet's eyes to the pointer, the dead zone, the anchor inside the fitted picture, and the
// smooth walk of the fractional frame position along the ring of gaze frames.

#include <optional>
#include <string>

namespace velvo {

// "e", "ne", "n", "nw", "w", "sw", "s", "se" for sectors 0..7, counter-clockwise from east with
// y up. Angles on a boundary go to the sector farther from east.
std::string gazeDirection(double dx, double dy);

// The dead zone as a fraction of the larger view side: 0.09 when absent, else clamped to
// 0.02...0.4.
double gazeDeadZoneFraction(std::optional<double> deadZone);

// The signed distance from current to target the shorter way round a ring of n frames.
double gazeRingDelta(double current, double target, int frameCount);

struct GazeMove {
    double position = 0;
    // The render source to draw with ("gaze-initial", "gaze"), absent when no render is due.
    std::optional<std::string> renderSource;
};

// One smoothing step towards `target`; absent when the gaze action has no frames.
std::optional<GazeMove> moveGazeFrame(std::optional<double> current, double target, int frameCount,
                                      double deltaTime);

// The frame shown for a fractional position: rounded half away from zero, clamped (not wrapped)
// to 0...n-1.
int gazeFrameIndex(double position, int frameCount);

// The eyes' point inside an image view of the given bounds (y up), with the picture fitted
// keeping its aspect ratio and centred; the anchor's y is measured from the picture's top.
struct GazePoint {
    double x = 0;
    double y = 0;
};
std::optional<GazePoint> gazeAnchorInImageView(double boundsWidth, double boundsHeight,
                                               double imageWidth, double imageHeight,
                                               double anchorX, double anchorY);

} // namespace velvo
