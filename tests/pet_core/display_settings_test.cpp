/*
 * Checks how saved display settings are turned into usable values. Each test writes to a
 * UserDefaults store backed by a JSON file in a temporary folder, then calls the saved… functions,
 * which read that store and replace what they can't use. Missing, non-numeric and non-finite
 * values give the default, while finite numbers out of range are pulled to the nearest allowed
 * value. The pet's display scale goes further and is snapped to one of a few presets.
 */
#include "pet/display_settings.h"
#include "pet/pet_constants.h"
#include "support/test_files.h"

#include "platform/files.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velvo {
namespace {

class DisplaySettingsTest : public ::testing::Test {
protected:
    // Declared before defaults_, which builds its path from it. Members are destroyed in reverse
    // order, so the store goes before its folder.
    platform::PrivateTemporaryDirectory folder_{"velvo-settings-"};
    platform::UserDefaults defaults_{folder_.path() / "defaults.json"};
};

TEST_F(DisplaySettingsTest, NothingStoredGivesTheDefaults) {
    EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 0.85);
    EXPECT_DOUBLE_EQ(savedScenePetScale(defaults_), 0.55);
    EXPECT_EQ(savedScenePetOffset(defaults_), (platform::Point{0.5, 0.06}));
    EXPECT_DOUBLE_EQ(savedSceneOpacity(defaults_), 1.0);
    // The getter returns 0.55 whether or not that was stored, so this separate query is what tells
    // a default from a choice.
    EXPECT_FALSE(isScenePetScaleSaved(defaults_));
    EXPECT_FALSE(savedActiveSceneID(defaults_));
}

TEST(NormalizedPetDisplayScale, SnapsToTheNearestPreset) {
    // The results are 0.7, 0.85, 1.0 and 1.2, and the pairs sit on both sides of a midpoint.
    // Between 0.7 and 0.85 it is 0.775, so 0.77 goes down and 0.78 goes up; between 1.0 and 1.2 it
    // is 1.1, so 1.09 and 1.11 part. Infinity is not treated as a very large number: it gives the
    // default 0.85, not the top preset.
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

TEST_F(DisplaySettingsTest, StoredNumbersAreSnappedOrClamped) {
    // Each number lies outside what its reader returns: 1.5 snaps to the preset 1.2, opacity 0.05
    // rises to 0.15, scene scale 2 drops to 1.3, and the offsets -1 and 5 end at 0 and 1.
    defaults_.setNumber(std::string(petDisplayScaleDefaultsKey), 1.5);
    defaults_.setNumber(std::string(sceneOpacityDefaultsKey), 0.05);
    defaults_.setNumber(std::string(scenePetScaleDefaultsKey), 2);
    defaults_.setNumber(std::string(scenePetOffsetXDefaultsKey), -1);
    defaults_.setNumber(std::string(scenePetOffsetYDefaultsKey), 5);
    EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 1.2);
    EXPECT_DOUBLE_EQ(savedSceneOpacity(defaults_), 0.15);
    EXPECT_DOUBLE_EQ(savedScenePetScale(defaults_), 1.3);
    EXPECT_EQ(savedScenePetOffset(defaults_), (platform::Point{0, 1}));

    // An opacity within range comes back as stored, and the scene scale shows its lower bound,
    // 0.15.
    defaults_.setNumber(std::string(sceneOpacityDefaultsKey), 0.6);
    defaults_.setNumber(std::string(scenePetScaleDefaultsKey), 0.01);
    defaults_.setNumber(std::string(scenePetOffsetXDefaultsKey), 0.25);
    // The two offsets fall back separately: without y the result keeps the stored x of 0.25 and
    // takes only y from the default, 0.06.
    defaults_.remove(std::string(scenePetOffsetYDefaultsKey));
    EXPECT_DOUBLE_EQ(savedSceneOpacity(defaults_), 0.6);
    EXPECT_DOUBLE_EQ(savedScenePetScale(defaults_), 0.15);
    EXPECT_EQ(savedScenePetOffset(defaults_), (platform::Point{0.25, 0.06}));
}

