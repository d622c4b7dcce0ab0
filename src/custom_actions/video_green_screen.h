#pragma once

#include "custom_actions/video_rgba_buffer.h"

#include <cstdint>

namespace velvo {

// The border samples of the key decision: 24 positions along each of the four edges.
inline constexpr int kGreenScreenSamplesPerEdge = 24;
inline constexpr int kGreenScreenSampleCount = 4 * kGreenScreenSamplesPerEdge;
// Share of background samples from which a movie is keyed (56 of the 96 samples).
inline constexpr double kGreenScreenKeyShare = 0.58;

// Whether one sample (premultiplied bytes) looks like green-screen background: nearly
// transparent, or clearly green.
bool isGreenScreenBackground(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             std::uint8_t alpha);

// How many of the 96 border samples of the frame are background; 0 for an empty frame.
int greenScreenBackgroundSamples(const RgbaBuffer& frame);

// The decision taken once per movie on its first decoded frame: key it when at least 58 % of
// the border samples are background.
bool shouldKeyGreenScreen(const RgbaBuffer& frame);

} // namespace velvo
