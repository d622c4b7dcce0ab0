/*
 * Reads and writes the pet settings as JSON values in a user-defaults store and turns whatever is
 * found there into a usable value. Getters go through value(), numeric ones by way of number(),
 * and setters end in write(). A write that throws leaves its value in unsaved_, which value() asks
 * before the store, so later reads agree with the last choice. Snapping and clamping happen on
 * reading; setters pass on the number they were given.
 */
#include "pet/pet_settings.h"

#include "pet/pet_constants.h"

#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace velvo {

double normalizedPetDisplayScale(std::optional<double> scale) {
    if (!scale || !std::isfinite(*scale)) {
        return defaultPetDisplayScale;
    }
    // front() needs at least one preset. The strict comparison below keeps the earlier preset when
    // two are equally near.
    double nearest = petDisplayScaleOptions.front();
    for (double option : petDisplayScaleOptions) {
        if (std::abs(option - *scale) < std::abs(nearest - *scale)) {
            nearest = option;
        }
    }
    return nearest;
}

PetSettings& PetSettings::standard() {
    static PetSettings settings(platform::UserDefaults::standard());
    return settings;
}

PetSettings::PetSettings(platform::UserDefaults& store) : store_(store) {}

std::optional<nlohmann::json> PetSettings::value(std::string_view key) const {
    // A kept removal is an entry holding none: it is found here and returned as none, which hides
    // the old value still in the store.
    if (auto kept = unsaved_.find(key); kept != unsaved_.end()) {
        return kept->second;
    }
    return store_.value(std::string(key));
}

std::optional<double> PetSettings::number(std::string_view key) const {
    const auto stored = value(key);
    // A JSON boolean is not a number, so a stored true reads as absent rather than as 1.
    if (!stored || !stored->is_number()) {
        return std::nullopt;
    }
    const double number = stored->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

void PetSettings::write(std::string_view key, std::optional<nlohmann::json> value) {
    const std::string name(key);
    try {
        if (value) {
            store_.setValue(name, *value);
        } else {
            store_.remove(name);
        }
        // An older kept value must go once the store has the new one, or value() would go on
        // returning the old. The key stays in reportedKeys_, so a later failure is not logged
        // again.
        unsaved_.erase(name);
    } catch (const std::exception& error) {
        unsaved_[name] = std::move(value);
        if (reportedKeys_.insert(name).second) {
            platform::systemLog("cannot save the setting " + name + " in " +
                                store_.file().string() +
                                ", keeping it for this session: " + error.what());
        }
    }
}

void PetSettings::discardUnsaved() {
    unsaved_.clear();
    // With the reported keys forgotten too, the next failed write of a key is logged again.
    reportedKeys_.clear();
}

double PetSettings::displayScale() const {
    return normalizedPetDisplayScale(number(petDisplayScaleDefaultsKey));
}

void PetSettings::setDisplayScale(double scale) {
    write(petDisplayScaleDefaultsKey, nlohmann::json(scale));
}

double PetSettings::scenePetScale() const {
    const auto stored = number(scenePetScaleDefaultsKey);
    if (!stored) {
        return defaultScenePetScale;
    }
    // A stored 2.0 reads as 1.3 here while the store keeps 2.0.
    return std::clamp(*stored, minimumScenePetScale, maximumScenePetScale);
}

bool PetSettings::isScenePetScaleSaved() const {
    // Asks value(), not number(): a text under the key counts as saved although scenePetScale()
    // then gives the default.
    return value(scenePetScaleDefaultsKey).has_value();
}

platform::Point PetSettings::scenePetOffset() const {
    // Each coordinate falls back and is clamped by itself: a stored x of 1.4 with no y gives (1.0,
    // 0.06).
    const double x = number(scenePetOffsetXDefaultsKey).value_or(0.5);
    const double y = number(scenePetOffsetYDefaultsKey).value_or(0.06);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

double PetSettings::sceneOpacity() const {
    const auto stored = number(sceneOpacityDefaultsKey);
    if (!stored) {
        return 1.0;
    }
    return std::clamp(*stored, minimumSceneOpacity, maximumSceneOpacity);
}

// Four independent writes, not a transaction: if one fails, its value stays in memory while the
// others reach the store, and the getters still return the whole new placement.
void PetSettings::setScenePetPlacement(const ScenePetPlacement& placement) {
    write(scenePetScaleDefaultsKey, nlohmann::json(placement.scale));
    write(scenePetOffsetXDefaultsKey, nlohmann::json(placement.offset.x));
    write(scenePetOffsetYDefaultsKey, nlohmann::json(placement.offset.y));
    write(sceneOpacityDefaultsKey, nlohmann::json(placement.opacity));
}

std::optional<std::string> PetSettings::activeSceneID() const {
    const auto stored = value(activeSceneIDDefaultsKey);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

void PetSettings::setActiveSceneID(const std::optional<std::string>& sceneID) {
    write(activeSceneIDDefaultsKey,
          sceneID ? std::optional<nlohmann::json>(*sceneID) : std::nullopt);
}

bool PetSettings::isQuietMode() const {
    const auto stored = value(quietModeDefaultsKey);
    return stored && stored->is_boolean() && stored->get<bool>();
}

void PetSettings::setQuietMode(bool on) {
    write(quietModeDefaultsKey, nlohmann::json(on));
}

bool PetSettings::isSmartBehaviorEnabled() const {
    const auto stored = value(smartBehaviorDefaultsKey);
    // The reverse of isQuietMode(): absent or non-boolean values count as on, so a stored text
    // "false" still reads as true.
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

void PetSettings::setSmartBehaviorEnabled(bool enabled) {
    write(smartBehaviorDefaultsKey, nlohmann::json(enabled));
}

bool PetSettings::isRenderLogRequested() const {
    const auto stored = value(renderLogDefaultsKey);
    return stored && stored->is_boolean() && stored->get<bool>();
}

std::optional<std::string> PetSettings::activePetID() const {
    const auto stored = value(activePetIDDefaultsKey);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

void PetSettings::setActivePetID(const std::optional<std::string>& petID) {
    write(activePetIDDefaultsKey, petID ? std::optional<nlohmann::json>(*petID) : std::nullopt);
}

} // namespace velvo
