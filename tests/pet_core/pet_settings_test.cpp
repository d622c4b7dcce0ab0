/*
 * Checks how PetSettings turns whatever a UserDefaults store holds into usable values: entries
 * that are absent, of the wrong type or not finite give the defaults, the display scale snaps to a
 * preset, and the other numbers are clamped. Many tests write raw values through the store and
 * read them through settings sharing that store, so the reading rules are tested apart from the
 * setters. Others go through the setters, and the last two block the store's folder with a regular
 * file to follow a value held in memory while it cannot be written.
 */
#include "pet/pet_constants.h"
#include "pet/pet_settings.h"
#include "support/test_files.h"

#include "platform/files.h"
#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velvo {
namespace {

// The order of the members matters: the store needs the folder's path and the settings need the
// store. They are destroyed in reverse, so the folder goes last. GoogleTest builds a new fixture
// for each test, so no stored value passes from one to another.
class PetSettingsTest : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder_{"velvo-settings-"};
    platform::UserDefaults defaults_{folder_.path() / "defaults.json"};
    PetSettings settings_{defaults_};
};

// A scene pet scale of 0.55 alone cannot tell a default from a user's choice, which is why
// isScenePetScaleSaved() is asked separately.
TEST_F(PetSettingsTest, NothingStoredGivesTheDefaults) {
    EXPECT_DOUBLE_EQ(settings_.displayScale(), 0.85);
    EXPECT_DOUBLE_EQ(settings_.scenePetScale(), 0.55);
    EXPECT_EQ(settings_.scenePetOffset(), (platform::Point{0.5, 0.06}));
    EXPECT_DOUBLE_EQ(settings_.sceneOpacity(), 1.0);
    EXPECT_FALSE(settings_.isScenePetScaleSaved());
    EXPECT_FALSE(settings_.activeSceneID());
}

// The results are the presets 0.7, 0.85, 1.0 and 1.2. The rows on either side of a midpoint fix
// the rounding: 0.77 is 0.07 from 0.7 but 0.08 from 0.85, and 1.09 is 0.09 from 1.0 but 0.11 from
// 1.2. Finite values outside the range take the nearest end, while infinity counts as absent and
// gives 0.85, not 1.2.
TEST(NormalizedPetDisplayScale, SnapsToTheNearestPreset) {
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 0.85},
        {1.5, 1.2},
        {0.8, 0.85},
        {0.3, 0.7},
        {0.77, 0.7},
        {0.78, 0.85},
        {1.09, 1.0},
        {1.11, 1.2},
        {-4.0, 0.7},
        {0.7, 0.7},
        {1.2, 1.2},
        {std::numeric_limits<double>::quiet_NaN(), 0.85},
        {std::numeric_limits<double>::infinity(), 0.85},
        {-std::numeric_limits<double>::infinity(), 0.85},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_DOUBLE_EQ(normalizedPetDisplayScale(stored), expected)
            << (stored ? std::to_string(*stored) : "absent");
    }
}

// The display scale snaps to a preset; the others are clamped. These rows show an opacity floor of
// 0.15, a scene pet scale between 0.15 and 1.3, and offsets held within 0 to 1 on each axis.
TEST_F(PetSettingsTest, StoredNumbersAreSnappedOrClamped) {
    defaults_.setNumber(std::string(petDisplayScaleDefaultsKey), 1.5);
    defaults_.setNumber(std::string(sceneOpacityDefaultsKey), 0.05);
    defaults_.setNumber(std::string(scenePetScaleDefaultsKey), 2);
    defaults_.setNumber(std::string(scenePetOffsetXDefaultsKey), -1);
    defaults_.setNumber(std::string(scenePetOffsetYDefaultsKey), 5);
    EXPECT_DOUBLE_EQ(settings_.displayScale(), 1.2);
    EXPECT_DOUBLE_EQ(settings_.sceneOpacity(), 0.15);
    EXPECT_DOUBLE_EQ(settings_.scenePetScale(), 1.3);
    EXPECT_EQ(settings_.scenePetOffset(), (platform::Point{0, 1}));

    // Values inside their range come back unchanged, so 0.6 and 0.25 are not snapped to anything.
    defaults_.setNumber(std::string(sceneOpacityDefaultsKey), 0.6);
    defaults_.setNumber(std::string(scenePetScaleDefaultsKey), 0.01);
    defaults_.setNumber(std::string(scenePetOffsetXDefaultsKey), 0.25);
    // Each axis falls back by itself: with y removed, its default 0.06 returns while x keeps the
    // stored 0.25.
    defaults_.remove(std::string(scenePetOffsetYDefaultsKey));
    EXPECT_DOUBLE_EQ(settings_.sceneOpacity(), 0.6);
    EXPECT_DOUBLE_EQ(settings_.scenePetScale(), 0.15);
    EXPECT_EQ(settings_.scenePetOffset(), (platform::Point{0.25, 0.06}));
}

