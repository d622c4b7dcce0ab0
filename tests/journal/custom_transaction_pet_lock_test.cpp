// The per-pet lock must guard the folder the pet's name gives when it is taken: an update swaps a
// new folder in under the same name while a swap of another process waits for the lock.
#include "custom_actions/custom_asset_transaction_lock.h"
#include "journal/journal_fixture.h"
#include "support/scratch_directory.h"
#include "support/wait.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velvo::testing::ScratchDirectory;
using velvo::testing::waitFor;

// Whether /proc/locks shows someone waiting for the flock on this inode.
bool someoneWaitsForLockOn(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    std::string inode = ":" + std::to_string(status.st_ino) + " ";
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CustomTransactionPetLockTest, AWaiterEndsUpHoldingTheFolderSwappedInUnderTheName) {
    ScratchDirectory scratch;
    const fs::path pet = scratch / "mochi";
    fs::create_directory(pet);
    const fs::path oldFolder = scratch / "mochi-old";

    auto update = CustomTransactionPetLock::acquire(pet);
    std::atomic<bool> waiterHasLock = false;
    std::optional<CustomTransactionPetLock> waiterLock;
    std::thread waiter([&] {
        waiterLock.emplace(CustomTransactionPetLock::acquire(pet));
        waiterHasLock = true;
    });
    ASSERT_TRUE(waitFor(30s, [&] { return someoneWaitsForLockOn(pet); }));

    // The update puts the new version in place and lets go of the old folder.
    fs::rename(pet, oldFolder);
    fs::create_directory(pet);
    { auto released = std::move(update); }
    waiter.join();
    ASSERT_TRUE(waiterHasLock);

    CustomTransactionPetLock::Attempt attempt{};
    EXPECT_FALSE(CustomTransactionPetLock::tryAcquire(pet, attempt).has_value());
    EXPECT_EQ(attempt, CustomTransactionPetLock::Attempt::busy);
    EXPECT_TRUE(CustomTransactionPetLock::tryAcquire(oldFolder, attempt).has_value());
    EXPECT_EQ(attempt, CustomTransactionPetLock::Attempt::acquired);
}

TEST(CustomTransactionPetLockTest, AWaiterWhoseFolderWentAwayIsToldSo) {
    ScratchDirectory scratch;
    const fs::path pet = scratch / "mochi";
    fs::create_directory(pet);

    auto holder = CustomTransactionPetLock::acquire(pet);
    std::atomic<bool> refused = false;
    std::thread waiter([&] {
        try {
            CustomTransactionPetLock::acquire(pet);
        } catch (const std::system_error&) {
            refused = true;
        }
    });
    ASSERT_TRUE(waitFor(30s, [&] { return someoneWaitsForLockOn(pet); }));
    fs::rename(pet, scratch / "deleted-mochi");
    { auto released = std::move(holder); }
    waiter.join();
    EXPECT_TRUE(refused);
}

TEST(CustomTransactionPetLockTest, ASwapThatWaitedNeverLandsInTheFolderSwappedOut) {
    testing::PetFixture pet("mochi");
    const testing::SwapScenario scenario{.name = "replace"};
    const std::string newManifest = testing::buildSwapPet(pet, scenario);
    const fs::path oldFolder = pet.outside() / "mochi-old";

    auto update = CustomTransactionPetLock::acquire(pet.directory());
    CustomAssetTransactionState state;
    std::atomic<bool> swapFailed = false;
    std::thread swap([&] {
        try {
            testing::runSwap(state, pet, scenario, newManifest);
        } catch (const std::exception&) {
            swapFailed = true;
        }
    });
    ASSERT_TRUE(waitFor(30s, [&] { return someoneWaitsForLockOn(pet.directory()); }));

    // The new version takes the name; the folder the swap staged in goes away with the old one.
    testing::copyTree(pet.directory(), pet.outside() / "mochi-new");
    fs::remove_all(pet.outside() / "mochi-new" / testing::workFolder);
    fs::rename(pet.directory(), oldFolder);
    fs::rename(pet.outside() / "mochi-new", pet.directory());
    const auto installed = testing::snapshotTree(pet.directory());
    const auto replaced = testing::snapshotTree(oldFolder);
    { auto released = std::move(update); }
    swap.join();

    // Done in the old folder, the change would be reported and then lost with it.
    EXPECT_TRUE(swapFailed);
    EXPECT_EQ(testing::snapshotTree(pet.directory()), installed);
    EXPECT_EQ(testing::snapshotTree(oldFolder), replaced);
}

} // namespace
} // namespace velvo
