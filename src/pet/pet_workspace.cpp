/*
 * Returns the system's workspace unless setPetWorkspace has stored another, which is borrowed, not
 * owned.
 */
#include "pet/pet_workspace.h"

namespace velvo {

namespace {
platform::Workspace* overridden = nullptr;
}

platform::Workspace& petWorkspace() {
    return overridden ? *overridden : platform::systemWorkspace();
}

void setPetWorkspace(platform::Workspace* workspace) {
    overridden = workspace;
}

} // namespace velvo
