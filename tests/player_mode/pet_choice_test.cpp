/*
 * Checks the choice of the pet to start with as a plain function, on records built in memory,
 * without a library scan or a window. Each case gives a library in its order and a saved id; the
 * saved pet wins if it can be activated, otherwise the first one that can, otherwise none.
 */
#include "app/player_mode_pet_choice.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

// Uses the id as the name too, since the cases differ only in ids, order and canActivate.
PetRecord pet(const std::string& id, bool canActivate) {
    PetRecord record;
    record.id = id;
    record.baseURL = "/pets/" + id;
    record.name = id;
    record.canActivate = canActivate;
    return record;
}

// In "SavedPetCannotBeActivated", saved b is inactive and so is a, which leaves c, ahead of d.
struct ChoiceCase {
    const char* label;
    std::vector<PetRecord> pets;
    std::optional<std::string> savedID;
    std::optional<std::string> chosenID;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.label;
}

class PetChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PetChoiceTest, ChoosesTheSavedPetOrTheFirstActivatableOne) {
    const ChoiceCase& c = GetParam();
    const auto chosen = choosePlayerModePet(c.pets, c.savedID);
    // Both must agree on having a pet, which makes dereferencing chosenID below valid.
    ASSERT_EQ(chosen.has_value(), c.chosenID.has_value());
    if (chosen) {
        EXPECT_EQ(chosen->id, *c.chosenID);
        EXPECT_TRUE(chosen->canActivate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PetChoiceTest,
    ::testing::Values(
        ChoiceCase{"SavedPetPresentAndActivatable",
                   {pet("a", true), pet("b", true), pet("c", true)},
                   "b",
                   "b"},
        ChoiceCase{"SavedPetGone", {pet("a", true), pet("b", true)}, "gone", "a"},
        ChoiceCase{"SavedPetCannotBeActivated",
                   {pet("a", false), pet("b", false), pet("c", true), pet("d", true)},
                   "b",
                   "c"},
        ChoiceCase{"NothingSaved", {pet("a", false), pet("b", true)}, std::nullopt, "b"},
        ChoiceCase{"EmptySavedIDNamesNoPet", {pet("a", true)}, "", "a"},
        ChoiceCase{
            "OnlyPetsThatCannotBeActivated", {pet("a", false), pet("b", false)}, "a", std::nullopt},
        ChoiceCase{"EmptyLibrary", {}, "a", std::nullopt},
        // The library's order decides, not the ids.
        ChoiceCase{"FirstInTheLibrarysOrder", {pet("z", true), pet("a", true)}, "gone", "z"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace velvo
