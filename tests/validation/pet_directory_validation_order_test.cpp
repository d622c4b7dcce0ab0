// Which failure a pet with several bad images ends with. The images are measured on several
// threads; the outcome must still be the one a pass in checking order meets first: pet.png,
// then the actions in the manifest map's order, each action's frames in list order.
#include "library/pet_directory_validation.h"

#include "library/pet_pack_import_error.h"
#include "support/pet_fixture.h"
#include "support/row_names.h"
#include "support/test_files.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::PetFixture;
using json = nlohmann::json;

constexpr int framesPerAction = 300;

enum class Flaw {
    undecodable, // the header reads, the pixels do not
    garbage,     // not an image at all
    missing,     // no file
    outside,     // the path climbs out of the pet
};

struct BadImage {
    std::string action; // "pet.png" for the picture
    int frame = 0;
    Flaw flaw = Flaw::undecodable;
};

struct Expected {
    PetPackImportError::Case kind = PetPackImportError::Case::unsafeContents;
    std::string payload;
};

struct Row {
    std::string label;
    std::vector<BadImage> bad;
    // A full-size frame listed under many spellings that takes the total past the budget at
    // this frame of idle; none when negative.
    int budgetPassedAt = -1;
    std::optional<Expected> full;   // no value: passes
    std::optional<Expected> strict; // no value: passes
};

std::string framePath(const std::string& action, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "sprites/%s/%03d.png", action.c_str(), frame);
    return name;
}

Expected invalid(const std::string& path) {
    return {.kind = PetPackImportError::Case::invalidFrame, .payload = path};
}
const Expected unsafe{.kind = PetPackImportError::Case::unsafeContents, .payload = ""};
const Expected overBudget{.kind = PetPackImportError::Case::resourceLimitsExceeded, .payload = ""};

// Idle and walk with `framesPerAction` distinct small frames each, a good pet.png, and the
// row's flaws written over them.
void build(const PetFixture& pet, const Row& row) {
    pet.writePNG("pet.png", 8, 8);
    std::map<std::string, json> actions;
    for (const std::string action : {"idle", "walk"}) {
        json frames = json::array();
        for (int frame = 0; frame < framesPerAction; ++frame) {
            pet.writePNG(framePath(action, frame), 8, 8, QColor(frame % 256, 90, 40));
            frames.push_back(framePath(action, frame));
        }
        actions[action] = frames;
    }
    if (row.budgetPassedAt >= 0) {
        // 190 spellings of a 1024 × 1024 frame and an 860 × 896 one make exactly the budget
        // with nothing else; with the picture and the small frames before them it is passed
        // at the last spelling.
        pet.writePNG("big.png", 1024, 1024);
        pet.writePNG("rest.png", 860, 896);
        std::vector<json> idle = actions["idle"];
        std::vector<json> spellings{"rest.png"};
        std::string spelling = "big.png";
        for (int index = 0; index < 190; ++index) {
            spellings.push_back(spelling);
            spelling = "./" + spelling;
        }
        idle.insert(idle.begin() + row.budgetPassedAt - static_cast<int>(spellings.size()) + 1,
                    spellings.begin(), spellings.end());
        actions["idle"] = idle;
    }
    for (const BadImage& bad : row.bad) {
        const std::string path =
            bad.action == "pet.png" ? "pet.png" : framePath(bad.action, bad.frame);
        switch (bad.flaw) {
        case Flaw::undecodable:
            pet.writeFile(path, testing::undecodablePng());
            break;
        case Flaw::garbage:
            pet.writeFile(path, "not an image");
            break;
        case Flaw::missing:
            std::filesystem::remove(pet / path);
            break;
        case Flaw::outside:
            actions[bad.action][static_cast<std::size_t>(bad.frame)] = "../" + path;
            break;
        }
    }
    pet.writeManifest(PetFixture::manifestWith(actions));
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.label;
}

class SeveralBadImages : public ::testing::TestWithParam<Row> {};

