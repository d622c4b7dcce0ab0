// One drawing of the sample pet: everything that changes between frames of its actions.
#pragma once

#include <vector>

namespace velvo::sample_pet {

enum class EyeStyle { Open, Closed, Happy, Wide };
enum class MouthStyle { Smile, Open, Pucker, Flat, Grin };
enum class Extra { Heart, Hearts, Sleep, Sparkle, Ring, Wave, Question, Exclamation, Dust };

struct MochiPose {
    double squashX = 1.0; // body width factor
    double squashY = 1.0; // body height factor, anchored at the feet
    double liftY = 0;     // body raised above the ground, in pixels of a 256 canvas
    double shiftX = 0;    // body moved sideways
    double tilt = 0;      // degrees, clockwise
    EyeStyle eyes = EyeStyle::Open;
    double eyeOpen = 1.0; // 0 closed .. 1 open
    double lookX = 0;     // pupils moved, -1 .. 1 (right is positive)
    double lookY = 0;     // -1 .. 1 (up is positive)
    MouthStyle mouth = MouthStyle::Smile;
    double blush = 0.55;
    double leftArm = 20; // degrees from hanging down, raised outwards
    double rightArm = 20;
    double leftFoot = 0; // foot moved forward (positive) or back
    double rightFoot = 0;
    bool kneel = false; // one foot tucked under, used by the proposal
    std::vector<Extra> extras;
    double extraPhase = 0; // 0 .. 1, animates the extras
};

} // namespace velvo::sample_pet
