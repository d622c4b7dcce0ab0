// The detail pane's commands on the selected pet: show (make current, put away, call back),
// hide for an hour, choose an action for the preview, and remove.
#include "app/app_delegate.h"

#include "library_window/library_pet_rules.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "platform/status_item.h"

namespace velvo {

// One button does three things. For the active pet it toggles between hidden and visible; for
// another pet, or when there is no pet view, it activates the selected one. Nothing happens during
// a video job or for a pet that cannot be activated.
void AppDelegate::showManagedPet() {
    if (isVideoProcessing) {
        return;
    }
    const std::optional<PetRecord> pet = selectedLibraryPet();
    if (!pet || !pet->canActivate) {
        return;
    }
    PetView* view = window ? window->contentView() : nullptr;
    if (activePetID == pet->id && view) {
        if (view->isPetHidden()) {
            view->restoreHiddenPet();
            bringPetWindowToFront();
        } else {
            view->hidePet(std::nullopt);
        }
    } else {
        activate(*pet, false);
        bringPetWindowToFront();
    }
    // This replaces the button whose click is still being handled, which works because the old
    // controls are deleted later.
    refreshLibraryDetail();
}

// Applies only to the active pet, as no other has a view to hide.
void AppDelegate::hideManagedPet() {
    if (isVideoProcessing) {
        return;
    }
    const std::optional<PetRecord> pet = selectedLibraryPet();
    if (!pet || activePetID != pet->id) {
        return;
    }
    PetView* view = window ? window->contentView() : nullptr;
    if (!view) {
        return;
    }
    view->hidePet(managedPetHideDuration);
    const HiddenPetPaw paw = view->statusItem && view->statusItem->isInSystemTray()
                                 ? HiddenPetPaw::tray
                                 : HiddenPetPaw::floatingButton;
    // A warning stored on the pet takes precedence over the hint about where to find the hidden
    // pet's paw.
    const std::string text = pet->libraryWarning ? *pet->libraryWarning : hiddenPetHint(paw);
    if (libraryStatusLabel) {
        libraryStatusLabel->setText(QString::fromStdString(text));
        libraryStatusLabel->setToolTip(QString::fromStdString(text));
    }
}

void AppDelegate::libraryActionChanged() {
    if (const std::optional<PetRecord> pet = selectedLibraryPet(); pet && libraryActionPopup) {
        const QVariant data = libraryActionPopup->currentData();
        // An item without a string id leaves the selected action and the preview as they were.
        if (libraryActionPopup->currentIndex() >= 0 && data.typeId() == QMetaType::QString) {
            librarySelectedActionID = data.toString().toStdString();
            if (libraryActionPreview) {
                if (auto animation = previewAnimation(*librarySelectedActionID, *pet)) {
                    libraryActionPreview->play(*animation);
                    // Starting an animation does not consider whether the window can be seen, so
                    // playback is settled right after.
                    updateLibraryPreviewPlayback();
                } else {
                    libraryActionPreview->showFallback(cachedPetPreview(pet->baseURL));
                }
            }
        }
    }
    // Runs even when no pet or popup was found, so the restore button never keeps the state of an
    // earlier choice.
    updateRestoreButton();
}

void AppDelegate::deleteSelectedManagedPet() {
    if (isVideoProcessing) {
        return;
    }
    if (const std::optional<PetRecord> pet = selectedLibraryPet()) {
        deletePet(*pet);
    }
}

} // namespace velvo
