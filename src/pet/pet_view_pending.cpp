// Operations of the pet view that belong to behaviour, smart behaviour, gaze tracking and
// scenes. Until those land they keep the pet still and resting; each is removed from this file
// when its own file defines it.
#include "pet/pet_image_view.h"
#include "pet/pet_view.h"

namespace velvo {

void PetView::startAutonomousBehavior() {}

void PetView::triggerPettedIfReady(PetDate) {}

void PetView::installSmartBehaviorObservers() {}

void PetView::updateGazeTracking(double) {}

void PetView::layoutSceneAndPet() {
    sceneView->setGeometry(rect());
    sceneView->setOpacity(sceneOpacity);
    imageView->setGeometry(rect().adjusted(5, 5, -5, -5));
}

void PetView::persistScenePetPlacement() {}

} // namespace velvo
