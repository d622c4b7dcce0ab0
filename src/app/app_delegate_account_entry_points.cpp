// The account link's entry points as the main menu, the library window and link intake reach
// them, for a build without pairing and updates: pairing input is noted and dropped, the update
// check finds nothing to do. The account link's own definitions replace this file.
#include "app/app_delegate.h"

#include "platform/log.h"

namespace velvo {

void AppDelegate::connectAccount(const std::string&) {
    // The input may hold a pairing code: it is not logged.
    platform::systemLog("pairing with the account is not part of this build; input ignored");
}

void AppDelegate::connectAccountPrompt() {
    if (!isPlayerMode) {
        return;
    }
    platform::systemLog("connecting an account is not part of this build");
}

void AppDelegate::addPetFromAccountPrompt() {
    if (!isPlayerMode || myPetsURL().isEmpty()) {
        return;
    }
    desktopOpener().open(myPetsURL());
}

void AppDelegate::checkPetLinkUpdates(PetLinkUpdateCheck) {}

void AppDelegate::checkPetLinkUpdatesFromMenu() {
    checkPetLinkUpdates(PetLinkUpdateCheck::manual);
}

} // namespace velvo
