// The detail pane's commands on the real library: show cycles a pet through its states, hide
// takes it away for a (shortened) hour, and remove asks, settles the current pet, and refuses a
// pet that another job holds, leaving everything as it was.
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Calls the commands directly on the application and reads the results back from its widgets, the
// saved id and the pet folders.
class ManagedPetCommandsTest : public testing::PlayerModeTest {
protected:
    // Null until a pet has been shown, because the pet window does not exist before then.
    PetView* shownView() const {
        return application.window ? application.window->contentView() : nullptr;
    }
    // Gives an empty string while the library window has no state label, so a comparison fails
    // instead of dereferencing null.
    std::string stateLine() const {
        return application.libraryPetStateLabel
                   ? application.libraryPetStateLabel->text().toStdString()
                   : "";
    }
    // The id is set before the window is shown, so that the detail pane is rendered for this pet.
    void select(const std::string& id) {
        application.librarySelectedPetID = id;
        application.showPetLibrary();
    }
};

// The same command is called three times and acts on the state it finds: it activates the resting
// pet, puts the active one away, then brings it back.
TEST_F(ManagedPetCommandsTest, ShowCyclesRestingActivePutAwayActive) {
    const fs::path alpha = library.addPet("alpha", "Alpha");
    application.showPetLibrary();
    EXPECT_EQ(stateLine(), "○  当前在宠物库休息");

    application.showManagedPet();
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(savedPetID(), "alpha");
    // Ends the test if the pet is not shown, before application.window is dereferenced below.
    ASSERT_EQ(shownPet(), alpha);
    EXPECT_TRUE(application.window->isVisible());
    EXPECT_EQ(stateLine(), "●  正在桌面陪伴你");
    EXPECT_EQ(application.libraryShowButton->text().toStdString(), "收回桌宠");

    // Kept to prove that putting away and calling back reuse this view rather than build a new
    // one.
    PetView* view = shownView();
    application.showManagedPet();
    EXPECT_EQ(shownView(), view);
    EXPECT_TRUE(view->isPetHidden());
    // Put away without an automatic return.
    EXPECT_FALSE(view->hiddenRestoreTimer);
    EXPECT_FALSE(application.window->isVisible());
    EXPECT_EQ(stateLine(), "●  已收回，Velvo仍在运行");
    EXPECT_EQ(application.libraryShowButton->text().toStdString(), "显示 / 唤回桌宠");

    application.showManagedPet();
    EXPECT_EQ(shownView(), view);
    EXPECT_FALSE(view->isPetHidden());
    EXPECT_TRUE(application.window->isVisible());
    EXPECT_EQ(stateLine(), "●  正在桌面陪伴你");
}

// Two separate reasons for doing nothing: the first pet cannot be activated, while the second
// could be but a video job is running.
TEST_F(ManagedPetCommandsTest, ShowOfAPetThatCannotBeActivatedAndCommandsDuringAVideoJobDoNothing) {
    library.addDegradedPet("broken", "Broken", false);
    application.showPetLibrary();
    application.showManagedPet();
    EXPECT_FALSE(application.window);

    library.addPet("alpha", "Alpha");
    select("alpha");
    application.isVideoProcessing = true;
    application.showManagedPet();
    application.deleteSelectedManagedPet();
    EXPECT_FALSE(application.window);
    // The removal stopped before its question, so the user was not even asked.
    EXPECT_TRUE(alerts->requests.empty());
    EXPECT_TRUE(fs::exists(library.pets() / "alpha"));
    application.isVideoProcessing = false;
}

TEST_F(ManagedPetCommandsTest, HideForAnHourComesBackByItselfAndOnlyHidesTheCurrentPet) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    // Short enough for the automatic return to happen while the test waits.
    application.managedPetHideDuration = 0.3;
    select("bravo");
    // Not the current pet: nothing.
    application.hideManagedPet();
    EXPECT_FALSE(application.window);

    application.showManagedPet();
    PetView* view = shownView();
    ASSERT_TRUE(view);
    application.hideManagedPet();
    EXPECT_TRUE(view->isPetHidden());
    // Unlike putting away through the show command, hiding for an hour sets a timer for the
    // return.
    ASSERT_TRUE(view->hiddenRestoreTimer);
    EXPECT_EQ(stateLine(), "●  已收回，Velvo仍在运行");
    // No tray runs offscreen: the hint points at the floating paw.
    EXPECT_EQ(application.libraryStatusLabel->text().toStdString(),
              "桌宠仍在运行，可从屏幕右下角的爪印唤回");
    EXPECT_FALSE(application.libraryHideButton->isEnabled());

    // The return depends on a timer, which fires only while events are processed.
    ASSERT_TRUE(processEventsUntil([&] { return !view->isPetHidden(); }));
    EXPECT_EQ(stateLine(), "●  正在桌面陪伴你");
    EXPECT_TRUE(application.libraryHideButton->isEnabled());
}

