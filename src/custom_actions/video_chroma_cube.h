#pragma once

#include "custom_actions/video_rgba_buffer.h"

#include <array>
#include <vector>

namespace velvo {

// The green-screen key as a colour cube: 32 × 32 × 32 entries of four floats (red, green, blue,
// alpha; colour premultiplied), red varying fastest, then green, then blue.
inline constexpr int kChromaCubeDimension = 32;

// Builds the cube: saturated green turns transparent, greenish edges partly transparent, and
// green is held to at most the larger of red and blue plus 0.08 (spill removal).
std::vector<float> makeChromaCubeData();

// The cube, built once per process on first use and read-only afterwards.
const std::vector<float>& chromaCubeData();

// The cube's value for a straight (not premultiplied) colour with channels in 0…1, interpolated
// trilinearly between the eight surrounding grid points.
std::array<float, 4> sampleColorCube(const std::vector<float>& cube, int dimension, float red,
                                     float green, float blue);

// Maps every pixel of the frame through the cube, in place: the pixel's colour (unpremultiplied)
// is looked up and the result, premultiplied by the cube, is scaled by the pixel's own alpha.
void applyColorCube(RgbaBuffer& frame, const std::vector<float>& cube, int dimension);

// The green-screen key of one frame with the shared cube.
inline void applyGreenScreenKey(RgbaBuffer& frame) {
    applyColorCube(frame, chromaCubeData(), kChromaCubeDimension);
}

} // namespace velvo
