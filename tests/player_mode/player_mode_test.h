// The application object in player mode over the test run's private library, with alerts
// answered by a recorder: the base of the player-mode tests.
#pragma once

#include "app/app_delegate.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "platform/user_defaults.h"
#include "player_mode/library_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace velvo::testing {

class PlayerModeTest : public ::testing::Test {
protected:
    PlayerModeTest() : alerts(std::make_shared<RecordingAlertPresenter::Log>()) {
        application.setAlertPresenterForTesting(std::make_unique<RecordingAlertPresenter>(alerts));
        // As the launch does before it starts player mode.
        application.isPlayerMode = true;
    }

    std::optional<std::string> savedPetID() const {
        return platform::UserDefaults::standard().text(std::string(activePetIDDefaultsKey));
    }
    void savePetID(const std::string& id) {
        platform::UserDefaults::standard().setText(std::string(activePetIDDefaultsKey), id);
    }
    std::optional<std::filesystem::path> shownPet() const {
        if (!application.window || !application.window->contentView()) {
            return std::nullopt;
        }
        return application.window->contentView()->baseURL;
    }
    // Picks the action in the library window's popup as the user would.
    void choosePopupAction(const std::string& id) {
        QComboBox* popup = application.libraryActionPopup;
        popup->setCurrentIndex(popup->findData(QString::fromStdString(id)));
        application.libraryActionChanged();
    }
    // Runs the main queue until `done` holds (or a generous time has passed).
    template <typename Predicate> bool processEventsUntil(Predicate done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Windows that went away are deleted later; this loop is not the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return done();
    }
    bool libraryWindowIsShown() const {
        return application.welcomeWindow && application.welcomeWindow->isVisible();
    }

    PetLibraryFolder library;
    std::shared_ptr<RecordingAlertPresenter::Log> alerts;
    AppDelegate application;
};

} // namespace velvo::testing
