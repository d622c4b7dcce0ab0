// The application's blocking alerts.
#include "app/app_delegate.h"

namespace velvo {

// Creates the message box presenter on first use and keeps it for later alerts. The result is the
// pressed button's index in request.buttons.
int AppDelegate::runAlert(const AlertRequest& request) {
    if (!alertPresenter_) {
        alertPresenter_ = std::make_unique<MessageBoxAlertPresenter>();
    }
    return alertPresenter_->runModal(request);
}

AlertResponse AppDelegate::runAlertWithField(const AlertRequest& request,
                                             const AlertTextField& field) {
    if (!alertPresenter_) {
        alertPresenter_ = std::make_unique<MessageBoxAlertPresenter>();
    }
    return alertPresenter_->runModalWithField(request, field);
}

// Takes ownership and replaces any current presenter; after a null one, the next alert creates the
// default again.
void AppDelegate::setAlertPresenterForTesting(std::unique_ptr<AlertPresenter> presenter) {
    alertPresenter_ = std::move(presenter);
}

// With a single button there is no choice to report, so the result is dropped.
void AppDelegate::showError(const std::string& title, const std::string& message) {
    runAlert({.style = AlertStyle::warning,
              .messageText = title,
              .informativeText = message,
              .buttons = {"好"}});
}

} // namespace velvo
