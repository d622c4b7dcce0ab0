// The checks a manifest's gaze block must pass before gaze tracking turns on.
#pragma once

#include "pet/pet_manifest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// The problems of the block, in the order they are reported: the gaze action not loaded, the
// anchor outside 0...1 on either axis, and (only when the action is loaded, `gazeFrameCount`
// given) each direction n, ne, e, se, s, sw, w, nw that is missing or names no frame of it.
std::vector<std::string> gazeTrackingProblems(const GazeTrackingSpec& spec,
                                              std::optional<std::size_t> gazeFrameCount);

// A number in its shortest decimal form that reads back exactly, always with a fraction or an
// exponent (1.5, 2.0, -0.25).
std::string shortestDecimalText(double value);

} // namespace velvo
