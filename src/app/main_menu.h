#pragma once

// The main menu of player mode as data: one menu titled "Velvo" and its rows in order. Building
// widgets from it is main_menu_bar.h's job.

#include <optional>
#include <string_view>
#include <vector>

namespace velvo {

enum class MainMenuCommand {
    showPetLibrary,
    connectAccount,
    addPetFromAccount,
    checkPetLinkUpdates,
    openCreateWebsite,
    terminate,
};

enum class MainMenuRowKind { item, separator };

struct MainMenuRow {
    MainMenuRowKind kind = MainMenuRowKind::item;
    std::string_view title{};
    // The key that, with Ctrl, chooses the row.
    std::optional<char> key{};
    // Only for items.
    MainMenuCommand command = MainMenuCommand::showPetLibrary;
};

inline constexpr std::string_view mainMenuTitle = "Velvo";

// The eight rows of the "Velvo" menu, top to bottom.
const std::vector<MainMenuRow>& mainMenuRows();

} // namespace velvo
