#include "app/app_delegate.h"

#include "pet/pet_window.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <QApplication>
#include <QMessageBox>
#include <system_error>

namespace velvo {

AppDelegate* delegate = nullptr;

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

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
    if (singlePet) {
        // Accessory: the pet window keeps out of the taskbar, and there is no main menu.
        showPet(resources, nullptr, true);
    } else {
        isPlayerMode = true;
        startPlayerMode();
    }
    if (qApp) {
        QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    }
    didFinishLaunching = true;
}

void AppDelegate::startPlayerMode() {
    // The pet library chooses the first pet here; until it is part of the program a regular
    // launch has nothing to show.
    platform::systemLog("player mode needs the pet library, which this build does not include");
    if (qApp && QApplication::platformName() != QLatin1String("offscreen")) {
        QMessageBox::warning(nullptr, QStringLiteral("Velvo"),
                             QStringLiteral("这个版本还没有宠物库，无法以播放器模式启动。"));
    }
    if (qApp) {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    }
}

void AppDelegate::applicationWillTerminate() {
    collectionCarouselTimer.reset();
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
