// Making a pet current, deleting pets and presenting an imported pet, on the real library.
#include "app/app_delegate.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "player_mode/player_mode_test.h"

#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::PetLibraryFolder;
using testing::RecordingAlertPresenter;

// Tests call the application directly and then compare four places that must agree: the active id,
// the library's selection, the saved setting and the folder of the pet on show.
class LibraryActionsTest : public testing::PlayerModeTest {
protected:
    // Looks the pet up in a fresh listing, so it must be called while the pet's folder still
    // exists. An unknown id marks the test as failed but does not stop it; the caller goes on with
    // an empty record.
    PetRecord record(const std::string& id) {
        for (const PetRecord& pet : application.availablePets(true)) {
            if (pet.id == id) {
                return pet;
            }
        }
        ADD_FAILURE() << "no pet " << id;
        return {};
    }
    // Starts a custom-action job that holds its queue until the returned promise is kept.
    std::promise<void> holdCustomActionQueue() {
        std::promise<void> release;
        // The job holds its own copy of the shared future, so it can go on waiting after this
        // function has returned and the promise has moved to the caller. If a test ends early,
        // destroying the promise also makes the future ready, and the queue is not left blocked.
        std::shared_future<void> released = release.get_future().share();
        // Nothing resets this flag when the job ends; the test clears it itself before it keeps
        // the promise.
        application.isVideoProcessing = true;
        application.videoProcessingQueue.async([released] { released.wait(); });
        return release;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(library.pets())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator has no defined order, so the names are sorted to be comparable with
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Activating the pet that is already current must not be skipped as a no-op: the window is
// rebuilt.
TEST_F(LibraryActionsTest, ActivationStoresTheIdAndBuildsANewWindowEvenForTheCurrentPet) {
    library.addPet("alpha", "Alpha");
    const PetRecord alpha = record("alpha");

    application.activate(alpha, false);
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(application.librarySelectedPetID, "alpha");
    EXPECT_EQ(savedPetID(), "alpha");
    ASSERT_EQ(shownPet(), alpha.baseURL);
    PetView* firstView = application.window->contentView();
    EXPECT_EQ(firstView->libraryMenuProvider.data(), &application);
    EXPECT_TRUE(firstView->sequences.count("idle"));
    EXPECT_EQ(firstView->currentAction, "idle");
    // The bob is the fallback for a view without animations; here the idle sequence was loaded.
    EXPECT_FALSE(firstView->isFallbackBobRunning());

    // A QPointer turns null when its object is destroyed, so the end of the old window and view
    // can be observed without touching freed memory.
    QPointer<PetWindow> firstWindow = application.window.get();
    QPointer<PetView> firstViewPointer = firstView;
    application.activate(alpha, false);
    EXPECT_NE(application.window.get(), firstWindow.data());
    EXPECT_TRUE(application.window->isVisible());
    EXPECT_EQ(shownPet(), alpha.baseURL);
    // The old window went out after the new one came; its view is torn down.
    ASSERT_TRUE(processEventsUntil([&] { return firstWindow.isNull(); }));
    EXPECT_TRUE(firstViewPointer.isNull());
}

// The pet's manifest is intact and names an idle action, so an empty sequence list can only mean
// that activation left the manifest unread.
TEST_F(LibraryActionsTest, DegradedPetIsShownWithItsPictureOnly) {
    library.addDegradedPet("patch", "Patch", true);
    const PetRecord patch = record("patch");
    ASSERT_TRUE(patch.isDegraded);
    ASSERT_TRUE(patch.canActivate);

    application.activate(patch, false);

    EXPECT_EQ(savedPetID(), "patch");
    ASSERT_EQ(shownPet(), patch.baseURL);
    // Its manifest was not read.
    PetView* view = application.window->contentView();
    EXPECT_TRUE(view->sequences.empty());
    EXPECT_TRUE(view->isFallbackBobRunning());

    // Read, the manifest would have given an idle action to play.
    application.showPet(patch.baseURL, &application, true);
    // Only frame 0 is missing from the folder; the remaining two are enough for the view to
    // register the action.
    EXPECT_TRUE(application.window->contentView()->sequences.count("idle"));
}

// The refusal has to come before any state changes: window, active id, selection and saved id are
// all compared with those of alpha.
TEST_F(LibraryActionsTest, PetThatCannotBeActivatedIsIgnored) {
    library.addPet("alpha", "Alpha");
    library.addDegradedPet("broken", "Broken", false);
    application.activate(record("alpha"), false);
    // Kept to prove that the very same window survives, not merely another one showing the same
    // pet.
    QPointer<PetWindow> shown = application.window.get();

    application.activate(record("broken"), true);

    EXPECT_EQ(application.window.get(), shown.data());
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(application.librarySelectedPetID, "alpha");
    EXPECT_EQ(savedPetID(), "alpha");
}

TEST_F(LibraryActionsTest, SettingsThatCannotBeWrittenDoNotKeepThePetAway) {
    library.addPet("alpha", "Alpha");
    // A file where the settings folder should be: no write can succeed, not even as root.
    const fs::path settings = platform::UserDefaults::standard().file().parent_path();
    fs::remove_all(settings);
    std::ofstream(settings) << "not a folder";
    // Undoes the damage in its destructor, so it also runs when an assertion ends the test early.
    // The file has to go before the folder can take its name again, and the value that could not
    // be saved is discarded last, so that it is not written during a later test.
    struct Restore {
        fs::path folder;
        ~Restore() {
            fs::remove(folder);
            fs::create_directories(folder);
            PetSettings::standard().discardUnsaved();
        }
    } restore{settings};
    // The capture must exist before the activation, which is what logs the message.
    platform::LogCapture log;

    application.activate(record("alpha"), false);

    // The pet is shown and current in memory although its id never reached the disk; the failure
    // is only logged.
    EXPECT_EQ(shownPet(), library.pets() / "alpha");
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_TRUE(log.contains("cannot save the setting Velvo.activePetID"));
}

// Passing true asks for the library to be refreshed, which must not create a window when there is
// none.
TEST_F(LibraryActionsTest, RefreshDoesNotOpenAClosedLibraryWindow) {
    library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), true);
    EXPECT_FALSE(application.welcomeWindow);
}

