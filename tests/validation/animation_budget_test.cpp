/*
 * Checks validateUpdatedAnimationBudget against a small pet on disk, covering which frame paths it
 * accepts and the limits on path count and total pixels. Each test builds its own Fixture, adds
 * the pictures or links it needs, and passes an animations object to check(), which turns a thrown
 * PetPackImportError into a value. The tests then compare the error's kind and, where it matters,
 * its payload. An empty result means the animations were accepted.
 */
#include "library/animation_budget.h"

#include "library/pet_pack_import_error.h"
#include "support/pet_fixture.h"
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::PetFixture;
using json = nlohmann::json;
using C = PetPackImportError::Case;

struct Fixture {
    PetFixture pet;
    PetRecord record;
    std::filesystem::path staged;

    // Frame 0001.png is written only to the staging folder, so "sprites/wave/0001.png" passes only
    // if that prefix is read from staging.
    Fixture() {
        pet.writePNG("sprites/idle/0.png", 8, 8);
        pet.writePNG(".custom-work-A/frames/0001.png", 8, 8);
        record.baseURL = pet.directory();
        staged = pet / ".custom-work-A/frames";
    }

    // Only PetPackImportError is caught; another exception type escapes and fails the test.
    std::optional<PetPackImportError> check(const json& animations) const {
        try {
            validateUpdatedAnimationBudget(animations, record, "sprites/wave", staged);
            return std::nullopt;
        } catch (const PetPackImportError& error) {
            return error;
        }
    }
};

// Braces at the call matter: entry({"x"}) makes frames an array of one string, while entry("x")
// makes it a plain string, which the malformed cases rely on.
json entry(json frames) {
    return {{"fps", 8}, {"loop", true}, {"frames", std::move(frames)}};
}

TEST(AnimationBudget, StagedAndInstalledPathsAndTheirLimits) {
    struct Case {
        std::string name;
        json animations;
        // No value means the animations must be accepted, and the payload is then not compared.
        std::optional<C> error;
        std::string payload;
    };
    const std::string missing = "animations 里有条目缺少 frames 帧列表";
    // The path limit counts repeats and adds up over actions: 4000 + 96 = 4096 passes, 4097 does
    // not. Those 4097 mentions name one 8x8 file, so pixels are not what refuses them.
    const std::vector<Case> cases{
        {"staged frame read from staging",
         {{"wave", entry({"sprites/wave/0001.png"})}},
         std::nullopt,
         ""},
        {"installed frame", {{"idle", entry({"sprites/idle/0.png"})}}, std::nullopt, ""},
        {"staged subfolder",
         {{"wave", entry({"sprites/wave/sub/0001.png"})}},
         C::unsafeContents,
         ""},
        {"staged empty remainder", {{"wave", entry({"sprites/wave/"})}}, C::unsafeContents, ""},
        {"staged backslash", {{"wave", entry({"sprites/wave/a\\b.png"})}}, C::unsafeContents, ""},
        {"climbs out", {{"idle", entry({"../x.png"})}}, C::unsafeContents, ""},
        {"absolute", {{"idle", entry({"/etc/x.png"})}}, C::unsafeContents, ""},
        {"empty path", {{"idle", entry({""})}}, C::unsafeContents, ""},
        {"missing frame",
         {{"idle", entry({"sprites/idle/9.png"})}},
         C::invalidFrame,
         "sprites/idle/9.png"},
        {"frames is a string",
         {{"idle", entry("sprites/idle/0.png")}},
         C::invalidManifest,
         missing},
        {"frames holds a number", {{"idle", entry({1})}}, C::invalidManifest, missing},
        {"entry not an object", {{"idle", 3}}, C::invalidManifest, missing},
        {"entry without frames", {{"idle", {{"fps", 8}}}}, C::invalidManifest, missing},
        {"4096 paths of one file",
         {{"idle", entry(std::vector<std::string>(4000, "sprites/idle/0.png"))},
          {"walk", entry(std::vector<std::string>(96, "sprites/idle/0.png"))}},
         std::nullopt,
         ""},
        {"4097 paths of one file",
         {{"idle", entry(std::vector<std::string>(4097, "sprites/idle/0.png"))}},
         C::resourceLimitsExceeded,
         ""},
    };
    Fixture fixture;
    for (const auto& c : cases) {
        auto error = fixture.check(c.animations);
        if (!c.error) {
            EXPECT_FALSE(error) << c.name << ": " << (error ? error->what() : "");
            continue;
        }
        // Must be an ASSERT, because the lines below dereference the error. A failure here also
        // skips the remaining cases.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(caseName(error->kind()), std::string(caseName(*c.error))) << c.name;
        EXPECT_EQ(error->payload(), c.payload) << c.name;
    }
}

TEST(AnimationBudget, ThirtyThreeActionsAreNotLimitedHere) {
    Fixture fixture;
    json animations = json::object();
    for (int index = 0; index < 40; ++index) {
        animations["a" + std::to_string(index)] = entry({"sprites/idle/0.png"});
    }
    EXPECT_FALSE(fixture.check(animations));
}

TEST(AnimationBudget, PixelsCountPetPictureAndDistinctPaths) {
    Fixture fixture;
    fixture.pet.writePNG("big.png", 1024, 1024);
    fixture.pet.writePNG("rest.png", 860, 896);
    json frames = json::array({"rest.png"});
    // Each "./" prefix gives a new spelling of the same file, and each spelling is counted: 190 x
    // 1,048,576 + 860 x 896 = 200,000,000 pixels, which still passes.
    std::string spelling = "big.png";
    for (int index = 0; index < 190; ++index) {
        frames.push_back(spelling);
        frames.push_back(spelling); // a repeat is not measured again
        spelling = "./" + spelling;
    }
    EXPECT_FALSE(fixture.check({{"idle", entry(frames)}}));
    // One more pixel, 200,000,001 in all, tips the unchanged frames over the limit.
    fixture.pet.writePNG("pet.png", 1, 1);
    auto error = fixture.check({{"idle", entry(frames)}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), C::resourceLimitsExceeded);
}

// Both links lead to a valid frame, so the link alone causes the refusal. A linked file is
// reported as a bad frame by name, a linked folder on the way as unsafe contents.
TEST(AnimationBudget, LinksAreRefused) {
    Fixture fixture;
    fixture.pet.symlink("linked.png", fixture.pet / "sprites/idle/0.png");
    fixture.pet.symlink("linkdir", fixture.pet / "sprites");
    auto error = fixture.check({{"idle", entry({"linked.png"})}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), C::invalidFrame);
    EXPECT_EQ(error->payload(), "linked.png");
    error = fixture.check({{"idle", entry({"linkdir/idle/0.png"})}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), C::unsafeContents);
}

// The only listed frame is good, so the error must come from pet.png, which is checked although no
// action mentions it.
TEST(AnimationBudget, BrokenPetPictureIsNamed) {
    Fixture fixture;
    fixture.pet.writeFile("pet.png", "junk");
    auto error = fixture.check({{"idle", entry({"sprites/idle/0.png"})}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), C::invalidFrame);
    EXPECT_EQ(error->payload(), "pet.png");
}

} // namespace
} // namespace velvo
