/*
 * Turns what a pet has loaded into the plain lists and texts that the panel shows. Actions are
 * split by the menu definition table: those found in it come first, in table order, and the
 * remaining ids are titled, sorted and appended. Scenes keep their order behind one extra entry
 * that stands for no scene. The functions keep no state between calls, so a changed pet needs its
 * lists built again.
 */
#include "panel/pet_control_items.h"

#include "pet/pet_constants.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>

namespace velvo {
namespace {

struct IconCell {
    std::string_view id;
    int cell;
};

// Cells may be shared: "petted" uses the cell of "react", and "greet" and "propose" use the one
// that custom actions get.
constexpr IconCell iconCells[] = {
    {"idle", 0},    {"lookaround", 1}, {"sleep", 2},  {"react", 3},  {"walk", 4},
    {"greet", 12},  {"observe", 5},    {"pickup", 6}, {"land", 7},   {"petted", 3},
    {"stretch", 8}, {"kiss", 9},       {"hug", 10},   {"hoist", 11}, {"propose", 12},
};

constexpr int customActionIconIndex = 12;

// The menu definitions decide what counts as well known, not the icon table above. An id that has
// an icon there but no menu definition is listed among the custom actions, with their shared icon.
bool isWellKnownAction(const std::string& id) {
    return std::any_of(petActionMenuDefinitions.begin(), petActionMenuDefinitions.end(),
                       [&id](const PetActionMenuDefinition& d) { return d.id == id; });
}

} // namespace

int petControlIconIndex(const std::string& actionID) {
    for (const IconCell& entry : iconCells) {
        if (entry.id == actionID) {
            return entry.cell;
        }
    }
    return customActionIconIndex;
}

std::vector<PetControlActionItem>
petControlActionItems(const std::vector<std::string>& loadedIDs,
                      const std::map<std::string, std::string>& actionNames) {
    const auto isLoaded = [&loadedIDs](std::string_view id) {
        return std::find(loadedIDs.begin(), loadedIDs.end(), id) != loadedIDs.end();
    };
    std::vector<PetControlActionItem> items;
    // Walking the definitions rather than the loaded ids fixes the order, and an id loaded twice
    // still gives one entry here.
    for (const PetActionMenuDefinition& definition : petActionMenuDefinitions) {
        if (isLoaded(definition.id)) {
            const std::string id(definition.id);
            items.push_back({.id = id,
                             .title = std::string(definition.title),
                             .iconIndex = petControlIconIndex(id)});
        }
    }
    std::vector<PetControlActionItem> custom;
    for (const std::string& id : loadedIDs) {
        if (isWellKnownAction(id)) {
            continue;
        }
        std::string title = id;
        // A display name wins over the other titles even when it is empty. Searching backwards
        // from position 0 tests the prefix alone, so "my-custom-1" does not match and keeps its id
        // as title.
        if (const auto named = actionNames.find(id); named != actionNames.end()) {
            title = named->second;
        } else if (id.rfind("custom-", 0) == 0) {
            title = "自定义动作";
        }
        custom.push_back({.id = id, .title = title, .iconIndex = customActionIconIndex});
    }
    // The file-name ordering people expect: case does not count, runs of digits compare by
    // value ("步骤 2" before "步骤 10"). The C locale collates by code point and knows no
    // numbers, so a user without a locale gets the English form.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps entries with equal titles in the order of loadedIDs, which matters
    // when several actions carry the same general custom title.
    std::stable_sort(custom.begin(), custom.end(),
                     [&collator](const PetControlActionItem& a, const PetControlActionItem& b) {
                         return collator.compare(QString::fromStdString(a.title),
                                                 QString::fromStdString(b.title)) < 0;
                     });
    items.insert(items.end(), custom.begin(), custom.end());
    return items;
}

std::vector<PetControlSceneItem>
petControlSceneItems(const std::vector<PetControlSceneSource>& scenes,
                     std::optional<int> activeSceneIndex) {
    std::vector<PetControlSceneItem> items;
    // This entry has no index, and it is the active one when no scene is active.
    items.push_back({.index = std::nullopt,
                     .title = "透明桌宠",
                     .isActive = !activeSceneIndex.has_value(),
                     .preview = std::nullopt});
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const int index = static_cast<int>(i);
        const std::string& name = scenes[i].name;
        // Numbers in titles start at 1 while indices start at 0, so an unnamed scene at index 2 is
        // called "场景 3". With no active scene the comparison below is false for every index.
        items.push_back({.index = index,
                         .title = name.empty() ? "场景 " + std::to_string(index + 1) : name,
                         .isActive = activeSceneIndex == index,
                         .preview = scenes[i].image.isNull()
                                        ? std::nullopt
                                        : std::optional<QImage>(scenes[i].image)});
    }
    return items;
}

std::string petControlPanelName(const std::optional<std::string>& manifestName,
                                const std::optional<std::string>& applicationDisplayName) {
    if (manifestName) {
        return *manifestName;
    }
    if (applicationDisplayName) {
        return *applicationDisplayName;
    }
    return "桌宠";
}

} // namespace velvo
