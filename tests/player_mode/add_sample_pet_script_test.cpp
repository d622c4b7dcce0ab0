// scripts/add-sample-pet.sh, which the run command uses: a library without a pet gets the
// sample pet; a library with one is left alone.
#include "player_mode/library_fixture.h"
#include "support/child_process_handle.h"

#include "platform/files.h"

#include <chrono>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

class AddSamplePetScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
    }

    // Runs the script with a home of its own; `dataHome` as XDG_DATA_HOME (empty: unset).
    std::optional<int> run(const std::string& dataHome) {
        testing::ChildProcessHandle script(
            {(fs::path(VELVO_SOURCE_DIR) / "scripts/add-sample-pet.sh").string(),
             {testing::samplePetDirectory().string()},
             {{"HOME", home.path().string()}, {"XDG_DATA_HOME", dataHome}},
             home.path() / "script.log",
             {}});
        return script.waitForExit(std::chrono::seconds(60));
    }
    fs::path pets() const { return home.path() / ".local/share/Velvo/pets"; }
    std::vector<std::string> petFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(pets())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::PrivateTemporaryDirectory home{"velvo-script-home-"};
};

TEST_F(AddSamplePetScriptTest, AnEmptyLibraryGetsTheSamplePetOnce) {
    // A relative XDG_DATA_HOME does not count, as for Velvo itself.
    EXPECT_EQ(run("relative/data"), 0);
    ASSERT_EQ(petFolders(), std::vector<std::string>{"mochi"});
    EXPECT_TRUE(fs::exists(pets() / "mochi/manifest.json"));
    EXPECT_TRUE(fs::exists(pets() / "mochi/pet.png"));
    // Nothing half-copied stays beside the library.
    for (const auto& entry : fs::directory_iterator(pets().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".sample-pet-", 0), std::string::npos);
    }
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(petFolders(), std::vector<std::string>{"mochi"});
}

TEST_F(AddSamplePetScriptTest, ALibraryWithAPetIsLeftAlone) {
    fs::create_directories(pets() / "own");
    platform::writeFileAtomically(pets() / "own/manifest.json", "{}");
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(petFolders(), std::vector<std::string>{"own"});
}

TEST_F(AddSamplePetScriptTest, AFolderNamedLikeTheSampleIsNotReplaced) {
    // Not a pet (no manifest), but the user's: the copy goes beside it.
    fs::create_directories(pets() / "mochi");
    platform::writeFileAtomically(pets() / "mochi/notes.txt", "mine");
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(petFolders(), (std::vector<std::string>{"mochi", "mochi-2"}));
    EXPECT_TRUE(fs::exists(pets() / "mochi/notes.txt"));
    EXPECT_TRUE(fs::exists(pets() / "mochi-2/manifest.json"));
}

} // namespace
} // namespace velvo
