// Smart mode: the pet sleeps while the user is away or idle, greets the user on return, looks
// on during rapid application switching, dozes in power-saving mode and stretches after a long
// stretch in one application. The desktop's signals come from the pet workspace.
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_workspace.h"
#include "pet/playback_rules.h"

#include "platform/user_defaults.h"
#include "platform/workspace.h"

#include <unistd.h>

namespace velvo {

void PetView::installSmartBehaviorObservers() {
    platform::Workspace& workspace = petWorkspace();
    QPointer<PetView> weakView(this);
    contextObservers.push_back(
        QObject::connect(&workspace, &platform::Workspace::applicationActivated, this,
                         [weakView](const platform::RunningApplication& application) {
                             if (weakView) {
                                 weakView->recordApplicationSwitch(application);
                             }
                         }));
    const auto noteReturn = [weakView] {
        if (weakView && weakView->smartContext) {
            weakView->smartContext->noteReturn();
        }
    };
    contextObservers.push_back(
        QObject::connect(&workspace, &platform::Workspace::didWake, this, noteReturn));
    contextObservers.push_back(
        QObject::connect(&workspace, &platform::Workspace::screensDidWake, this, noteReturn));
    contextObservers.push_back(QObject::connect(
        &workspace, &platform::Workspace::sessionDidBecomeActive, this, noteReturn));
}

void PetView::recordApplicationSwitch(const platform::RunningApplication& application) {
    // Activating the pet itself (its window, its menu) is not the user switching work.
    if (application.pid == getpid() || !smartContext) {
        return;
    }
    smartContext->recordApplicationSwitch(
        applicationIdentity(application.desktopID, application.name, application.pid),
        secondsSince1970(now()));
}

bool PetView::performSmartBehavior(PetDate date) {
    if (!smartContext) {
        return false;
    }
    platform::Workspace& workspace = petWorkspace();
    SmartBehaviorHooks hooks;
    hooks.currentActionIsIdle = [this] { return currentAction == idleActionID; };
    hooks.isLoaded = [this](const std::string& id) { return sequences.count(id) > 0; };
    hooks.play = [this](const std::string& id) { return play(id, false); };
    hooks.playFirstAvailable = [this](const std::vector<std::string>& ids) {
        return playFirstAvailable(ids);
    };
    hooks.setActionEndsAt = [this](TimeStamp at) { actionEndsAt = addingSeconds(PetDate{}, at); };
    hooks.setLastAmbientActionAt = [this](TimeStamp at) {
        lastAmbientActionAt = addingSeconds(PetDate{}, at);
    };
    // The idle time is read once per decision.
    const double idleSeconds = workspace.secondsSinceLastInput();
    return smartContext->perform(secondsSince1970(date), idleSeconds,
                                 workspace.isLowPowerModeEnabled(), hooks);
}

void PetView::setSmartBehavior(bool enabled) {
    isSmartBehaviorEnabled = enabled;
    PetSettings::standard().setSmartBehaviorEnabled(enabled);
    if (!enabled && smartContext) {
        smartContext->forgetContext();
    }
}

} // namespace velvo
