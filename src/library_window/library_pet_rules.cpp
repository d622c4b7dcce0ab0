/*
 * Turns the pet's state, its manifest and the video job into the texts and yes/no answers the
 * detail pane shows. Nothing is kept between calls: each answer follows from the arguments, and
 * only the customised and restore checks also look at the disk. The state from libraryPetState is
 * meant to feed petStateLine, showButtonTitle and hideButtonEnabled, so the line and the buttons
 * agree when they get the same value. Action names fall through from the manifest to the built-in
 * table and then to the id.
 */
#include "library_window/library_pet_rules.h"

#include "pet/text_trimming.h"

#include <array>
#include <sys/stat.h>
#include <utility>

namespace velvo {

LibraryPetState libraryPetState(const std::string& petID,
                                const std::optional<std::string>& activePetID, bool isPetHidden) {
    // Being hidden counts for the current pet only. With "a" active and hidden, "a" is putAway
    // while "b" is resting.
    if (!activePetID || *activePetID != petID) {
        return LibraryPetState::resting;
    }
    return isPetHidden ? LibraryPetState::putAway : LibraryPetState::active;
}

PetStateLine petStateLine(LibraryPetState state) {
    switch (state) {
    case LibraryPetState::putAway:
        return {"●  已收回，Velvo仍在运行", StateLineColor::warm};
    case LibraryPetState::active:
        return {"●  正在桌面陪伴你", StateLineColor::warm};
    case LibraryPetState::resting:
        // Resting leaves the switch for the return below it, so the function returns a line on
        // every path.
        break;
    }
    return {"○  当前在宠物库休息", StateLineColor::secondary};
}

std::string showButtonTitle(LibraryPetState state) {
    switch (state) {
    case LibraryPetState::putAway:
        return "显示 / 唤回桌宠";
    case LibraryPetState::active:
        return "收回桌宠";
    case LibraryPetState::resting:
        break;
    }
    return "设为当前桌宠";
}

bool hideButtonEnabled(LibraryPetState state, VideoJob job) {
    return state == LibraryPetState::active && job == VideoJob::idle;
}

std::optional<std::string> builtInActionName(std::string_view actionID) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> names{{
        {"idle", "待机"},
        {"sleep", "睡觉"},
        {"react", "点击互动"},
        {"walk", "散步"},
        {"pickup", "拖起"},
        {"land", "落地"},
        {"petted", "抚摸"},
        {"stretch", "伸懒腰"},
    }};
    // An id outside the table gives nullopt rather than an empty name, which lets
    // actionDisplayName try its next source.
    for (const auto& [id, name] : names) {
        if (id == actionID) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

std::string actionDisplayName(std::string_view actionID,
                              const std::optional<PetManifest>& manifest) {
    if (manifest && manifest->animations) {
        const auto found = manifest->animations->find(std::string(actionID));
        // A name made only of whitespace counts as missing: "walk" named "  " in the manifest
        // still shows as "散步".
        if (found != manifest->animations->end() && found->second.name) {
            std::string trimmed = trimmingWhitespaceAndNewlines(*found->second.name);
            if (!trimmed.empty()) {
                return trimmed;
            }
        }
    }
    if (auto name = builtInActionName(actionID)) {
        return *name;
    }
    if (actionID.starts_with("custom-")) {
        return "自定义动作";
    }
    return std::string(actionID);
}

namespace {

// Any kind of entry counts, but a link is not followed to find it.
bool entryExists(const std::filesystem::path& path) {
    // lstat looks at the link itself, so a link whose target is gone still counts. Failures such
    // as a missing parent folder read as no entry.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The id must stay one component below the folder it is joined to: an empty name, "." and ".."
// would point at a folder instead, a slash would add levels, and a NUL would cut the path short in
// c_str().
bool isPlainEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

bool isActionCustomized(const std::filesystem::path& petDirectory, std::string_view actionID) {
    return isPlainEntryName(actionID) &&
           entryExists(petDirectory / "custom-videos" / std::string(actionID));
}

std::string actionMenuTitle(const std::string& displayName, bool customized) {
    return customized ? displayName + " · 已自定义" : displayName;
}

bool canRestoreOriginalAction(const std::filesystem::path& petDirectory,
                              std::string_view actionID) {
    // Both entries are needed, so a backup without a current customisation offers nothing to
    // restore.
    return isPlainEntryName(actionID) &&
           entryExists(petDirectory / ".original-actions" / std::string(actionID)) &&
           entryExists(petDirectory / "custom-videos" / std::string(actionID));
}

std::optional<std::string> selectedActionAfterRender(const std::vector<std::string>& actionIDs,
                                                     const std::optional<std::string>& previous) {
    // When the previous action "custom-1" is gone and the list is "idle", "walk", the result is
    // "idle".
    if (previous) {
        for (const std::string& id : actionIDs) {
            if (id == *previous) {
                return previous;
            }
        }
    }
    if (actionIDs.empty()) {
        return std::nullopt;
    }
    return actionIDs.front();
}

std::string libraryOperationMessage(VideoJob job, const std::string& videoProcessingMessage,
                                    const std::optional<std::string>& libraryWarning) {
    if (job == VideoJob::running) {
        return videoProcessingMessage;
    }
    // While idle, a warning covers the last job's text for as long as it is set.
    if (libraryWarning) {
        return *libraryWarning;
    }
    return videoProcessingMessage;
}

std::string hiddenPetHint(HiddenPetPaw paw) {
    return paw == HiddenPetPaw::tray ? "桌宠仍在运行，可从系统托盘的爪印唤回"
                                     : "桌宠仍在运行，可从屏幕右下角的爪印唤回";
}

} // namespace velvo
