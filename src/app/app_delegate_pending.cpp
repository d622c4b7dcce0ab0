// Operations of the application object that belong to subsystems not yet part of the program.
// Each is removed from this file when its subsystem defines it.
#include "app/app_delegate.h"

namespace velvo {

void AppDelegate::updateLibraryPetState() {}

} // namespace velvo
