// The account link's update check as the main menu reaches it.
#include "app/app_delegate.h"

namespace velvo {

void AppDelegate::checkPetLinkUpdatesFromMenu() {
    checkPetLinkUpdates(PetLinkUpdateCheck::manual);
}

} // namespace velvo
