// Constants of the pet shared across the program: the user-defaults keys and limits of the
// display scale and the scene placement, the table of well-known actions and the schema prefix
// of pet packs.
#pragma once

#include <array>
#include <string_view>

namespace velvo {

inline constexpr std::string_view petDisplayScaleDefaultsKey = "Velvo.displayScale";
inline constexpr double defaultPetDisplayScale = 0.85;
// The display-scale presets, in order; a stored scale is snapped to the nearest of them.
inline constexpr std::array<double, 4> petDisplayScaleOptions{0.7, 0.85, 1.0, 1.2};

inline constexpr std::string_view scenePetScaleDefaultsKey = "Velvo.scenePetScale";
inline constexpr std::string_view activeSceneIDDefaultsKey = "Velvo.activeSceneID";
inline constexpr std::string_view sceneOpacityDefaultsKey = "Velvo.sceneOpacity";
inline constexpr double minimumSceneOpacity = 0.15;
inline constexpr double maximumSceneOpacity = 1.0;
inline constexpr std::string_view scenePetOffsetXDefaultsKey = "Velvo.scenePetOffsetX";
inline constexpr std::string_view scenePetOffsetYDefaultsKey = "Velvo.scenePetOffsetY";
inline constexpr double defaultScenePetScale = 0.55;
inline constexpr double minimumDisplayScale = 0.4;
inline constexpr double maximumDisplayScale = 1.6;
inline constexpr double minimumScenePetScale = 0.15;
inline constexpr double maximumScenePetScale = 1.3;

struct PetActionMenuDefinition {
    std::string_view id;
    std::string_view title;
};

// The well-known actions in the order in which the control panel and the library list them.
// Any other action id of a manifest is a custom action.
inline constexpr std::array<PetActionMenuDefinition, 15> petActionMenuDefinitions{{
    {"idle", "待机眨眼"},
    {"lookaround", "视线跟随"},
    {"sleep", "呼呼大睡"},
    {"react", "点击互动"},
    {"walk", "桌面散步"},
    {"greet", "回来问候"},
    {"observe", "好奇观察"},
    {"pickup", "拖起悬空"},
    {"land", "松手落地"},
    {"petted", "抚摸反应"},
    {"stretch", "伸懒腰"},
    {"kiss", "亲亲"},
    {"hug", "抱抱"},
    {"hoist", "举高高"},
    {"propose", "求婚"},
}};

inline constexpr std::string_view petPackSchemaVersionPrefix = "desktop-pet/";

} // namespace velvo
