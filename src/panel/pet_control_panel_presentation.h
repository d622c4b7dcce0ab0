// The pet view's side of the control panel: what it lists, the callbacks through which each
// control acts on the pet, showing it beside the pointer a moment after the right click,
// following its size and forgetting it once it closes.
#pragma once

#include "panel/pet_control_panel_view_controller.h"

#include "platform/geometry.h"

namespace velvo {

class PetView;

// What the panel of this pet view lists and shows.
PetControlPanelContent petControlPanelContent(const PetView& view);

// Opens the panel for the view (replacing an open one); the click point plays no part, the
// pointer's position does.
void presentPetControlPanel(PetView& view, platform::Point clickPoint);

// Makes a right click on any pet open the control panel. Call once the application exists.
void installPetControlPanel();

} // namespace velvo