TEST_F(LibraryActionsTest, DeleteAsksFirstAndCancellingChangesNothing) {
    const fs::path alpha = library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), false);
    // The answer is an index into the buttons, here {"删除", "取消"}, so 1 cancels. The other deletion
    // tests queue no answer; the presenter then returns 0, which confirms.
    alerts->answers = {1};

    application.deletePet(record("alpha"));

    ASSERT_EQ(alerts->requests.size(), 1u);
    const AlertRequest& question = alerts->requests.front();
    EXPECT_EQ(question.style, AlertStyle::warning);
    EXPECT_EQ(question.messageText, "删除“Alpha”？");
    EXPECT_EQ(question.informativeText, "这会从“我的宠物”中移除它。");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"删除", "取消"}));
    EXPECT_TRUE(fs::exists(alpha / "manifest.json"));
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(savedPetID(), "alpha");
    EXPECT_EQ(shownPet(), alpha);
}

TEST_F(LibraryActionsTest, DeletingAnotherPetKeepsTheCurrentOneAndSelectsIt) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    application.activate(record("bravo"), false);
    // Points the selection at the pet about to go, so that its move back to the current pet can be
    // seen.
    application.librarySelectedPetID = "alpha";

    application.deletePet(record("alpha"));

    EXPECT_EQ(leftovers(), std::vector<std::string>{"bravo"});
    EXPECT_EQ(application.activePetID, "bravo");
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    EXPECT_EQ(savedPetID(), "bravo");
    EXPECT_EQ(shownPet(), library.pets() / "bravo");
}

// Once alpha is gone, broken comes before charlie both by id and by name, but it has no picture
// and cannot be activated. The choice must therefore pass over it and fall on charlie.
TEST_F(LibraryActionsTest, DeletingTheCurrentPetActivatesTheFirstActivatableOne) {
    library.addPet("alpha", "Alpha");
    library.addDegradedPet("broken", "Bravo", false);
    library.addPet("charlie", "Charlie");
    application.activate(record("alpha"), false);

    application.deletePet(record("alpha"));

    EXPECT_EQ(leftovers(), (std::vector<std::string>{"broken", "charlie"}));
    EXPECT_EQ(application.activePetID, "charlie");
    EXPECT_EQ(application.librarySelectedPetID, "charlie");
    EXPECT_EQ(savedPetID(), "charlie");
    EXPECT_EQ(shownPet(), library.pets() / "charlie");
}

// With no pet left, the ids must be empty and the saved id removed, not left naming a deleted pet.
// The library window opens, so the user still has something to work with.
TEST_F(LibraryActionsTest, DeletingTheOnlyPetClosesThePetWindow) {
    library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), false);
    QPointer<PetWindow> shown = application.window.get();

    application.deletePet(record("alpha"));

    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(application.window);
    EXPECT_FALSE(application.activePetID);
    EXPECT_FALSE(application.librarySelectedPetID);
    EXPECT_FALSE(savedPetID());
    EXPECT_TRUE(libraryWindowIsShown());
    // The application lets go of the window at once, but the object itself may only disappear
    // while events are processed.
    ASSERT_TRUE(processEventsUntil([&] { return shown.isNull(); }));
}

// Nothing was activated beforehand, so the deletion must not activate anything either. It only
// moves the selection, and for that a pet that cannot be activated is good enough.
TEST_F(LibraryActionsTest, DeletingWithoutACurrentPetSelectsTheFirstPetEvenAnInactiveOne) {
    library.addDegradedPet("broken", "Aardvark", false);
    library.addPet("bravo", "Bravo");

    application.deletePet(record("bravo"));

    EXPECT_EQ(leftovers(), std::vector<std::string>{"broken"});
    EXPECT_EQ(application.librarySelectedPetID, "broken");
    EXPECT_FALSE(application.activePetID);
    EXPECT_FALSE(application.window);
}

