#include "app/app_delegate.h"

#include "app/player_mode_pet_choice.h"
#include "pet/pet_settings.h"
#include "pet/pet_window.h"

#include "platform/paths.h"

#include <QApplication>
#include <system_error>

namespace velvo {

AppDelegate* delegate = nullptr;

AppDelegate::AppDelegate() = default;

// The queues are members declared before the gate, caches and windows their jobs use, so they
// would be destroyed last: they are stopped first.
AppDelegate::~AppDelegate() {
    stopBackgroundJobs();
    // Once in the library window's menu bar, the window owns the menu.
    if (mainMenu_ && !mainMenu_->parent()) {
        delete mainMenu_;
    }
}

void AppDelegate::stopBackgroundJobs() {
    petLinkCancellation->store(true);
    petLinkQueue.stop(platform::DispatchQueue::QueuedTasks::drop);
    petLinkDownloadQueue.stop(platform::DispatchQueue::QueuedTasks::drop);
    videoProcessingQueue.stop(platform::DispatchQueue::QueuedTasks::drop);
}

std::filesystem::path AppDelegate::resourcesDirectory() const {
    return resourcesDirectoryOverride_ ? *resourcesDirectoryOverride_
                                       : platform::resourcesDirectory();
}

void AppDelegate::setResourcesDirectoryForTesting(std::filesystem::path directory) {
    resourcesDirectoryOverride_ = std::move(directory);
}

void AppDelegate::applicationDidFinishLaunching() {
    const std::filesystem::path resources = resourcesDirectory();
    std::error_code error;
    // Any kind of entry named manifest.json selects single-pet mode.
    const bool singlePet =
        !resources.empty() &&
        std::filesystem::symlink_status(resources / "manifest.json", error).type() !=
            std::filesystem::file_type::not_found &&
        !error;
    isPlayerMode = !singlePet;
    // Decided before any window opens: in player mode neither closing an alert nor replacing or
    // removing the pet window may end the program.
    if (qApp) {
        QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    }
    if (singlePet) {
        // Accessory: the pet window keeps out of the taskbar, and there is no main menu.
        showPet(resources, nullptr, true);
    } else {
        // A Linux desktop has no global menu bar: the main menu appears in the library
        // window's own menu bar.
        buildMainMenu();
        startPlayerMode();
    }
    if (!globalRightClickMonitor) {
        installGlobalRightClickMonitor();
    }
    didFinishLaunching = true;
    if (!isPlayerMode) {
        return;
    }
    if (!pendingOpenURLs.empty()) {
        std::vector<QUrl> queued;
        queued.swap(pendingOpenURLs);
        handleIncomingURLs(queued);
    }
    if (!didStartPetLinkUpdateCheck) {
        didStartPetLinkUpdateCheck = true;
        checkPetLinkUpdates(PetLinkUpdateCheck::atLaunch);
    }
}

void AppDelegate::startPlayerMode() {
    const auto libraryUnavailable = [this] {
        showError("无法访问宠物库", "无法访问“应用程序支持”中的宠物库。");
        showPetLibrary();
    };
    const std::optional<std::filesystem::path> pets = petsDirectoryURL();
    if (!pets) {
        libraryUnavailable();
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(*pets, error);
    // The folder may be the user's own symbolic link to one elsewhere: only a directory counts.
    if (error || !std::filesystem::is_directory(*pets, error)) {
        libraryUnavailable();
        return;
    }

    const std::vector<PetRecord> library = availablePets(true);
    if (const auto chosen = choosePlayerModePet(library, PetSettings::standard().activePetID())) {
        activate(*chosen, true);
        return;
    }
    PetSettings::standard().setActivePetID(std::nullopt);
    showPetLibrary();
}

void AppDelegate::applicationWillTerminate() {
    if (globalRightClickMonitor) {
        QObject::disconnect(*globalRightClickMonitor);
        globalRightClickMonitor.reset();
    }
    collectionCarouselTimer.reset();
    stopBackgroundJobs();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !isPlayerMode;
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (!isPlayerMode) {
        return false;
    }
    showPetLibrary();
    return true;
}

} // namespace velvo
