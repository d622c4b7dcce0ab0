/*
 * Computes window frames, pet frames, scales and offsets from the values passed in, keeping no
 * state between calls. Window changes first settle a size and then place it, holding the
 * horizontal centre and bottom edge until the visible area forces a shift. Inside a scene the
 * pet's size and position are shares of the view, so they follow the view when it is resized.
 */
#include "pet/scene_geometry.h"

#include "pet/pet_constants.h"

#include <algorithm>
#include <cmath>

namespace velvo {

namespace {

// std::clamp needs lo <= hi, which fails when a window is larger than its area. Here hi is raised
// to lo instead, so the window lines up with the left or bottom edge: limits 0 and -200 give 0.
double clampInto(double value, double lo, double hi) {
    return std::min(std::max(value, lo), std::max(lo, hi));
}

} // namespace

platform::Rect sceneSwitchWindowFrame(const platform::Rect& frame,
                                      std::optional<platform::Size> scenePicture,
                                      double petImageHeight,
                                      std::optional<platform::Rect> visible) {
    double width = 0;
    double height = 0;
    if (scenePicture) {
        const double aspect =
            scenePicture->height > 0 ? scenePicture->width / scenePicture->height : 4.0 / 3.0;
        width = aspect * frame.height();
        height = frame.height();
    } else {
        // The extra 10 is twice petImageInset, which scenePetImageFrame takes off again: a pet 200
        // high gets a window of 210 and is drawn at 200. A height of 1 or less counts as not
        // measured, and the window keeps its own height.
        const double side = petImageHeight <= 1 ? frame.height() : petImageHeight + 10;
        width = side;
        height = side;
    }
    if (!std::isfinite(width) || !std::isfinite(height)) {
        width = height = minimumPetWindowSide;
    }
    // A very wide picture must not make the window wider than the screen; keep the proportions.
    if (visible && !visible->isEmpty() && width > 0 && height > 0) {
        // The smaller ratio fits both sides. A 1200 by 300 window on a 1000 by 800 area gives
        // min(0.833, 2.67), so it becomes 1000 by 250.
        const double fit = std::min(visible->width() / width, visible->height() / height);
        if (fit < 1) {
            width *= fit;
            height *= fit;
        }
    }
    // The minimum is applied after the fit and to each side alone, so a very flat picture loses
    // its proportions: 1000 by 25 becomes 1000 by 48.
    width = std::max(width, minimumPetWindowSide);
    height = std::max(height, minimumPetWindowSide);

    double x = frame.minX() - (width - frame.width()) / 2;
    double y = frame.minY();
    if (visible && !visible->isEmpty()) {
        x = clampInto(x, visible->minX(), visible->maxX() - width);
        y = clampInto(y, visible->minY(), visible->maxY() - height);
    }
    return {{x, y}, {width, height}};
}

std::optional<double> enteringScenePetScale(bool sceneWasActive, bool isScenePetScaleCustom,
                                            double boundsHeight, double petImageHeight) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative heights.
    if (sceneWasActive || isScenePetScaleCustom || !(boundsHeight > 0) || !(petImageHeight > 0)) {
        return std::nullopt;
    }
    // The inverse of the side computed in scenePetImageFrame: a pet 210 high in a view 300 high
    // gives 0.7, and 300 * 0.7 is 210 again.
    return clampScenePetScale(petImageHeight / boundsHeight);
}

std::optional<DisplayScaleChange> displayScaleChange(double requested, double current,
                                                     const platform::Rect& frame,
                                                     std::optional<platform::Rect> visible) {
    if (!std::isfinite(requested) || !(current > 0)) {
        return std::nullopt;
    }
    const double scale = std::clamp(requested, minimumDisplayScale, maximumDisplayScale);
    // The comparison uses the clamped scale, so asking for 2.0 while already at 1.6 changes
    // nothing.
    if (std::abs(scale - current) <= 0.001) {
        return std::nullopt;
    }
    const double ratio = scale / current;
    const double width = frame.width() * ratio;
    const double height = frame.height() * ratio;
    // Without a visible area the old frame is the limit. A shrinking window keeps its centre, but
    // a growing one is held at the old left edge: from 100 to 300 widened to 240, the upper limit
    // 60 is raised to 100.
    const platform::Rect area = visible ? *visible : frame;
    const double x = clampInto(frame.midX() - width / 2, area.minX(), area.maxX() - width);
    const double y = clampInto(frame.minY(), area.minY(), area.maxY() - height);
    return DisplayScaleChange{.scale = scale, .frame = {{x, y}, {width, height}}};
}

platform::Rect scenePetImageFrame(platform::Size bounds, bool inScene, double scenePetScale,
                                  platform::Point scenePetOffset) {
    if (!inScene) {
        return {{petImageInset, petImageInset},
                {bounds.width - 2 * petImageInset, bounds.height - 2 * petImageInset}};
    }
    // The offset gives the pet's horizontal centre and its bottom edge. In a 400 by 300 view,
    // scale 0.5 and offset (0.5, 0) give a side of 150 at x = 200 - 75 = 125, y = 0.
    const double side = bounds.height * scenePetScale;
    return {{bounds.width * scenePetOffset.x - side / 2, bounds.height * scenePetOffset.y},
            {side, side}};
}

double wheelScaleDelta(double deltaY, bool hasPreciseDeltas) {
    return deltaY * (hasPreciseDeltas ? 0.0016 : 0.02);
}

double clampScenePetScale(double scale) {
    return std::clamp(scale, minimumScenePetScale, maximumScenePetScale);
}

double clampSceneOpacity(double opacity) {
    return std::clamp(opacity, minimumSceneOpacity, maximumSceneOpacity);
}

std::optional<platform::Point> draggedScenePetOffset(platform::Point startOffset,
                                                     platform::Point start, platform::Point pointer,
                                                     platform::Size bounds) {
    if (!(bounds.width > 0) || !(bounds.height > 0)) {
        return std::nullopt;
    }
    // Movement is measured from the press, not from the previous event, so clamping at an edge
    // adds up no error. Moving 40 points in a view 400 wide adds 0.1 to x.
    return platform::Point{
        std::clamp(startOffset.x + (pointer.x - start.x) / bounds.width, 0.0, 1.0),
        std::clamp(startOffset.y + (pointer.y - start.y) / bounds.height, 0.0, 1.0)};
}

} // namespace velvo