TEST_F(LibraryActionsTest, DeletingAPetNamedWithATrailingSeparatorRemovesItsFolder) {
    library.addPet("alpha", "Alpha");
    PetRecord alpha = record("alpha");
    // Appending an empty path adds a separator: pets/alpha becomes pets/alpha/, whose filename()
    // is empty. Code that takes the folder's name from there would get an empty string.
    alpha.baseURL /= "";

    application.deletePet(alpha);

    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(alerts->requests.size(), 1u);
}

TEST_F(LibraryActionsTest, DeletingAPetThatIsAlreadyGoneSettlesAsADeletion) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    application.activate(record("alpha"), false);
    // Read before the folder is removed, since the listing would no longer contain the pet
    // afterwards.
    const PetRecord alpha = record("alpha");
    fs::remove_all(alpha.baseURL);

    application.deletePet(alpha);

    // A second request would be the error message; a missing folder is treated as the result the
    // user wanted, and the next pet takes over.
    EXPECT_EQ(alerts->requests.size(), 1u); // the question only
    EXPECT_EQ(application.activePetID, "bravo");
}

TEST_F(LibraryActionsTest, FailedRemovalShowsTheReasonAndChangesNothing) {
    // Directories of sysfs cannot be renamed, not even by root.
    const fs::path immovable = "/sys/kernel/mm";
    if (!fs::is_directory(immovable)) {
        GTEST_SKIP() << "no sysfs";
    }
    library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), false);
    PetRecord pet = record("alpha");
    // Only the folder is replaced, so the id is still that of the current pet and a deletion
    // wrongly taken as done would show in the checks below.
    pet.baseURL = immovable;
    // No pet has this id. It serves as a marker that would change if the failed deletion touched
    // the selection.
    application.librarySelectedPetID = "bravo";

    application.deletePet(pet);

    // The question comes first and is confirmed by default; the error follows it.
    ASSERT_EQ(alerts->requests.size(), 2u);
    const AlertRequest& error = alerts->requests.back();
    EXPECT_EQ(error.messageText, "无法删除宠物");
    // The reason depends on the system, so the test asks only that there is one.
    EXPECT_FALSE(error.informativeText.empty());
    EXPECT_EQ(error.buttons, std::vector<std::string>{"好"});
    EXPECT_TRUE(fs::is_directory(immovable));
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    EXPECT_EQ(savedPetID(), "alpha");
    EXPECT_TRUE(application.window);
}

TEST_F(LibraryActionsTest, ImportedPetIsMadeCurrentAndSelected) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    application.activate(record("alpha"), false);

    application.presentImportedPet(record("bravo"));

    EXPECT_EQ(application.activePetID, "bravo");
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    EXPECT_EQ(savedPetID(), "bravo");
    EXPECT_EQ(shownPet(), library.pets() / "bravo");
}

// While a custom-action job runs, the import must not replace the pet. It is deferred behind that
// job and presented once the job is over.
TEST_F(LibraryActionsTest, ImportedPetWaitsForTheRunningCustomActionJob) {
    library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), false);
    library.addPet("bravo", "Bravo");
    const PetRecord bravo = record("bravo");
    std::promise<void> release = holdCustomActionQueue();

    application.presentImportedPet(bravo);
    // Gives a presentation that was posted too early the chance to show itself before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(application.activePetID, "alpha");

    // Cleared before the queue is released; in the other order the deferred presentation could run
    // while the flag still reports a job.
    application.isVideoProcessing = false;
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return application.activePetID == "bravo"; }));
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    EXPECT_EQ(shownPet(), library.pets() / "bravo");
}

TEST_F(LibraryActionsTest, ImportedPetDeletedMeanwhileIsNotPresented) {
    library.addPet("alpha", "Alpha");
    application.activate(record("alpha"), false);
    library.addPet("bravo", "Bravo");
    const PetRecord bravo = record("bravo");
    std::promise<void> release = holdCustomActionQueue();
    std::promise<void> ran;

    application.presentImportedPet(bravo);
    // Removed only after the request was accepted, so the pet's existence has to be checked again
    // when the deferred presentation runs.
    fs::remove_all(bravo.baseURL);
    application.isVideoProcessing = false;
    release.set_value();
    // The queue's next job runs after the deferred one has posted back.
    application.videoProcessingQueue.async([&ran] { ran.set_value(); });
    // Blocking the main thread is fine here, because the jobs run on the queue's own thread. The
    // wait also keeps `ran` alive until the job that refers to it has used it.
    ran.get_future().wait();
    // Something that must not happen cannot be waited for. The deferred call is already posted by
    // now, so a bounded number of rounds, each up to 10 ms, gives it ample chance to run.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(shownPet(), library.pets() / "alpha");
}

} // namespace
} // namespace velvo
