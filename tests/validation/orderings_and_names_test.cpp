#include "library/library_orderings.h"
#include "library/pet_match_rules.h"
#include "library/pet_names.h"
#include "library/safe_action_id.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>

namespace velvo {
namespace {

PetRecord pet(std::string id, std::string name, std::optional<std::string> characterID = {}) {
    PetRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    record.characterID = std::move(characterID);
    return record;
}

TEST(PlainOrder, ComparesScalarsAfterCanonicalComposition) {
    EXPECT_TRUE(plainOrderLess("A", "a"));
    EXPECT_TRUE(plainOrderLess("Z", "a"));
    EXPECT_TRUE(plainOrderLess("a", "ab"));
    EXPECT_FALSE(plainOrderLess("b", "b"));
    // "é" composed and decomposed are the same text.
    EXPECT_EQ(plainOrderCompare("caf\u00e9", "cafe\u0301"), 0);
    // Scalar order, not UTF-16 order: U+FF5E sorts before U+1F600 (a surrogate pair in UTF-16).
    EXPECT_TRUE(plainOrderLess("\uff5e", "\U0001F600"));
    // Decomposed e + acute sorts by its composed scalar U+00E9, after "f".
    EXPECT_TRUE(plainOrderLess("f", "e\u0301"));
}

TEST(LibraryOrders, ScanOrderPutsCapitalsFirst) {
    std::vector<std::filesystem::path> entries{"/pets/b", "/pets/A", "/pets/a/"};
    std::stable_sort(entries.begin(), entries.end(), scanOrderLess);
    EXPECT_EQ(entries, (std::vector<std::filesystem::path>{"/pets/A", "/pets/a/", "/pets/b"}));
}

TEST(LibraryOrders, PetListIsLocalizedAndCaseInsensitive) {
    std::vector<PetRecord> pets{pet("1", "b"), pet("2", "A"), pet("3", "a"), pet("4", "Ärger"),
                                pet("5", "c")};
    std::stable_sort(pets.begin(), pets.end(), petListOrderLess);
    std::vector<std::string> ids;
    for (const auto& record : pets) {
        ids.push_back(record.id);
    }
    // A and a compare equal and keep their scan order; Ä sorts with A, before b.
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "4", "1", "5"}));
    EXPECT_EQ(localizedCaseInsensitiveCompare("MOCHI", "mochi"), 0);
}

// Names that collate equal, differ only in case or accents, mix scripts, compose differently
// or are not UTF-8, each several times so that the sort's stability shows.
std::vector<std::string> awkwardNames() {
    const std::vector<std::string> base{
        "b",       "A",      "a",          "Ärger",      "arger", "c",        "MOCHI",
        "mochi",   "Mochi ", "caf\u00e9",  "cafe\u0301", "Cafe",  "团子",     "团",
        "\u3000x", "10",     "9",          "_z",         "Z",     "\xff\xfe", "\xc3",
        "ß",       "ss",     "\U0001F600", "\uff5e",     "émile", "Emile",    "ÉMILE",
        "pet-10",  "pet-9",  "Pet-1",      "",           "Ä",     "a\u0308"};
    std::vector<std::string> names;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t index = 0; index < base.size(); ++index) {
            names.push_back(base[(index * 7 + static_cast<std::size_t>(round) * 5) % base.size()]);
        }
    }
    return names;
}

TEST(LibraryOrders, KeyedSortsGiveTheComparisonsOrder) {
    const std::vector<std::string> names = awkwardNames();
    std::vector<PetRecord> compared;
    for (std::size_t index = 0; index < names.size(); ++index) {
        compared.push_back(pet(std::to_string(index), names[index]));
    }
    std::vector<PetRecord> keyed = compared;
    std::stable_sort(compared.begin(), compared.end(), petListOrderLess);
    stableSortInPetListOrder(keyed);
    ASSERT_EQ(keyed.size(), compared.size());
    for (std::size_t index = 0; index < keyed.size(); ++index) {
        EXPECT_EQ(keyed[index].id, compared[index].id) << "position " << index;
    }

    for (const std::string& a : names) {
        // The key is the composed text, also where no conversion is made.
        EXPECT_EQ(plainOrderKey(a), QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
                                        .normalized(QString::NormalizationForm_C)
                                        .toStdString())
            << a;
        for (const std::string& b : names) {
            const int byKeys = plainOrderKey(a).compare(plainOrderKey(b));
            EXPECT_EQ(byKeys < 0 ? -1 : (byKeys > 0 ? 1 : 0), plainOrderCompare(a, b))
                << a << " / " << b;
        }
    }
}

TEST(NameRules, TrimWhiteSpaceAndLineBreaks) {
    struct Case {
        std::optional<std::string> input;
        std::string usable;
        std::optional<std::string> characterID;
    };
    const std::vector<Case> cases{
        {std::nullopt, "未命名宠物", std::nullopt},
        {"", "未命名宠物", std::nullopt},
        {"  \n\t ", "未命名宠物", std::nullopt},
        {"\u3000\u00a0\u2028", "未命名宠物", std::nullopt},
        {"  Mochi  ", "Mochi", "Mochi"},
        {"\nMo chi\r\n", "Mo chi", "Mo chi"},
        {"\u3000团子\u3000", "团子", "团子"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usablePetName(c.input, unnamedPetFallbackName), c.usable);
        EXPECT_EQ(normalizedCharacterID(c.input), c.characterID);
    }
    // The fallback is given back as passed, untrimmed.
    EXPECT_EQ(usablePetName(" ", " 桌宠 "), " 桌宠 ");
    EXPECT_EQ(usablePetName(std::nullopt, unnamedAccountPetFallbackName), "未命名桌宠");
    EXPECT_EQ(usablePetName(std::nullopt, degradedPetFallbackName), "需要修复的桌宠");
}

TEST(AdoptionRules, CandidatesAndLegacyNames) {
    PetRecord same = pet("X", "mochi");
    PetRecord blankCharacter = pet("Y", "MOCHI", "  ");
    PetRecord withCharacter = pet("Z", "mochi", "cat-1");
    EXPECT_FALSE(isAdoptionCandidate(same, "X"));
    EXPECT_TRUE(isAdoptionCandidate(same, "x"));
    EXPECT_TRUE(matchesLegacyName(blankCharacter, "mochi"));
    EXPECT_FALSE(matchesLegacyName(blankCharacter, "mochi2"));
    EXPECT_FALSE(matchesLegacyName(withCharacter, "mochi"));
}

TEST(ActionIDRule, LettersMarksNumbersUnderscoreAndHyphen) {
    struct Case {
        std::string id;
        bool safe;
    };
    const std::vector<Case> cases{
        {"wave", true},
        {"custom-1_B", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"挥手_2", true},
        {"e\u0301clair", true}, // a combining mark
        {"\u0661\u0662", true}, // Arabic-Indic digits
        {"", false},
        {"wa ve", false},
        {"a/b", false},
        {"a.b", false},
        {"..", false},
        {"a\\b", false},
        {"a\tb", false},
        {"\U0001F600", false},            // an emoji is a symbol
        {std::string("\xff\xfe"), false}, // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeActionID(c.id), c.safe) << c.id;
    }
    // The length counts user-perceived characters: 64 letters with a combining mark each pass.
    std::string marked;
    for (int index = 0; index < 64; ++index) {
        marked += "e\u0301";
    }
    EXPECT_TRUE(isSafeActionID(marked));
    EXPECT_FALSE(isSafeActionID(marked + "e"));
}

} // namespace
} // namespace velvo
