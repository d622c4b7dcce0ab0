// The pet detail pane's rules, free of widgets: the pet's state and what the pane shows for it,
// the names of actions, the customised mark, the restore rule and the status line's text.
#pragma once

#include "pet/pet_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// resting: not the current pet; active: the pet on the desktop; putAway: the current pet,
// hidden into the tray (or the floating paw) for an hour or until called back.
enum class LibraryPetState { resting, active, putAway };

enum class VideoJob { idle, running };
// Where the paw that brings a hidden pet back is: the tray, or the floating paw button when no
// tray runs.
enum class HiddenPetPaw { tray, floatingButton };

LibraryPetState libraryPetState(const std::string& petID,
                                const std::optional<std::string>& activePetID, bool isPetHidden);

enum class StateLineColor { warm, secondary };
struct PetStateLine {
    std::string text;
    StateLineColor color = StateLineColor::secondary;
};
PetStateLine petStateLine(LibraryPetState state);
std::string showButtonTitle(LibraryPetState state);
// The hide button works only on the pet on the desktop, and not while a video job runs.
bool hideButtonEnabled(LibraryPetState state, VideoJob job);

// The name of one of the fifteen well-known actions in the library (8 of them have one).
std::optional<std::string> builtInActionName(std::string_view actionID);
// The manifest's own name for the action (trimmed, non-empty), the built-in name, "自定义动作"
// for ids beginning "custom-", else the id itself.
std::string actionDisplayName(std::string_view actionID,
                              const std::optional<PetManifest>& manifest);

// An entry named by the action in custom-videos/ (a file or a folder, never followed through a
// link): the action's frames come from the user's video.
bool isActionCustomized(const std::filesystem::path& petDirectory, std::string_view actionID);
// The pop-up's title of the action: its name, with " · 已自定义" when customised.
std::string actionMenuTitle(const std::string& displayName, bool customized);
// The original can come back when the action is customised and its backup exists.
bool canRestoreOriginalAction(const std::filesystem::path& petDirectory, std::string_view actionID);

// The action the pane selects: the previous one while the pet still has it, else the first.
std::optional<std::string> selectedActionAfterRender(const std::vector<std::string>& actionIDs,
                                                     const std::optional<std::string>& previous);

// The pane's status line: the running job's text, else the pet's library warning, else the
// last job's text.
std::string libraryOperationMessage(VideoJob job, const std::string& videoProcessingMessage,
                                    const std::optional<std::string>& libraryWarning);

// The hint after hiding for an hour, naming where the paw is on this desktop.
std::string hiddenPetHint(HiddenPetPaw paw);

} // namespace velvo
