#include "app/app_delegate.h"

#include "library/library_index.h"
#include "library/pet_adoption.h"
#include "library_scan/pet_fixtures.h"
#include "platform/dispatch.h"

#include <QCoreApplication>
#include <cstdlib>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using velvo::fixtures::writePet;

// The application object on the test run's private data folder.
class AppDelegateLibraryTest : public ::testing::Test {
protected:
    AppDelegateLibraryTest() {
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
    writePet(pets / "tofu", {.name = "tofu"});
    fs::create_directories(pets / "broken");

    AppDelegate app;
    std::vector<std::string> recovered;
    app.customTransactionRecovery = [&](const fs::path& directory) {
        recovered.push_back(directory.filename().string());
        return directory.filename() == "broken" ? std::vector<std::string>{"damaged"}
                                                : std::vector<std::string>{};
    };
    app.customTransactionWarningText = [](const std::vector<std::string>&, bool) {
        return std::string("warning");
    };
    app.petPreviewImageCache.insert("old", new QImage(1, 1, QImage::Format_ARGB32));

    const auto first = app.availablePets(false);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].baseURL, pets / "mochi");
    EXPECT_THAT(recovered, ElementsAre("broken", "mochi", "tofu"));
    EXPECT_EQ(app.petLibraryIndexURL(), dataFolder / "library-index-v1.json");
    EXPECT_TRUE(fs::exists(dataFolder / "library-index-v1.json"));
    ASSERT_TRUE(app.petLibraryCache);
    EXPECT_EQ(app.petLibraryCache->entriesByID.size(), 3u);
    EXPECT_EQ(app.petPreviewImageCache.count(), 0);

    // From the account queue: the picture cache is emptied on the main thread, not there.
    recovered.clear();
    writePet(pets / "kiwi", {.name = "Kiwi"});
    app.petPreviewImageCache.insert("old", new QImage(1, 1, QImage::Format_ARGB32));
    std::promise<std::vector<PetRecord>> fromQueue;
    app.petLinkQueue.async([&] { fromQueue.set_value(app.availablePets(true)); });
    const auto second = fromQueue.get_future().get();
    EXPECT_EQ(second.size(), 3u);
    EXPECT_THAT(recovered, ElementsAre("kiwi"));
    EXPECT_EQ(app.petPreviewImageCache.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(app.petPreviewImageCache.count(), 0);
    recovered.clear();

    // A new process reads the index instead of validating.
    AppDelegate relaunched;
    relaunched.customTransactionRecovery = app.customTransactionRecovery;
    EXPECT_EQ(relaunched.availablePets(true), second);
    EXPECT_TRUE(recovered.empty());
}

TEST_F(AppDelegateLibraryTest, AdoptsAStagedPetInPlaceOfTheOneItUpdates) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    AppDelegate app;
    const fs::path staged =
        writePet(pets / ".link-0a1b", {.name = "New Mochi", .characterID = "cat-1"});
    std::promise<PetRecord> adopted;
    app.petLinkQueue.async([&] {
        try {
            adopted.set_value(app.adoptStagedPetDirectory(staged, std::nullopt));
        } catch (...) {
            adopted.set_exception(std::current_exception());
        }
    });
    const PetRecord record = adopted.get_future().get();
    EXPECT_EQ(record.id, "mochi");
    EXPECT_EQ(record.name, "New Mochi");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(app.petMutationGate.isPetLinkUpdating("mochi"));
    const auto pets = app.availablePets(false);
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_EQ(pets[0].name, "New Mochi");
}

} // namespace
} // namespace velvo
