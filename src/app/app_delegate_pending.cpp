// Operations of the application object that belong to subsystems not yet part of the program.
// Each is removed from this file when its subsystem defines it.
#include "app/app_delegate.h"

#include "platform/log.h"

namespace velvo {

void AppDelegate::connectAccountPrompt() {
    platform::systemLog("connecting an account is not part of this build");
}

void AppDelegate::addPetFromAccountPrompt() {
    platform::systemLog("adding a pet from the account's web pages is not part of this build");
}

void AppDelegate::openCreateWebsite() {
    platform::systemLog("the page for creating a pet is not part of this build");
}

} // namespace velvo
