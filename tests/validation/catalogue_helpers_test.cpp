/*
 * Checks three library helpers against small pet folders and manifests built on the spot: the name
 * shown for a damaged pet, the order of its animation ids, and the warning for a schema version
 * that is not supported. The folder tests write files through the fixture and then call the helper
 * on that folder, so what is on disk is the whole input. The warning test works on a manifest in
 * memory and also reads the log, since a warning comes with one log line.
 */
#include "library/animation_ids.h"
#include "library/degraded_pet_name.h"
#include "library/unsupported_schema_warning.h"
#include "platform/log.h"
#include "support/pet_fixture.h"
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::PetFixture;

TEST(DegradedPetName, TriesManifestThenJournalCopiesThenPicture) {
    {
        PetFixture pet;
        // The broken manifest yields no name, so the journal's copy supplies one, with its blanks
        // trimmed.
        pet.writeFile("manifest.json", "{corrupt");
        pet.writeFile(".custom-transaction-A/manifest-before.json", R"({"name":"  Mochi "})");
        EXPECT_EQ(degradedPetName(pet.directory()), "Mochi");
    }
    {
        PetFixture pet;
        // A manifest that parses but has a blank name gives the fallback, not nullopt.
        pet.writeFile("manifest.json", R"({"name":"  "})");
        EXPECT_EQ(degradedPetName(pet.directory()), "需要修复的桌宠");
    }
    {
        PetFixture pet;
        pet.writePNG("pet.png", 4, 4);
        pet.writeFile(".custom-transaction-A/manifest-before.json", "[]");
        EXPECT_EQ(degradedPetName(pet.directory()), "需要修复的桌宠");
    }
    {
        PetFixture pet; // a linked journal, a linked manifest and a linked picture count not
        pet.writeFile("elsewhere/manifest-before.json", R"({"name":"Linked"})");
        pet.symlink(".custom-transaction-B", pet / "elsewhere");
        pet.symlink("manifest.json", pet / "elsewhere/manifest-before.json");
        pet.writePNG("real.png", 4, 4);
        pet.symlink("pet.png", pet / "real.png");
        EXPECT_EQ(degradedPetName(pet.directory()), std::nullopt);
    }
    {
        PetFixture pet;
        EXPECT_EQ(degradedPetName(pet.directory()), std::nullopt);
        EXPECT_EQ(degradedPetName(pet.outside() / "missing"), std::nullopt);
    }
}

TEST(AnimationIDs, KnownIdsInTableOrderThenCustomInPlainOrder) {
    PetFixture pet;
    pet.writeManifest(PetFixture::manifestWith(
        {{"walk", {"a"}}, {"idle", {"a"}}, {"zeta", {"a"}}, {"Alpha", {"a"}}, {"sleep", {"a"}}}));
    PetRecord record;
    record.baseURL = pet.directory();
    EXPECT_EQ(animationIDs(record),
              (std::vector<std::string>{"idle", "sleep", "walk", "Alpha", "zeta"}));
    pet.writeFile("manifest.json", R"({"name":"x"})");
    // No animations and unparsable JSON both give an empty list; neither throws.
    EXPECT_TRUE(animationIDs(record).empty());
    pet.writeFile("manifest.json", "nope");
    EXPECT_TRUE(animationIDs(record).empty());
}

TEST(UnsupportedSchemaWarning, OnlyForVersionsOtherThanMajorZero) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> warning;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {" \n", std::nullopt},
        {" desktop-pet/0.1 ", std::nullopt},
        {"desktop-pet/0.9\n", std::nullopt},
        {" desktop-pet/1.0 ", "⚠️ 宠物包格式版本 desktop-pet/1.0 "
                              "不受支持，可能显示不正常，请升级Velvo。"},
        {"desktop-pet/x", "⚠️ 宠物包格式版本 desktop-pet/x "
                          "不受支持，可能显示不正常，请升级Velvo。"},
    };
    for (const auto& c : cases) {
        PetManifest manifest;
        manifest.schemaVersion = c.version;
        // The capture has to exist before the call below, or the line would be missed.
        platform::LogCapture capture;
        EXPECT_EQ(unsupportedSchemaWarning(manifest, "/pets/mochi"), c.warning);
        if (c.warning) {
            EXPECT_EQ(capture.systemLines().size(), 1u);
            // The pet is named by the last part of the path, since the manifest here has no name.
            EXPECT_TRUE(capture.contains("Velvo: installed pet mochi declares unsupported "
                                         "schema_version desktop-pet/"));
        } else {
            EXPECT_TRUE(capture.systemLines().empty());
        }
    }
}

} // namespace
} // namespace velvo
