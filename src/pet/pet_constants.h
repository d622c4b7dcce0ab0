// Constants of the pet shared across the program: the defaults and limits of the display scale
// and the scene placement (their keys are in pet_settings.h), the table of well-known actions and
// the schema prefix of pet packs.
#pragma once

#include <array>
#include <string_view>

namespace velvo {

inline constexpr double defaultPetDisplayScale = 0.85;
// The display-scale presets, in order; a stored scale is snapped to the nearest of them.
inline constexpr std::array<double, 4> petDisplayScaleOptions{0.7, 0.85, 1.0, 1.2};

inline constexpr double minimumSceneOpacity = 0.15;
inline constexpr double maximumSceneOpacity = 1.0;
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
    {.id = "idle", .title = "待机眨眼"},
    {.id = "lookaround", .title = "视线跟随"},
    {.id = "sleep", .title = "呼呼大睡"},
    {.id = "react", .title = "点击互动"},
    {.id = "walk", .title = "桌面散步"},
    {.id = "greet", .title = "回来问候"},
    {.id = "observe", .title = "好奇观察"},
    {.id = "pickup", .title = "拖起悬空"},
    {.id = "land", .title = "松手落地"},
    {.id = "petted", .title = "抚摸反应"},
    {.id = "stretch", .title = "伸懒腰"},
    {.id = "kiss", .title = "亲亲"},
    {.id = "hug", .title = "抱抱"},
    {.id = "hoist", .title = "举高高"},
    {.id = "propose", .title = "求婚"},
}};

inline constexpr std::string_view petPackSchemaVersionPrefix = "desktop-pet/";

} // namespace velvo