TEST_F(PetSettingsTest, ValuesOfAnotherTypeGiveTheDefaults) {
    // The wrong values carry a plausible number on purpose. A lenient conversion would give a
    // display scale of 1.2, or 1.0 for true, instead of 0.85.
    const nlohmann::json wrongValues[] = {"1.2", true, nlohmann::json::array({1.2}),
                                          nlohmann::json::object({{"value", 1.2}}), nullptr};
    for (const auto& value : wrongValues) {
        SCOPED_TRACE(value.dump());
        for (auto key :
             {petDisplayScaleDefaultsKey, scenePetScaleDefaultsKey, scenePetOffsetXDefaultsKey,
              scenePetOffsetYDefaultsKey, sceneOpacityDefaultsKey}) {
            defaults_.setValue(std::string(key), value);
        }
        EXPECT_DOUBLE_EQ(settings_.displayScale(), 0.85);
        EXPECT_DOUBLE_EQ(settings_.scenePetScale(), 0.55);
        EXPECT_EQ(settings_.scenePetOffset(), (platform::Point{0.5, 0.06}));
        EXPECT_DOUBLE_EQ(settings_.sceneOpacity(), 1.0);
        // Any stored value at all marks the scene pet scale as chosen by the user.
        EXPECT_TRUE(settings_.isScenePetScaleSaved());
    }
}

