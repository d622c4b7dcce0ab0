// The account link's status line and progress bar in the library window, and the account
// buttons that wait while an account job runs. The state lives on the application object, so a
// window built later shows it at once.
#include "app/app_delegate.h"

namespace velvo {

void AppDelegate::setPetLinkStatus(const std::string& text) {
    petLinkStatusMessage = text;
    updatePetLinkStatus();
}

void AppDelegate::setPetLinkProgress(double fraction) {
    petLinkProgressFraction = fraction;
    updatePetLinkStatus();
}

void AppDelegate::hidePetLinkProgress() {
    petLinkProgressFraction.reset();
    updatePetLinkStatus();
}

void AppDelegate::updatePetLinkStatus() {
    if (libraryLinkStatusLabel) {
        libraryLinkStatusLabel->setText(QString::fromStdString(petLinkStatusMessage));
        libraryLinkStatusLabel->setToolTip(QString::fromStdString(petLinkStatusMessage));
    }
    if (libraryLinkProgressBar) {
        libraryLinkProgressBar->setProgress(petLinkProgressFraction.value_or(0));
        libraryLinkProgressBar->setVisible(petLinkProgressFraction.has_value());
    }
    for (const QPointer<QPushButton>& button : libraryAccountButtons) {
        if (button) {
            button->setEnabled(!isPetLinkBusy);
        }
    }
}

} // namespace velvo
