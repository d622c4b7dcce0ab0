// Operations of the application object that belong to subsystems not yet part of the program.
// Each is removed from this file when its subsystem defines it.
#include "app/app_delegate.h"

#include "platform/log.h"

namespace velvo {

void AppDelegate::showPetLibrary() {
    platform::systemLog("the pet library window is not part of this build");
}

void AppDelegate::updateLibraryPetState() {}

} // namespace velvo
