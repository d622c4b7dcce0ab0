#pragma once

// The geometry of scenes and of the display scale as pure functions: the window's frame when
// a scene is switched on or off and when the display scale changes, where the pet sits inside
// a scene, how the wheel's deltas become changes, and the pet's placement while it is dragged.
// Rectangles are in points, y up (screen rectangles in screen points, view rectangles in the
// view's own coordinates with the origin at its bottom left).

#include "platform/geometry.h"

#include <optional>

namespace velvo {

// The pet picture sits this far inside the view when there is no scene.
inline constexpr double petImageInset = 5;
// No scene or display change makes the pet window smaller than this on either side.
inline constexpr double minimumPetWindowSide = 48;

// The window's frame after switching scenes. `scenePicture` is the new scene picture's size,
// absent for no scene; `petImageHeight` the pet image view's height before the switch. In a
// scene the window takes the picture's proportions at its current height; without one it is a
// square 10 points larger than the pet. The horizontal centre and the bottom edge stay. The
// size never exceeds `visible` (kept in proportion) nor falls below the minimum side, and the
// origin is kept inside `visible` when one is given.
platform::Rect sceneSwitchWindowFrame(const platform::Rect& frame,
                                      std::optional<platform::Size> scenePicture,
                                      double petImageHeight, std::optional<platform::Rect> visible);

// The scene pet scale on entering a scene from none when the user never chose one: the pet's
// current height as a share of the view's, within 0.15...1.3, so it keeps its apparent size.
// Absent when the scale is to stay as it is.
std::optional<double> enteringScenePetScale(bool sceneWasActive, bool isScenePetScaleCustom,
                                            double boundsHeight, double petImageHeight);

struct DisplayScaleChange {
    double scale = 1;
    platform::Rect frame;
};

// The window after asking for display scale `requested` while it is `current`: the scale
// clamped to 0.4...1.6, the size in proportion, the horizontal centre and bottom edge kept
// where they fit inside `visible` (the frame itself when absent). Absent when the change is
// 0.001 or less, or the current scale is not positive.
std::optional<DisplayScaleChange> displayScaleChange(double requested, double current,
                                                     const platform::Rect& frame,
                                                     std::optional<platform::Rect> visible);

// The pet image view's frame inside a view of `bounds` (y up).
platform::Rect scenePetImageFrame(platform::Size bounds, bool inScene, double scenePetScale,
                                  platform::Point scenePetOffset);

// The wheel's delta as a change of scale: × 0.0016 for precise (touchpad) deltas in points,
// × 0.02 for wheel steps.
double wheelScaleDelta(double deltaY, bool hasPreciseDeltas);

double clampScenePetScale(double scale);
double clampSceneOpacity(double opacity);

// The pet's placement in a scene while it is dragged from `start` (pointer at the press) to
// `pointer`, both in screen points; each coordinate within 0...1. Absent for a view without
// size.
std::optional<platform::Point> draggedScenePetOffset(platform::Point startOffset,
                                                     platform::Point start, platform::Point pointer,
                                                     platform::Size bounds);

} // namespace velvo
