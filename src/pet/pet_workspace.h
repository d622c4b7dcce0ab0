#pragma once

// The desktop the pet views watch: the system's own sources in the program; tests put a fake
// in its place before they build a view.

#include "platform/workspace.h"

namespace velvo {

platform::Workspace& petWorkspace();

// Main thread. A null pointer goes back to the system's workspace. The workspace must outlive
// every view built while it is set.
void setPetWorkspace(platform::Workspace* workspace);

} // namespace velvo
