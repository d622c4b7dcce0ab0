/*
 * Pins down how the stored library index is read, written and sorted. One valid JSON text serves
 * two tests: the first decodes it, encodes the result and decodes that again, the second spoils
 * one value at a time and expects the decoding to throw. Decoding is all or nothing, so a single
 * bad entry loses the index. The last test sorts entries built in memory.
 */
#include "library/persisted_library_records.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// The second test searches this text for exact fragments, so its spacing and number spelling must
// stay in step with that table.
const char* const validIndex = R"({
  "version": 1,
  "unknown": [1, 2],
  "entries": [
    {"stamp": {"id": "mochi", "directoryModifiedAt": 1.5, "manifestModifiedAt": -1,
               "manifestSize": 12.0, "extra": true},
     "name": "Mochi", "characterID": null, "libraryWarning": "⚠️ x",
     "isDegraded": false, "canActivate": true},
    {"stamp": {"id": "notapet", "directoryModifiedAt": 3, "manifestModifiedAt": 4,
               "manifestSize": -1},
     "isDegraded": false, "canActivate": false}
  ]
})";

TEST(PersistedLibraryIndex, DecodesRecordsAndIgnoresUnknownKeys) {
    PersistedPetLibraryIndex index = parsePersistedPetLibraryIndex((validIndex));
    ASSERT_EQ(index.version, 1);
    ASSERT_EQ(index.entries.size(), 2u);
    const auto& first = index.entries[0];
    // The size written as 12.0 is taken as the integer 12, because it has no fractional part.
    EXPECT_EQ(first.stamp, (PetLibraryStamp{"mochi", 1.5, -1, 12}));
    EXPECT_EQ(first.name, "Mochi");
    EXPECT_EQ(first.characterID, std::nullopt);
    EXPECT_EQ(first.libraryWarning, "⚠️ x");
    EXPECT_TRUE(first.canActivate);
    EXPECT_EQ(index.entries[1].name, std::nullopt);

    // What is written reads back the same.
    auto again = parsePersistedPetLibraryIndex(encodePersistedPetLibraryIndex(index).dump());
    EXPECT_EQ(again, index);
    // An absent value is left out on writing, although the input spelled it as null.
    EXPECT_EQ(encodePersistedPetLibraryIndex(index).dump().find("characterID"), std::string::npos);
}

TEST(PersistedLibraryIndex, OneBadValueMakesTheWholeIndexUndecodable) {
    struct Case {
        std::string find;
        std::string replace;
    };
    // Sizes fail for three reasons: 12.5 is not whole, "12" is not a number, and 1e300 and
    // 18446744073709551615 do not fit a signed 64-bit integer.
    const std::vector<Case> cases{
        {R"("isDegraded": false, "canActivate": true)", R"("canActivate": true)"},
        {R"("manifestSize": 12.0)", R"("manifestSize": 12.5)"},
        {R"("manifestSize": 12.0)", R"("manifestSize": "12")"},
        {R"("manifestSize": 12.0)", R"("manifestSize": 1e300)"},
        {R"("manifestSize": 12.0)", R"("manifestSize": 18446744073709551615)"},
        {R"("id": "mochi")", R"("id": 7)"},
        {R"("id": "mochi")", R"("id": null)"},
        {R"("name": "Mochi")", R"("name": 3)"},
        {R"("canActivate": true)", R"("canActivate": 1)"},
        {R"("directoryModifiedAt": 1.5)", R"("directoryModifiedAt": "1.5")"},
        {R"("version": 1)", R"("version": 1.5)"},
        {R"("version": 1,)", ""},
        {R"("entries": [)", R"("entries": {"a": )"},
    };
    for (const auto& c : cases) {
        std::string text = validIndex;
        auto at = text.find(c.find);
        // A fragment that no longer occurs stops the test here; replacing at npos would throw
        // std::out_of_range.
        ASSERT_NE(at, std::string::npos) << c.find;
        text.replace(at, c.find.size(), c.replace);
        EXPECT_THROW(parsePersistedPetLibraryIndex((text)), PersistedRecordDecodingError)
            << c.replace;
    }
    EXPECT_THROW(parsePersistedPetLibraryIndex(("{")), PersistedRecordDecodingError);
    // Any integer version decodes; the reader decides which it accepts.
    EXPECT_EQ(parsePersistedPetLibraryIndex((R"({"version":7,"entries":[]})")).version, 7);
}

TEST(PersistedLibraryIndex, EntriesSortByStampIdInPlainOrder) {
    std::vector<PersistedPetLibraryEntry> entries(3);
    entries[0].stamp.id = "b";
    entries[1].stamp.id = "a";
    entries[2].stamp.id = "A";
    std::stable_sort(entries.begin(), entries.end(), indexOrderLess);
    // Capitals come first because "A" is 0x41 and "a" is 0x61.
    EXPECT_EQ(entries[0].stamp.id, "A");
    EXPECT_EQ(entries[1].stamp.id, "a");
    EXPECT_EQ(entries[2].stamp.id, "b");
}

} // namespace
} // namespace velvo
