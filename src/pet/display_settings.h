// The saved display scale and scene placement: one set for all pets, read back from the user
// defaults when a pet window and its view are built. Every reader looks at the store each time
// it is called; a missing value, a value of another type or a non-finite number gives the
// default.
#pragma once

#include "platform/geometry.h"
#include "platform/user_defaults.h"

#include <optional>
#include <string>

namespace velvo {

// The preset of the display-scale options nearest to `scale`, the earlier preset winning an
// exact tie; 0.85 when absent or not a finite number.
double normalizedPetDisplayScale(std::optional<double> scale);

// The saved display scale, snapped to a preset.
double
savedPetDisplayScale(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// The pet's side in a scene as a fraction of the view height, within 0.15…1.3; 0.55 unset.
double
savedScenePetScale(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// Whether the user ever chose a scene pet scale: any value stored under its key.
bool isScenePetScaleSaved(
    const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// x: the pet's horizontal centre as a fraction of the view width (0.5 unset); y: its bottom
// edge as a fraction of the view height (0.06 unset); both within 0…1.
platform::Point
savedScenePetOffset(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// The scene picture's opacity, within 0.15…1.0; 1.0 unset.
double
savedSceneOpacity(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// The id of the scene that was active when the pet was last shown; none when no text is stored.
std::optional<std::string>
savedActiveSceneID(const platform::UserDefaults& defaults = platform::UserDefaults::standard());

} // namespace velvo
