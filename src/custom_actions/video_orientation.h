#pragma once

#include "custom_actions/video_rgba_buffer.h"

#include <array>
#include <cstdint>

namespace velvo {

// How a decoded frame is turned to be shown upright: the axis-aligned part of a stream's display
// matrix, as the matrix's own 2 × 2 entries (each -1, 0 or 1) acting on row vectors of pixel
// coordinates (x to the right, y down): (x', y') = (a·x + c·y, b·x + d·y).
struct DisplayTransform {
    int a = 1;
    int b = 0;
    int c = 0;
    int d = 1;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    // True for quarter turns: the upright frame has width and height exchanged.
    bool swapsAxes() const { return a == 0; }
    bool operator==(const DisplayTransform&) const = default;
};

// The transform of a display matrix (nine 16.16 / 2.30 fixed-point entries, as stored beside a
// video stream); identity for a matrix that is not a multiple of a quarter turn (with or without
// a mirror), so such a frame is shown as coded.
DisplayTransform displayTransformFromMatrix(const std::array<std::int32_t, 9>& matrix);

// The frame turned by the transform.
RgbaBuffer applyDisplayTransform(const RgbaBuffer& frame, const DisplayTransform& transform);

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

// Decoded frames are bounded to 768 × 768.
inline constexpr int kMaximumDecodedFrameSide = 768;

// The size that fits the given one into maximumSide × maximumSide with its aspect kept; never
// enlarged, at least one pixel each way.
FrameSize sizeWithinMaximum(double width, double height, int maximumSide);

} // namespace velvo
