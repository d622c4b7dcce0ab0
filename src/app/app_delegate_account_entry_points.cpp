// The account link's update check as the main menu reaches it, for a build without updates: it
// finds nothing to do. The account link's own definitions replace this file.
#include "app/app_delegate.h"

namespace velvo {

void AppDelegate::checkPetLinkUpdates(PetLinkUpdateCheck) {}

void AppDelegate::checkPetLinkUpdatesFromMenu() {
    checkPetLinkUpdates(PetLinkUpdateCheck::manual);
}

} // namespace velvo