void expectOutcome(const std::filesystem::path& directory, PetDirectoryValidationMode mode,
                   const std::optional<Expected>& expected, const std::string& label) {
    try {
        validatePetDirectory(directory, mode);
        EXPECT_FALSE(expected) << label << ": passed, expected " << caseName(expected->kind) << " "
                               << expected->payload;
    } catch (const PetPackImportError& error) {
        ASSERT_TRUE(expected) << label << ": " << caseName(error.kind()) << " " << error.payload();
        EXPECT_EQ(caseName(error.kind()), std::string(caseName(expected->kind))) << label;
        EXPECT_EQ(error.payload(), expected->payload) << label;
        // The message the user reads is the one of that case and payload.
        const PetPackImportError same = [&] {
            switch (expected->kind) {
            case PetPackImportError::Case::invalidFrame:
                return PetPackImportError::invalidFrame(expected->payload);
            case PetPackImportError::Case::resourceLimitsExceeded:
                return PetPackImportError::resourceLimitsExceeded();
            default:
                return PetPackImportError::unsafeContents();
            }
        }();
        EXPECT_EQ(error.errorDescription(), same.errorDescription()) << label;
    }
}

TEST_P(SeveralBadImages, EndWithTheFirstFailureInCheckingOrder) {
    const Row& row = GetParam();
    PetFixture pet;
    build(pet, row);
    // Threads finish in a different order from run to run; the outcome may not.
    const int runs = row.budgetPassedAt >= 0 ? 2 : 8;
    for (int run = 0; run < runs; ++run) {
        expectOutcome(pet.directory(), PetDirectoryValidationMode::full, row.full,
                      "full, run " + std::to_string(run));
        expectOutcome(pet.directory(), PetDirectoryValidationMode::strict, row.strict,
                      "strict, run " + std::to_string(run));
    }
}

const std::vector<Row> rows = {
    {.label = "undecodable frames in both actions",
     .bad = {{"idle", 250, Flaw::undecodable},
             {"walk", 20, Flaw::undecodable},
             {"idle", 150, Flaw::undecodable}},
     .full = std::nullopt,
     .strict = invalid(framePath("idle", 150))},
    {.label = "undecodable frame before a garbage one",
     .bad = {{"idle", 40, Flaw::garbage}, {"idle", 10, Flaw::undecodable}},
     .full = invalid(framePath("idle", 40)),
     .strict = invalid(framePath("idle", 10))},
    {.label = "garbage frame before an undecodable one",
     .bad = {{"idle", 10, Flaw::garbage}, {"idle", 40, Flaw::undecodable}},
     .full = invalid(framePath("idle", 10)),
     .strict = invalid(framePath("idle", 10))},
    {.label = "undecodable frame before a path outside",
     .bad = {{"walk", 5, Flaw::outside}, {"idle", 100, Flaw::undecodable}},
     .full = unsafe,
     .strict = invalid(framePath("idle", 100))},
    {.label = "path outside before an undecodable frame",
     .bad = {{"idle", 5, Flaw::outside}, {"idle", 200, Flaw::undecodable}},
     .full = unsafe,
     .strict = unsafe},
    {.label = "undecodable frame before a missing one",
     .bad = {{"walk", 3, Flaw::missing}, {"idle", 299, Flaw::undecodable}},
     .full = invalid(framePath("walk", 3)),
     .strict = invalid(framePath("idle", 299))},
    {.label = "undecodable picture before bad frames",
     .bad = {{"pet.png", 0, Flaw::undecodable},
             {"idle", 0, Flaw::garbage},
             {"idle", 1, Flaw::undecodable}},
     .full = invalid(framePath("idle", 0)),
     .strict = invalid("pet.png")},
    {.label = "budget passed before undecodable frames",
     .bad = {{"idle", 260, Flaw::undecodable}, {"walk", 0, Flaw::undecodable}},
     .budgetPassedAt = 250,
     .full = overBudget,
     .strict = overBudget},
    {.label = "undecodable frame before the budget is passed",
     .bad = {{"idle", 30, Flaw::undecodable}, {"walk", 0, Flaw::garbage}},
     .budgetPassedAt = 250,
     .full = overBudget,
     .strict = invalid(framePath("idle", 30))},
};

INSTANTIATE_TEST_SUITE_P(Rows, SeveralBadImages, ::testing::ValuesIn(rows),
                         testing::RowNamedBy<&Row::label>());

} // namespace
} // namespace velvo