// Both ways in are covered: through setNumber, and through a file written by hand.
TEST_F(PetSettingsTest, NonFiniteNumbersCountAsAbsent) {
    // JSON has no infinity or NaN: what is written becomes null, and a hand-edited overflow
    // leaves a file that reads as empty. Either way the defaults come back.
    const double nonFinite[] = {std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
    for (double value : nonFinite) {
        for (auto key :
             {petDisplayScaleDefaultsKey, scenePetScaleDefaultsKey, scenePetOffsetXDefaultsKey,
              scenePetOffsetYDefaultsKey, sceneOpacityDefaultsKey}) {
            try {
                defaults_.setNumber(std::string(key), value);
            } catch (const std::exception&) {
                // Refusing to store it is as good as storing nothing.
            }
        }
        // Whether the scene pet scale counts as saved is left unchecked here, since a stored null
        // and a refused write would differ on it.
        EXPECT_DOUBLE_EQ(settings_.displayScale(), 0.85);
        EXPECT_DOUBLE_EQ(settings_.scenePetScale(), 0.55);
        EXPECT_EQ(settings_.scenePetOffset(), (platform::Point{0.5, 0.06}));
        EXPECT_DOUBLE_EQ(settings_.sceneOpacity(), 1.0);
    }

    const auto file = folder_.path() / "edited.json";
    // The valid opacity of 0.5 shows that the whole file is given up, not just the overflowing
    // entry: the opacity read below is 1.0.
    testing::writeBytes(file, R"({"Velvo.displayScale": 1e999, "Velvo.sceneOpacity": 0.5})");
    platform::UserDefaults edited(file);
    EXPECT_DOUBLE_EQ(PetSettings(edited).displayScale(), 0.85);
    EXPECT_DOUBLE_EQ(PetSettings(edited).sceneOpacity(), 1.0);
}

TEST_F(PetSettingsTest, ActiveSceneIsStoredText) {
    defaults_.setText(std::string(activeSceneIDDefaultsKey), "beach");
    EXPECT_EQ(settings_.activeSceneID(), "beach");
    // A number is not turned into the text "3"; it reads as no active scene.
    defaults_.setNumber(std::string(activeSceneIDDefaultsKey), 3);
    EXPECT_FALSE(settings_.activeSceneID());
}

TEST_F(PetSettingsTest, ReadsTheStoreEachTime) {
    // A second store on the same file stands for a writer the settings know nothing of. The
    // settings must see both changes, so no value read earlier may be held on to. Both numbers are
    // presets, so snapping leaves them as they are.
    platform::UserDefaults other(defaults_.file());
    other.setNumber(std::string(petDisplayScaleDefaultsKey), 1.0);
    EXPECT_DOUBLE_EQ(settings_.displayScale(), 1.0);
    other.setNumber(std::string(petDisplayScaleDefaultsKey), 0.7);
    EXPECT_DOUBLE_EQ(settings_.displayScale(), 0.7);
}

TEST_F(PetSettingsTest, BehaviorSwitchesAndTheCurrentPetRoundTrip) {
    EXPECT_FALSE(settings_.isQuietMode());
    EXPECT_TRUE(settings_.isSmartBehaviorEnabled());
    EXPECT_FALSE(settings_.activePetID());
    settings_.setQuietMode(true);
    settings_.setSmartBehaviorEnabled(false);
    settings_.setActivePetID("mochi");
    settings_.setActiveSceneID("beach");
    // Settings built anew over the same store show that the setters reached the store and did not
    // merely change settings_.
    PetSettings reread(defaults_);
    EXPECT_TRUE(reread.isQuietMode());
    EXPECT_FALSE(reread.isSmartBehaviorEnabled());
    EXPECT_EQ(reread.activePetID(), "mochi");
    EXPECT_EQ(reread.activeSceneID(), "beach");
    // Setting nullopt takes the key out of the store, rather than leaving a null or an empty text
    // under it.
    settings_.setActivePetID(std::nullopt);
    settings_.setActiveSceneID(std::nullopt);
    EXPECT_FALSE(defaults_.contains(std::string(activePetIDDefaultsKey)));
    EXPECT_FALSE(defaults_.contains(std::string(activeSceneIDDefaultsKey)));
}

// A config folder that cannot be created (a regular file stands where it should be; root
// ignores permissions, so a read-only folder would prove nothing when the tests run as root).
TEST_F(PetSettingsTest, AWriteThatFailsIsLoggedOnceAndKeptInMemory) {
    const auto blocker = folder_.path() / "Velvo";
    testing::writeBytes(blocker, "not a folder");
    platform::UserDefaults unwritable(blocker / "defaults.json");
    PetSettings settings(unwritable);
    platform::LogCapture log;

    // Two failed writes of one key, with one log line expected for it below: the repeat is silent,
    // yet the later value, 1.0, is the one read back.
    settings.setDisplayScale(1.2);
    settings.setDisplayScale(1.0);
    // One call writes four keys, the offset being stored as separate x and y, and each key gets
    // its own log line.
    settings.setScenePetPlacement({.scale = 0.9, .offset = {0.25, 0.5}, .opacity = 0.4});
    settings.setActiveSceneID("beach");
    settings.setQuietMode(true);
    settings.setSmartBehaviorEnabled(false);
    settings.setActivePetID("mochi");

    EXPECT_DOUBLE_EQ(settings.displayScale(), 1.0);
    EXPECT_DOUBLE_EQ(settings.scenePetScale(), 0.9);
    EXPECT_TRUE(settings.isScenePetScaleSaved());
    EXPECT_EQ(settings.scenePetOffset(), (platform::Point{0.25, 0.5}));
    EXPECT_DOUBLE_EQ(settings.sceneOpacity(), 0.4);
    EXPECT_EQ(settings.activeSceneID(), "beach");
    EXPECT_TRUE(settings.isQuietMode());
    EXPECT_FALSE(settings.isSmartBehaviorEnabled());
    EXPECT_EQ(settings.activePetID(), "mochi");
    // Clearing must also replace the "beach" kept in memory, and its failure adds no second line
    // for the key.
    settings.setActiveSceneID(std::nullopt);
    EXPECT_FALSE(settings.activeSceneID());

    const auto lines = log.systemLines();
    const auto linesNaming = [&](std::string_view key) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The space after the key stops a key from matching a longer one that begins with the
            // same text.
            return line.find(std::string(key) + " ") != std::string::npos;
        });
    };
    for (auto key :
         {petDisplayScaleDefaultsKey, scenePetScaleDefaultsKey, scenePetOffsetXDefaultsKey,
          scenePetOffsetYDefaultsKey, sceneOpacityDefaultsKey, activeSceneIDDefaultsKey,
          quietModeDefaultsKey, smartBehaviorDefaultsKey, activePetIDDefaultsKey}) {
        EXPECT_EQ(linesNaming(key), 1) << key;
    }
    // The failed writes must leave the file in the way as it was, not replace it with a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

TEST_F(PetSettingsTest, AWriteThatSucceedsAgainReplacesTheValueKeptInMemory) {
    const auto config = folder_.path() / "config";
    // A regular file where the folder belongs makes the first write fail. Removing it below lets
    // the second one create the folder.
    testing::writeBytes(config, "not a folder");
    platform::UserDefaults store(config / "defaults.json");
    PetSettings settings(store);
    settings.setDisplayScale(1.2);
    std::filesystem::remove(config);
    settings.setDisplayScale(0.7);
    EXPECT_DOUBLE_EQ(PetSettings(store).displayScale(), 0.7);
    // Another store on the same file writes 1.0. Reading 1.0 through the first settings, not 1.2
    // or 0.7, shows that nothing kept in memory hides the file any longer.
    platform::UserDefaults(store.file()).setNumber(std::string(petDisplayScaleDefaultsKey), 1.0);
    EXPECT_DOUBLE_EQ(settings.displayScale(), 1.0);
}

} // namespace
} // namespace velvo
