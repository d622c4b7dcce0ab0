// What the control panel lists: one item per loaded action and one per scene, built from the
// pet view's state but free of it, so the rules can be checked on their own.
#pragma once

#include <QImage>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

struct PetControlActionItem {
    std::string id;
    std::string title;
    int iconIndex = 0;
};

struct PetControlSceneItem {
    std::optional<int> index; // none: the pet without a scene
    std::string title;
    bool isActive = false;
    std::optional<QImage> preview;
};

// One scene as the panel sees it.
struct PetControlSceneSource {
    std::string name;
    QImage image;
};

// The icon-sheet cell of an action: the well-known ones have their own, every custom action
// shares cell 12.
int petControlIconIndex(const std::string& actionID);

// The well-known actions that are loaded, in their table order with the table's titles, then
// the custom ones sorted by title (numbers by value). A custom title is its display name, else
// "自定义动作" for "custom-…" ids, else the id.
std::vector<PetControlActionItem>
petControlActionItems(const std::vector<std::string>& loadedIDs,
                      const std::map<std::string, std::string>& actionNames);

// "透明桌宠" first (the pet without a scene), then each scene by its name, else "场景 N".
std::vector<PetControlSceneItem>
petControlSceneItems(const std::vector<PetControlSceneSource>& scenes,
                     std::optional<int> activeSceneIndex);

// The manifest's name when it has one (also an empty one), else the application's display
// name when it has one, else "桌宠".
std::string petControlPanelName(const std::optional<std::string>& manifestName,
                                const std::optional<std::string>& applicationDisplayName);

} // namespace velvo
