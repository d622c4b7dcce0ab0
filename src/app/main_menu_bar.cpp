#include "app/main_menu_bar.h"

#include <QAction>
#include <QKeySequence>

namespace velvo {

QMenu* fillMainMenu(QMenuBar& menuBar, std::function<void(MainMenuCommand)> perform) {
    QMenu* menu = menuBar.addMenu(QString::fromUtf8(mainMenuTitle.data(), mainMenuTitle.size()));
    for (const MainMenuRow& row : mainMenuRows()) {
        if (row.kind == MainMenuRowKind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(row.title.data(), row.title.size()));
        if (row.key) {
            action->setShortcut(
                QKeySequence(Qt::CTRL | Qt::Key(QChar(*row.key).toUpper().unicode())));
            // As with the platform's key equivalents, the keys work in every window of the
            // program, not only in the one holding the menu bar.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        const MainMenuCommand command = row.command;
        QObject::connect(action, &QAction::triggered, &menuBar,
                         [perform, command] { perform(command); });
    }
    return menu;
}

} // namespace velvo
