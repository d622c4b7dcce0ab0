#pragma once

// Widgets for the main menu: a Linux desktop gives an application no global menu bar, so the
// menu sits in a menu bar of the library window.

#include "app/main_menu.h"

#include <QMenu>
#include <QMenuBar>
#include <functional>

namespace velvo {

// Adds the "Velvo" menu with its rows to `menuBar` and returns it; choosing a row, or pressing
// Ctrl with its key while a window of the program is active, calls `perform` with its command.
QMenu* fillMainMenu(QMenuBar& menuBar, std::function<void(MainMenuCommand)> perform);

} // namespace velvo
