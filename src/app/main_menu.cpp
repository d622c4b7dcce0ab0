/*
 * Holds the main menu as a fixed table, which fillMainMenu turns into widgets from top to bottom.
 */
#include "app/main_menu.h"

namespace velvo {

const std::vector<MainMenuRow>& mainMenuRows() {
    // Titles are views of string literals, so they stay valid. Separators carry the default
    // command, showPetLibrary, which fillMainMenu skips.
    static const std::vector<MainMenuRow> rows = {
        {.title = "我的桌宠…", .key = 'm', .command = MainMenuCommand::showPetLibrary},
        {.title = "连接账号…", .key = 'l', .command = MainMenuCommand::connectAccount},
        {.title = "从网页添加桌宠…", .command = MainMenuCommand::addPetFromAccount},
        {.title = "检查宠物更新", .command = MainMenuCommand::checkPetLinkUpdates},
        {.kind = MainMenuRowKind::separator},
        {.title = "生成新桌宠…", .command = MainMenuCommand::openCreateWebsite},
        {.kind = MainMenuRowKind::separator},
        {.title = "退出Velvo", .key = 'q', .command = MainMenuCommand::terminate},
    };
    return rows;
}

} // namespace velvo
