#pragma once

// The pet's own small right-click menu, until a control panel registers itself: the pet's
// actions, its scenes, quiet and smart mode, putting the pet away, hiding it for an hour, and
// quitting. In single-pet mode it is the only way to put the pet away.

#include "platform/geometry.h"

#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace velvo {

class PetView;

struct PetMenuAction {
    std::string id;
    std::string title;
};

struct PetMenuScene {
    std::optional<int> index; // none: the pet without a scene
    std::string title;
    bool isActive = false;
};

// The pet's loaded actions: the well-known ones in their table order with their titles, then
// the custom ones by title (their manifest name, else "自定义动作" for "custom-…" ids, else
// the id).
std::vector<PetMenuAction> petMenuActions(const PetView& view);
// "透明桌宠" first, then each scene by its name, else "场景 N".
std::vector<PetMenuScene> petMenuScenes(const PetView& view);

// Seconds the "隐藏一小时" entry hides the pet for.
inline constexpr double hideForAnHourSeconds = 3600;

// Builds the menu for the view; its entries hold the view weakly.
QMenu* buildPetContextMenu(PetView& view);
// Builds the menu and opens it at the screen point; it deletes itself once closed.
void presentPetContextMenu(PetView& view, platform::Point screenPoint);

} // namespace velvo
