// The sample pet's actions: every well-known action with a few poses each.
#pragma once

#include "mochi_pose.h"

#include <string>
#include <vector>

namespace velvo::sample_pet {

struct SampleAction {
    std::string id;
    double fps = 6;
    bool loop = true;
    bool holdLastFrame = false;
    std::vector<MochiPose> frames;
};

// In the order the control panel lists the actions.
std::vector<SampleAction> sampleActions();

// The action whose frames look in the eight compass directions, and the direction names in the
// order of those frames (counter-clockwise from east, so neighbouring frames are neighbouring
// directions).
inline constexpr const char* kGazeAction = "lookaround";
inline constexpr const char* kGazeDirections[8] = {"e", "ne", "n", "nw", "w", "sw", "s", "se"};

// The still picture shown when the pet cannot be animated.
MochiPose stillPose();

} // namespace velvo::sample_pet
