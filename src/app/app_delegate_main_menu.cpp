// The main menu and the account service's web pages.
#include "app/account_web_pages.h"
#include "app/app_delegate.h"
#include "app/main_menu_bar.h"
#include "library_window/library_window.h"

#include <QCoreApplication>

namespace velvo {

void AppDelegate::buildMainMenu() {
    // A repeated call leaves an existing bar alone, so its rows and shortcuts are never added
    // twice.
    if (mainMenu_) {
        return;
    }
    mainMenu_ = new QMenuBar;
    // The callback is stored in the menu's connections and may outlive this object. The QPointer
    // turns null when the object is destroyed, and a later choice is then ignored.
    QPointer<AppDelegate> self(this);
    fillMainMenu(*mainMenu_, [self](MainMenuCommand command) {
        if (self) {
            self->performMainMenuCommand(command);
        }
    });
}

void AppDelegate::attachMainMenu(LibraryWindow& libraryWindow) {
    // Outside player mode no bar is built here, so its application-wide shortcuts don't exist
    // either.
    if (!isPlayerMode) {
        return;
    }
    // Built again only when the window that held it has gone.
    buildMainMenu();
    libraryWindow.installMenuBar(mainMenu_);
}

void AppDelegate::performMainMenuCommand(MainMenuCommand command) {
    switch (command) {
    case MainMenuCommand::showPetLibrary:
        showPetLibraryFromMenu();
        return;
    case MainMenuCommand::connectAccount:
        connectAccountPrompt();
        return;
    case MainMenuCommand::addPetFromAccount:
        addPetFromAccountPrompt();
        return;
    case MainMenuCommand::checkPetLinkUpdates:
        checkPetLinkUpdatesFromMenu();
        return;
    case MainMenuCommand::openCreateWebsite:
        openCreateWebsite();
        return;
    case MainMenuCommand::terminate:
        // Leaves the event loop through aboutToQuit, which main connects to
        // applicationWillTerminate.
        QCoreApplication::quit();
        return;
    }
}

void AppDelegate::showPetLibraryFromMenu() {
    showPetLibrary();
}

const QUrl& AppDelegate::createPetURL() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QUrl page = accountWebPage(accountWebsiteAddress, "/create");
    return page;
}

const QUrl& AppDelegate::myPetsURL() {
    static const QUrl page = accountWebPage(accountWebsiteAddress, "/pets");
    return page;
}

platform::DesktopOpener& AppDelegate::desktopOpener() {
    // A set desktopOpener_ takes the place of the system's opener for whatever is opened through
    // this method.
    return desktopOpener_ ? *desktopOpener_ : platform::systemDesktopOpener();
}

void AppDelegate::openCreateWebsite() {
    if (!createPetURL().isEmpty()) {
        desktopOpener().open(createPetURL());
    }
}

} // namespace velvo