TEST_F(DisplaySettingsTest, ValuesOfAnotherTypeGiveTheDefaults) {
    // Nothing is converted: the text "1.2" is not parsed as a number and true does not count as 1.
    // A stored null behaves like the other wrong types.
    const nlohmann::json wrongValues[] = {"1.2", true, nlohmann::json::array({1.2}),
                                          nlohmann::json::object({{"value", 1.2}}), nullptr};
    for (const auto& value : wrongValues) {
        SCOPED_TRACE(value.dump());
        for (auto key :
             {petDisplayScaleDefaultsKey, scenePetScaleDefaultsKey, scenePetOffsetXDefaultsKey,
              scenePetOffsetYDefaultsKey, sceneOpacityDefaultsKey}) {
            // All five keys are overwritten in each round, so no value from the round before can
            // affect the results.
            defaults_.setValue(std::string(key), value);
        }
        EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 0.85);
        EXPECT_DOUBLE_EQ(savedScenePetScale(defaults_), 0.55);
        EXPECT_EQ(savedScenePetOffset(defaults_), (platform::Point{0.5, 0.06}));
        EXPECT_DOUBLE_EQ(savedSceneOpacity(defaults_), 1.0);
        // Any stored value at all marks the scene pet scale as chosen by the user.
        EXPECT_TRUE(isScenePetScaleSaved(defaults_));
    }
}

TEST_F(DisplaySettingsTest, NonFiniteNumbersCountAsAbsent) {
    // JSON has no infinity or NaN: what is written becomes null, and a hand-edited overflow
    // leaves a file that reads as empty. Either way the defaults come back.
    const double nonFinite[] = {std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
    for (double value : nonFinite) {
        for (auto key :
             {petDisplayScaleDefaultsKey, scenePetScaleDefaultsKey, scenePetOffsetXDefaultsKey,
              scenePetOffsetYDefaultsKey, sceneOpacityDefaultsKey}) {
            // Throwing and storing something unusable are both accepted here; what matters is the
            // values read afterwards.
            try {
                defaults_.setNumber(std::string(key), value);
            } catch (const std::exception&) {
                // Refusing to store it is as good as storing nothing.
            }
        }
        EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 0.85);
        EXPECT_DOUBLE_EQ(savedScenePetScale(defaults_), 0.55);
        EXPECT_EQ(savedScenePetOffset(defaults_), (platform::Point{0.5, 0.06}));
        EXPECT_DOUBLE_EQ(savedSceneOpacity(defaults_), 1.0);
    }

    const auto file = folder_.path() / "edited.json";
    testing::writeBytes(file, R"({"Velvo.displayScale": 1e999, "Velvo.sceneOpacity": 0.5})");
    platform::UserDefaults edited(file);
    EXPECT_DOUBLE_EQ(savedPetDisplayScale(edited), 0.85);
    // The 0.5 is a good value, yet it is lost with the rest of the file, because one number that
    // overflows makes the whole document unreadable.
    EXPECT_DOUBLE_EQ(savedSceneOpacity(edited), 1.0);
}

TEST_F(DisplaySettingsTest, ActiveSceneIsStoredText) {
    defaults_.setText(std::string(activeSceneIDDefaultsKey), "beach");
    EXPECT_EQ(savedActiveSceneID(defaults_), "beach");
    // A number under this key is not turned into the text "3"; it reads as no active scene.
    defaults_.setNumber(std::string(activeSceneIDDefaultsKey), 3);
    EXPECT_FALSE(savedActiveSceneID(defaults_));
}

TEST_F(DisplaySettingsTest, ReadsTheStoreEachTime) {
    // A second store object on the same file stands for another writer. defaults_ is not told
    // about the change, so its readers must not rely on values loaded earlier.
    platform::UserDefaults other(defaults_.file());
    other.setNumber(std::string(petDisplayScaleDefaultsKey), 1.0);
    EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 1.0);
    other.setNumber(std::string(petDisplayScaleDefaultsKey), 0.7);
    EXPECT_DOUBLE_EQ(savedPetDisplayScale(defaults_), 0.7);
}

} // namespace
} // namespace velvo