TEST_F(ManagedPetCommandsTest, RemoveAsksThenRemovesAndTheNextPetBecomesCurrent) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    select("alpha");
    application.showManagedPet();
    ASSERT_EQ(application.activePetID, "alpha");

    // Answers are indexes into the buttons, here "删除" and "取消", so 1 cancels. Only one answer is
    // queued; the second removal below goes ahead without one.
    alerts->answers = {1};
    application.deleteSelectedManagedPet();
    ASSERT_EQ(alerts->requests.size(), 1u);
    EXPECT_EQ(alerts->requests[0].messageText, "删除“Alpha”？");
    EXPECT_EQ(alerts->requests[0].informativeText, "这会从“我的宠物”中移除它。");
    EXPECT_EQ(alerts->requests[0].buttons, (std::vector<std::string>{"删除", "取消"}));
    EXPECT_TRUE(fs::exists(library.pets() / "alpha"));
    EXPECT_EQ(application.activePetID, "alpha");

    application.deleteSelectedManagedPet();
    EXPECT_FALSE(fs::exists(library.pets() / "alpha"));
    // With alpha gone, bravo is the only pet left and takes over as current, saved, selected and
    // shown pet.
    EXPECT_EQ(application.activePetID, "bravo");
    EXPECT_EQ(savedPetID(), "bravo");
    EXPECT_EQ(application.librarySelectedPetID, "bravo");
    EXPECT_EQ(shownPet(), library.pets() / "bravo");
    // The visible window was rendered again on the successor.
    EXPECT_TRUE(testing::showsText(application.welcomeWindow->contentView(), "我的桌宠  ·  1"));
    EXPECT_EQ(stateLine(), "●  正在桌面陪伴你");
}

TEST_F(ManagedPetCommandsTest, RemoveIsRefusedWhileAnotherJobHoldsThePetAndNothingChanges) {
    library.addPet("alpha", "Alpha");
    library.addPet("bravo", "Bravo");
    select("alpha");
    application.showManagedPet();
    {
        // An account update of the pet is under way.
        PetMutationGate::Claim update = application.petMutationGate.claimPetLinkUpdate("alpha");
        // The claim must have succeeded, or the removal below would be refused by nothing. It is
        // held until the block ends.
        ASSERT_TRUE(update);
        application.deleteSelectedManagedPet();
    }
    // The first request is the usual question and the second is the refusal, so the claim is
    // noticed only after the user has confirmed.
    ASSERT_EQ(alerts->requests.size(), 2u);
    EXPECT_EQ(alerts->requests[1].messageText, "无法删除宠物");
    EXPECT_EQ(alerts->requests[1].informativeText,
              "“Alpha”正在从账号更新或处理自定义动作，请稍后再删除。");
    // Looks inside the folder, since a removal that stopped halfway could leave the folder without
    // its manifest.
    EXPECT_TRUE(fs::exists(library.pets() / "alpha" / "manifest.json"));
    EXPECT_EQ(application.activePetID, "alpha");
    EXPECT_EQ(savedPetID(), "alpha");
    EXPECT_EQ(application.librarySelectedPetID, "alpha");
    EXPECT_EQ(shownPet(), library.pets() / "alpha");
    // A custom-action job on it is refused the same way; once free, it can go.
    {
        PetMutationGate::Claim job = application.petMutationGate.claimCustomTransaction("alpha");
        application.deleteSelectedManagedPet();
        EXPECT_TRUE(fs::exists(library.pets() / "alpha"));
    }
    // Both claims ended with their blocks, so the same command now removes the pet.
    application.deleteSelectedManagedPet();
    EXPECT_FALSE(fs::exists(library.pets() / "alpha"));
}

} // namespace
} // namespace velvo
