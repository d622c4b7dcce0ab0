/*
 * Turns stored preferences into values the pet's window and view can use directly. The numeric
 * readers go through storedNumber, then replace an absent value with a default and bring the rest
 * into range by clamping or, for the display scale, by snapping to a preset. The scene id is
 * handed back as stored, without a check that such a scene exists.
 */
#include "pet/display_settings.h"

#include "pet/pet_constants.h"

#include <algorithm>
#include <cmath>

namespace velvo {

namespace {

std::optional<double> storedNumber(const platform::UserDefaults& defaults, std::string_view key) {
    auto number = defaults.number(std::string(key));
    // NaN has to be dropped here, because std::clamp would pass it through unchanged.
    if (number && !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

} // namespace

double normalizedPetDisplayScale(std::optional<double> scale) {
    if (!scale || !std::isfinite(*scale)) {
        return defaultPetDisplayScale;
    }
    // Starting from the first preset requires a non-empty option list; the strict comparison below
    // keeps the earlier preset on a tie.
    double nearest = petDisplayScaleOptions.front();
    for (double option : petDisplayScaleOptions) {
        if (std::abs(option - *scale) < std::abs(nearest - *scale)) {
            nearest = option;
        }
    }
    return nearest;
}

double savedPetDisplayScale(const platform::UserDefaults& defaults) {
    return normalizedPetDisplayScale(storedNumber(defaults, petDisplayScaleDefaultsKey));
}

double savedScenePetScale(const platform::UserDefaults& defaults) {
    const auto stored = storedNumber(defaults, scenePetScaleDefaultsKey);
    if (!stored) {
        return defaultScenePetScale;
    }
    return std::clamp(*stored, minimumScenePetScale, maximumScenePetScale);
}

bool isScenePetScaleSaved(const platform::UserDefaults& defaults) {
    // Tests presence alone, so a stored non-finite number counts as saved although
    // savedScenePetScale answers with its default.
    return defaults.contains(std::string(scenePetScaleDefaultsKey));
}

platform::Point savedScenePetOffset(const platform::UserDefaults& defaults) {
    // The axes fall back separately: a stored x of 1.4 with no y gives (1.0, 0.06).
    const double x = storedNumber(defaults, scenePetOffsetXDefaultsKey).value_or(0.5);
    const double y = storedNumber(defaults, scenePetOffsetYDefaultsKey).value_or(0.06);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

double savedSceneOpacity(const platform::UserDefaults& defaults) {
    const auto stored = storedNumber(defaults, sceneOpacityDefaultsKey);
    if (!stored) {
        return 1.0;
    }
    return std::clamp(*stored, minimumSceneOpacity, maximumSceneOpacity);
}

std::optional<std::string> savedActiveSceneID(const platform::UserDefaults& defaults) {
    return defaults.text(std::string(activeSceneIDDefaultsKey));
}

} // namespace velvo
