// Opening the library: until the library window is part of the program, a small window that
// says where pets go, shown when player mode has no pet to show. The library window's own file
// replaces this one.
#include "app/app_delegate.h"
#include "app/pets_folder_window.h"

#include "platform/log.h"

namespace velvo {

void AppDelegate::showPetLibrary() {
    const std::optional<std::filesystem::path> pets = petsDirectoryURL();
    platform::systemLog("the pet library window is not part of this build; pets are folders in " +
                        (pets ? pets->string() : std::string("an unknown data folder")));
    if (!isPlayerMode) {
        return;
    }
    if (window) {
        // It only tells how to add pets: with a pet on the desktop it has nothing to say.
        if (welcomeWindow) {
            welcomeWindow->hide();
        }
        return;
    }
    if (!welcomeWindow) {
        welcomeWindow = std::make_unique<PetsFolderWindow>();
    }
    renderPetLibrary(welcomeWindow.get(), availablePets(true));
    welcomeWindow->show();
    welcomeWindow->raise();
    welcomeWindow->activateWindow();
}

void AppDelegate::renderPetLibrary(QWidget* libraryWindow, const std::vector<PetRecord>& pets) {
    auto* placeholder = qobject_cast<PetsFolderWindow*>(libraryWindow);
    if (!placeholder) {
        return;
    }
    if (window) {
        placeholder->hide();
    } else {
        placeholder->render(petsDirectoryURL(), pets.size());
    }
}

void AppDelegate::updateLibraryPetState() {
    // The stand-in window shows no state of the current pet: nothing to refresh.
}

} // namespace velvo
