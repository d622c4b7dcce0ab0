/*
 * Drives one swap and the recovery pass after it through AppDelegate rather than the free
 * functions, so its own customTransactions state is what both calls work on. The remaining checks
 * call its static helpers.
 */
#include "app/app_delegate.h"
#include "journal/journal_fixture.h"
#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace velvo::testing;

TEST(AppDelegateJournal, SwapsAndRecoversThroughItsOwnState) {
    AppDelegate appDelegate;
    // No custom-videos folder exists beforehand, so the swap has to create it for the new video.
    SwapScenario scenario{"replacement", false, true, false};
    PetFixture pet;
    std::string newManifest = buildSwapPet(pet, scenario);
    appDelegate.swapActionAssets(pet / "sprites/wave", pet / (workFolder + "/frames"),
                                 pet / "custom-videos/wave", pet / (workFolder + "/video"),
                                 pet / "manifest.json", newManifest);
    EXPECT_EQ(readBytes(pet / "manifest.json"), newManifest);
    EXPECT_EQ(readBytes(pet / "custom-videos/wave/source.mp4"), "new video");
    EXPECT_TRUE(appDelegate.customTransactions.activeTransactionPaths.empty());
    EXPECT_TRUE(appDelegate.recoverInterruptedCustomTransactions(pet.directory()).empty());
    EXPECT_NO_THROW(
        AppDelegate::validatePetDirectory(pet.directory(), PetDirectoryValidationMode::strict));
    // An empty list with the flag set still counts as one damaged transaction.
    EXPECT_EQ(AppDelegate::customTransactionWarning({}, true),
              "⚠️ 1 "
              "个自定义动作事务损坏，部分素材暂不可用。宠物与事务数据均已保留。原因未知");
    EXPECT_TRUE(AppDelegate::isInternalCustomTransactionPath(
        std::string(AppDelegate::rescuedCustomBackupPrefix) + "x"));
    EXPECT_EQ(AppDelegate::safeAssetURL("a/../b.png", "/p"), std::filesystem::path("/p/b.png"));
}

} // namespace
} // namespace velvo
