/*
 * Runs AppDelegate on a data folder of its own and checks what a library scan returns, stores and
 * clears, and how a staged pet replaces an installed one. Work that belongs to petLinkQueue is
 * posted there and its result comes back through a promise, while the test thread plays the main
 * thread. Clearing the picture cache after a queue scan therefore waits until the test processes
 * events.
 */
#include "app/app_delegate.h"

#include "library/library_index.h"
#include "library/pet_adoption.h"
#include "platform/dispatch.h"
#include "support/pet_spec.h"

#include <QCoreApplication>
#include <cstdlib>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using velvo::testing::writePet;

// The application object on the test run's private data folder.
class AppDelegateLibraryTest : public ::testing::Test {
protected:
    AppDelegateLibraryTest() {
        // XDG_DATA_HOME must be set for the run, since the result of getenv goes straight into a
        // path. The folder is emptied first so that pets from an aborted run are not counted.
        dataFolder = fs::path(std::getenv("XDG_DATA_HOME")) / "Velvo";
        fs::remove_all(dataFolder);
        pets = dataFolder / "pets";
        fs::create_directories(pets);
    }
    ~AppDelegateLibraryTest() override { fs::remove_all(dataFolder); }

    fs::path dataFolder;
    fs::path pets;
};

TEST_F(AppDelegateLibraryTest, ScansThePetsDirectoryAndKeepsTheIndexBesideIt) {
    EXPECT_EQ(AppDelegate().petsDirectoryURL(), pets);
    writePet(pets / "mochi", {.name = "Mochi"});
    // A pet whose manifest is gone, with a journal that cannot be recovered and its picture.
    const fs::path broken = pets / "broken";
    // The journal folder is empty, so it has no transaction.json and recovery has to fail. The pet
    // is still listed, as degraded and with a warning, instead of vanishing.
    fs::create_directories(broken / ".custom-transaction-6F1C2D34-6C0B-4C55-9D6E-8B1A4C7E2F10");
    velvo::testing::writePng(broken / "pet.png", 4, 4);

    AppDelegate app;
    // A planted picture: the count of 0 after the scan shows that the cache was emptied.
    app.petPreviewImageCache.insert("old", new QImage(1, 1, QImage::Format_ARGB32));
    const auto first = app.availablePets(false);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].baseURL, pets / "mochi");
    const PetRecord& degraded = first[1];
    EXPECT_EQ(degraded.name, "需要修复的桌宠");
    EXPECT_TRUE(degraded.isDegraded);
    EXPECT_TRUE(degraded.canActivate);
    ASSERT_TRUE(degraded.libraryWarning);
    EXPECT_TRUE(degraded.libraryWarning->starts_with(
        "⚠️ 1 "
        "个自定义动作事务损坏，部分素材暂不可用。宠物与事务数据均已保留。原因："));
    EXPECT_EQ(app.petLibraryIndexURL(), dataFolder / "library-index-v1.json");
    EXPECT_TRUE(fs::exists(dataFolder / "library-index-v1.json"));
    ASSERT_TRUE(app.petLibraryCache);
    EXPECT_EQ(app.petLibraryCache->entriesByID.size(), 2u);
    EXPECT_EQ(app.petPreviewImageCache.count(), 0);

    // From the account queue: the picture cache is emptied on the main thread, not there.
    writePet(pets / "kiwi", {.name = "Kiwi"});
    app.petPreviewImageCache.insert("old", new QImage(1, 1, QImage::Format_ARGB32));
    std::promise<std::vector<PetRecord>> fromQueue;
    // The task uses locals by reference. Waiting on the future below keeps them alive until it has
    // delivered its value.
    app.petLinkQueue.async([&] { fromQueue.set_value(app.availablePets(true)); });
    const auto second = fromQueue.get_future().get();
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(app.petPreviewImageCache.count(), 1);
    // Until events run, the planted picture is still there, which shows that the queue thread left
    // the cache alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.petPreviewImageCache.count(), 0);

    // A new process reads the index instead of validating: the verdicts come back as they were.
    AppDelegate relaunched;
    EXPECT_EQ(relaunched.availablePets(true), app.availablePets(true));
}

TEST_F(AppDelegateLibraryTest, AdoptsAStagedPetInPlaceOfTheOneItUpdates) {
    // Folder names differ, but both pets carry characterID "cat-1", and that marks the staged one
    // as an update. The result keeps the id "mochi" and takes the new name.
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    AppDelegate app;
    const fs::path staged =
        writePet(pets / ".link-0a1b", {.name = "New Mochi", .characterID = "cat-1"});
    std::promise<PetRecord> adopted;
    app.petLinkQueue.async([&] {
        try {
            adopted.set_value(app.adoptStagedPetDirectory(staged, std::nullopt));
        } catch (...) {
            // Hands a failure over to the test thread, where get() throws it again.
            adopted.set_exception(std::current_exception());
        }
    });
    const PetRecord record = adopted.get_future().get();
    EXPECT_EQ(record.id, "mochi");
    EXPECT_EQ(record.name, "New Mochi");
    EXPECT_FALSE(fs::exists(staged));
    // The update mark must be cleared once adoption ends, or the pet would stay marked as
    // updating.
    EXPECT_FALSE(app.petMutationGate.isPetLinkUpdating("mochi"));
    const auto pets = app.availablePets(false);
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_EQ(pets[0].name, "New Mochi");
}

} // namespace
} // namespace velvo
