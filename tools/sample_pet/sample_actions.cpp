/*
 * Builds the sample pet's animations as lists of poses. Each function in the unnamed namespace
 * starts a SampleAction with its id, frame rate, loop flag and hold flag, then fills the frames in
 * a loop from small tables or a formula on the frame index. A fresh MochiPose is made per frame,
 * so fields left alone keep their header defaults and nothing carries over from the frame before.
 * The functions share no state; sampleActions() calls them and returns the results as one list.
 */
#include "sample_actions.h"

#include <cmath>
#include <numbers>

namespace velvo::sample_pet {
namespace {

SampleAction idle() {
    SampleAction action{"idle", 6, true, false, {}};
    // Slow breathing with one blink.
    const double breath[8] = {0, 0.3, 0.6, 0.9, 1, 0.75, 0.45, 0.15};
    for (int i = 0; i < 8; ++i) {
        MochiPose pose;
        // Height and width move in opposite directions so the body seems to keep its volume: at
        // the fullest breath, i = 4, it is 1.025 high and 0.988 wide.
        pose.squashY = 1 + 0.025 * breath[i];
        pose.squashX = 1 - 0.012 * breath[i];
        // Half shut at frame 5, nearly shut at 6 and open again at 7, so the blink is over before
        // the loop wraps.
        pose.eyeOpen = (i == 5) ? 0.45 : (i == 6 ? 0.05 : 1.0);
        action.frames.push_back(pose);
    }
    return action;
}

// Frame i must look towards kGazeDirections[i] from the header, so the frame count, start angle
// and turning direction can't change here alone.
SampleAction lookaround() {
    SampleAction action{"lookaround", 4, true, false, {}};
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        MochiPose pose;
        // Positive lookY is up, so growing angles turn counter-clockwise: i = 0 looks east (1, 0),
        // i = 2 north (0, 1), i = 3 north-west at about (-0.71, 0.71).
        pose.lookX = std::cos(angle);
        pose.lookY = std::sin(angle);
        pose.tilt = 4 * std::cos(angle);
        pose.eyes = EyeStyle::Wide;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction sleep() {
    SampleAction action{"sleep", 3, true, false, {}};
    for (int i = 0; i < 4; ++i) {
        MochiPose pose;
        pose.eyes = EyeStyle::Closed;
        pose.mouth = MouthStyle::Flat;
        pose.squashY = 0.92 + 0.02 * (i % 2);
        pose.squashX = 1.05;
        pose.tilt = -3;
        pose.leftArm = 8;
        pose.rightArm = 8;
        pose.blush = 0.35;
        pose.extras = {Extra::Sleep};
        // Dividing by the frame count keeps the steps even across the wrap: 0, 0.25, 0.5, 0.75,
        // then 0 again.
        pose.extraPhase = i / 4.0;
        action.frames.push_back(pose);
    }
    return action;
}

// A single hop: crouch, rise, peak, fall, squashed landing, rest. Both tables are read with the
// same index, so their lengths and the loop bound must change together.
SampleAction react() {
    SampleAction action{"react", 10, false, false, {}};
    const double squash[6] = {0.86, 1.1, 1.06, 1.0, 0.94, 1.0};
    const double lift[6] = {0, 26, 38, 24, 0, 0};
    for (int i = 0; i < 6; ++i) {
        MochiPose pose;
        pose.squashY = squash[i];
        // Width mirrors height around 1: the 0.86 crouch becomes 1.14 wide.
        pose.squashX = 2 - squash[i];
        pose.liftY = lift[i];
        pose.eyes = i >= 1 && i <= 3 ? EyeStyle::Happy : EyeStyle::Wide;
        pose.mouth = MouthStyle::Open;
        // The arms fly up with the body, from 30 degrees on the ground to 106 at the peak lift of
        // 38.
        pose.leftArm = 30 + lift[i] * 2;
        pose.rightArm = 30 + lift[i] * 2;
        pose.extras = {Extra::Exclamation};
        pose.extraPhase = i / 6.0;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction walk() {
    SampleAction action{"walk", 8, true, false, {}};
    // Step, feet together, opposite step, feet together; the last entry leads back into the first
    // without a jump.
    const double stride[4] = {1, 0, -1, 0};
    for (int i = 0; i < 4; ++i) {
        MochiPose pose;
        pose.leftFoot = stride[i];
        pose.rightFoot = -stride[i];
        // The body rises on the odd frames, where stride is 0 and the feet pass each other.
        pose.liftY = (i % 2) ? 4 : 0;
        pose.tilt = 3 * stride[i];
        pose.lookX = 0.7;
        // Each arm swings against the foot on its own side: at i = 0 the left foot is forward, the
        // left arm at 13 degrees and the right at 37.
        pose.leftArm = 25 - 12 * stride[i];
        pose.rightArm = 25 + 12 * stride[i];
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction greet() {
    SampleAction action{"greet", 6, false, false, {}};
    const double wave[6] = {60, 115, 135, 110, 135, 60};
    for (int i = 0; i < 6; ++i) {
        MochiPose pose;
        pose.rightArm = wave[i];
        pose.eyes = i == 0 ? EyeStyle::Open : EyeStyle::Happy;
        pose.mouth = MouthStyle::Grin;
        pose.tilt = -4;
        pose.blush = 0.75;
        if (i > 0 && i < 5) {
            pose.extras = {Extra::Wave};
            // Phase 1 falls on frames 2 and 4, where the arm is at its highest, 135 degrees.
            pose.extraPhase = (i % 2) ? 0 : 1;
        }
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction observe() {
    SampleAction action{"observe", 4, false, false, {}};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.eyes = EyeStyle::Wide;
        // Leans in over three steps and then holds: 0, 2.7, 5.3, 8, 8 degrees. Dividing by 3.0
        // rather than 3 keeps the fractions.
        pose.tilt = 8 * std::min(i, 3) / 3.0;
        pose.shiftX = 4 * std::min(i, 3) / 3.0;
        pose.lookX = 0.9;
        pose.lookY = -0.3;
        pose.mouth = MouthStyle::Flat;
        pose.extras = {Extra::Question};
        pose.extraPhase = i / 5.0;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction pickup() {
    SampleAction action{"pickup", 6, true, false, {}};
    for (int i = 0; i < 4; ++i) {
        MochiPose pose;
        // The lift bobs every frame while the tilt and feet swap only after two, so the pet
        // dangles instead of shaking.
        pose.liftY = 16 + 3 * (i % 2);
        pose.squashY = 1.12;
        pose.squashX = 0.92;
        pose.tilt = i < 2 ? -5 : 5;
        pose.eyes = EyeStyle::Wide;
        pose.mouth = MouthStyle::Open;
        pose.leftArm = 125;
        pose.rightArm = 125;
        pose.leftFoot = i < 2 ? 0.5 : -0.5;
        pose.rightFoot = -pose.leftFoot;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction land() {
    SampleAction action{"land", 10, false, false, {}};
    const double squash[5] = {1.08, 0.8, 0.9, 1.03, 1.0};
    const double lift[5] = {14, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.squashY = squash[i];
        pose.squashX = 2 - squash[i];
        pose.liftY = lift[i];
        pose.eyes = i == 1 || i == 2 ? EyeStyle::Closed : EyeStyle::Open;
        pose.mouth = i == 1 ? MouthStyle::Flat : MouthStyle::Smile;
        if (i >= 1) {
            pose.extras = {Extra::Dust};
            // The dust starts at phase 0 on frame 1, the first with no lift, and reaches 0.75 on
            // the last.
            pose.extraPhase = (i - 1) / 4.0;
        }
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction petted() {
    SampleAction action{"petted", 6, false, false, {}};
    for (int i = 0; i < 6; ++i) {
        MochiPose pose;
        pose.eyes = EyeStyle::Happy;
        pose.mouth = MouthStyle::Grin;
        pose.blush = 0.9;
        // Odd frames press the body down and tilt it clockwise, even ones let it rise and tilt
        // back.
        pose.squashY = (i % 2) ? 0.95 : 1.0;
        pose.squashX = (i % 2) ? 1.04 : 1.0;
        pose.tilt = (i % 2) ? 3 : -3;
        pose.extras = {Extra::Hearts};
        pose.extraPhase = i / 6.0;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction stretch() {
    SampleAction action{"stretch", 5, false, false, {}};
    const double reach[6] = {0, 0.5, 1, 1, 0.5, 0};
    for (int i = 0; i < 6; ++i) {
        MochiPose pose;
        pose.squashY = 1 + 0.14 * reach[i];
        pose.squashX = 1 - 0.08 * reach[i];
        pose.leftArm = 20 + 115 * reach[i];
        pose.rightArm = 20 + 115 * reach[i];
        // The threshold lies between the table values 0.5 and 1, so eyes and mouth change just in
        // the two frames of full reach.
        pose.eyes = reach[i] > 0.7 ? EyeStyle::Closed : EyeStyle::Open;
        pose.mouth = reach[i] > 0.7 ? MouthStyle::Open : MouthStyle::Smile;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction kiss() {
    SampleAction action{"kiss", 6, false, false, {}};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.eyes = i == 0 ? EyeStyle::Open : EyeStyle::Closed;
        pose.mouth = MouthStyle::Pucker;
        pose.tilt = 6;
        pose.blush = 0.95;
        pose.rightArm = i >= 2 ? 110 : 40;
        if (i >= 2) {
            pose.extras = {Extra::Heart};
            // Counted from frame 2, when the arm goes up and the heart appears: 0, 0.33, 0.67.
            pose.extraPhase = (i - 2) / 3.0;
        }
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction hug() {
    SampleAction action{"hug", 5, false, false, {}};
    // The arms open wide to 110 degrees, then close to 50.5 for the squeeze, when the body narrows
    // and the hearts appear.
    const double open[5] = {0.2, 1, 1, 0.3, 0.3};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.leftArm = 25 + 85 * open[i];
        pose.rightArm = 25 + 85 * open[i];
        pose.eyes = i >= 3 ? EyeStyle::Happy : EyeStyle::Open;
        pose.mouth = MouthStyle::Grin;
        pose.squashX = i >= 3 ? 0.95 : 1.0;
        pose.blush = 0.8;
        if (i >= 3) {
            pose.extras = {Extra::Hearts};
            pose.extraPhase = (i - 3) / 2.0;
        }
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction hoist() {
    SampleAction action{"hoist", 6, false, false, {}};
    const double lift[5] = {0, 16, 34, 40, 20};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.liftY = lift[i];
        pose.leftArm = 135;
        pose.rightArm = 135;
        pose.squashY = 1.08;
        pose.squashX = 0.95;
        pose.eyes = EyeStyle::Happy;
        pose.mouth = MouthStyle::Open;
        pose.extras = {Extra::Sparkle};
        pose.extraPhase = i / 5.0;
        action.frames.push_back(pose);
    }
    return action;
}

SampleAction propose() {
    // Ends kneeling with the ring held out, and stays so until the user answers.
    SampleAction action{"propose", 4, false, true, {}};
    for (int i = 0; i < 5; ++i) {
        MochiPose pose;
        pose.kneel = i >= 1;
        pose.squashY = i >= 1 ? 0.93 : 1.0;
        pose.tilt = i >= 1 ? 5 : 0;
        pose.rightArm = 30 + 18 * i;
        pose.eyes = i >= 3 ? EyeStyle::Wide : EyeStyle::Open;
        pose.mouth = i >= 3 ? MouthStyle::Grin : MouthStyle::Smile;
        pose.blush = 0.6 + 0.08 * i;
        pose.lookY = i >= 2 ? 0.4 : 0;
        if (i >= 2) {
            pose.extras = {Extra::Ring};
            // The phase jumps to 1 on the last frame, so the held pose shows the ring at the end
            // of its animation.
            pose.extraPhase = i >= 4 ? 1 : 0;
        }
        action.frames.push_back(pose);
    }
    return action;
}

} // namespace

// A new action needs an entry here as well as its function, placed where the control panel should
// list it. All poses are rebuilt on each call.
std::vector<SampleAction> sampleActions() {
    return {idle(), lookaround(), sleep(),   react(), walk(), greet(), observe(), pickup(),
            land(), petted(),     stretch(), kiss(),  hug(),  hoist(), propose()};
}

MochiPose stillPose() {
    MochiPose pose;
    pose.eyes = EyeStyle::Happy;
    pose.mouth = MouthStyle::Grin;
    pose.blush = 0.7;
    pose.rightArm = 70;
    return pose;
}

} // namespace velvo::sample_pet
