// Every "Velvo.*" setting of the program: keys, defaults, clamps, reads and writes, one set for
// all pets. Readers look at the store each time they are called; a missing value, a value of
// another type or a non-finite number gives the default.
//
// A setting that cannot be written (a read-only or full home) never stops the program: the
// failure is logged once per key and the value is kept in memory, so the rest of this run reads
// what the user chose. Main thread only.
#pragma once

#include "platform/geometry.h"
#include "platform/user_defaults.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velvo {

inline constexpr std::string_view petDisplayScaleDefaultsKey = "Velvo.displayScale";
inline constexpr std::string_view scenePetScaleDefaultsKey = "Velvo.scenePetScale";
inline constexpr std::string_view activeSceneIDDefaultsKey = "Velvo.activeSceneID";
inline constexpr std::string_view sceneOpacityDefaultsKey = "Velvo.sceneOpacity";
inline constexpr std::string_view scenePetOffsetXDefaultsKey = "Velvo.scenePetOffsetX";
inline constexpr std::string_view scenePetOffsetYDefaultsKey = "Velvo.scenePetOffsetY";
inline constexpr std::string_view quietModeDefaultsKey = "Velvo.quietMode";
inline constexpr std::string_view smartBehaviorDefaultsKey = "Velvo.smartBehavior";
inline constexpr std::string_view renderLogDefaultsKey = "Velvo.renderLog";
inline constexpr std::string_view activePetIDDefaultsKey = "Velvo.activePetID";

// The preset of the display-scale options nearest to `scale`, the earlier preset winning an
// exact tie; 0.85 when absent or not a finite number.
double normalizedPetDisplayScale(std::optional<double> scale);

// Where the pet sits in a scene, as stored together.
struct ScenePetPlacement {
    double scale = 0;
    platform::Point offset;
    double opacity = 1;
};

class PetSettings {
public:
    // The settings in the standard user defaults.
    static PetSettings& standard();
    explicit PetSettings(platform::UserDefaults& store);
    PetSettings(const PetSettings&) = delete;
    PetSettings& operator=(const PetSettings&) = delete;

    // The saved display scale, snapped to a preset.
    double displayScale() const;
    void setDisplayScale(double scale);

    // The pet's side in a scene as a fraction of the view height, within 0.15…1.3; 0.55 unset.
    double scenePetScale() const;
    // Whether the user ever chose a scene pet scale: any value stored under its key.
    bool isScenePetScaleSaved() const;
    // x: the pet's horizontal centre as a fraction of the view width (0.5 unset); y: its bottom
    // edge as a fraction of the view height (0.06 unset); both within 0…1.
    platform::Point scenePetOffset() const;
    // The scene picture's opacity, within 0.15…1.0; 1.0 unset.
    double sceneOpacity() const;
    void setScenePetPlacement(const ScenePetPlacement& placement);

    // The id of the scene that was active when the pet was last shown; none when no text is
    // stored. Setting none removes it.
    std::optional<std::string> activeSceneID() const;
    void setActiveSceneID(const std::optional<std::string>& sceneID);

    bool isQuietMode() const;
    void setQuietMode(bool on);
    // True unless a boolean false is stored.
    bool isSmartBehaviorEnabled() const;
    void setSmartBehaviorEnabled(bool enabled);
    bool isRenderLogRequested() const;

    // The pet the player shows at start; setting none removes it.
    std::optional<std::string> activePetID() const;
    void setActivePetID(const std::optional<std::string>& petID);

    // Forgets the values kept after failed writes, so that reads see the store again (for
    // tests that make the store writable again).
    void discardUnsaved();

private:
    // The stored value of `key`, or the one kept in memory after a failed write (a kept
    // removal reads as absent).
    std::optional<nlohmann::json> value(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // Stores `value` (none removes the key); on failure logs once per key and keeps it in
    // memory.
    void write(std::string_view key, std::optional<nlohmann::json> value);

    platform::UserDefaults& store_;
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> unsaved_;
    std::set<std::string, std::less<>> reportedKeys_;
};

} // namespace velvo
