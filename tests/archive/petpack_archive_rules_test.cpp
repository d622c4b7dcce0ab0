#include "library/petpack_archive_listing.h"
#include "library/petpack_archive_path.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace std::string_view_literals;

TEST(SafeArchivePath, AcceptsRelativePathsAndOneTrailingSlash) {
    for (std::string_view path :
         {"manifest.json"sv, "sprites/"sv, "sprites/0001.png"sv, "frames/走路/0000.png"sv,
          ".hidden"sv,
          "a\x7f"
          "b"sv,
          "a/.custom-transaction-1"sv, ".customised/x"sv, "..a/b"sv, "a/b.."sv}) {
        EXPECT_TRUE(isSafeArchivePath(path)) << path;
    }
}

TEST(SafeArchivePath, RefusesEverythingThatCouldLeaveOrConfuseTheDestination) {
    for (std::string_view path : {""sv,
                                  "/etc/x"sv,
                                  "/"sv,
                                  "~/x"sv,
                                  "~"sv,
                                  "a/../b"sv,
                                  "../x"sv,
                                  ".."sv,
                                  "./x"sv,
                                  "."sv,
                                  "a/."sv,
                                  "a/./b"sv,
                                  "a//b"sv,
                                  "sprites//"sv,
                                  "//x"sv,
                                  "a\\b"sv,
                                  "..\\x"sv,
                                  "a\tb"sv,
                                  "a\nb"sv,
                                  "a\rb"sv,
                                  "a\x01"
                                  "b"sv,
                                  "\x1f"sv,
                                  "a\0b"sv,
                                  "\xff"sv,
                                  "caf\xc3"sv,
                                  "\xed\xa0\x80"sv}) {
        EXPECT_FALSE(isSafeArchivePath(path)) << path;
    }
}

TEST(SafeArchivePath, RefusesTheJournalsOwnNamesAsFirstComponent) {
    for (std::string_view path :
         {".custom-transaction-1/manifest-before.json"sv, ".custom-preparing-2"sv,
          ".custom-rescued-3/"sv, ".custom-work-4/frames/0000.png"sv, ".original-refresh-5/a"sv,
          ".custom-transaction-"sv}) {
        EXPECT_FALSE(isSafeArchivePath(path)) << path;
    }
}

TEST(Utf8, TellsWellFormedTextFromBrokenBytes) {
    using platform::isValidUtf8;
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("ascii ^I"));
    EXPECT_TRUE(isValidUtf8("宠物包 🐾"));
    EXPECT_FALSE(isValidUtf8("\x80"));
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));         // overlong slash
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xe5\xae"));         // cut short
}

TEST(PetPackSummary, ReadsTheCountAndTotalOfTheLastTotalsLine) {
    auto summary =
        parsePetPackSummary("Archive:  x\n3 files, 9 bytes uncompressed, 1 bytes compressed\n"
                            "11 files, 1884 bytes uncompressed, 152 bytes compressed:  91.9%\n");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->entryCount, 11);
    EXPECT_EQ(summary->uncompressedBytes, 1884);

    // Any newline character ends a line; any white space separates fields.
    summary = parsePetPackSummary("junk bytes uncompressed\r+7\t files,\xc2\xa0"
                                  "536870912 bytes uncompressed\xe2\x80\xa8tail");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->entryCount, 7);
    EXPECT_EQ(summary->uncompressedBytes, 536870912);
}

TEST(PetPackSummary, RefusesSummariesItCannotTrust) {
    for (std::string_view output : {
             "Empty zipfile.\n"sv,
             "bytes uncompressed\n"sv,
             "5 bytes uncompressed\n"sv,
             "0 files, 0 bytes uncompressed, 0 bytes compressed\n"sv,
             "-2 files, 5 bytes uncompressed\n"sv,
             "2 files, -5 bytes uncompressed\n"sv,
             "2x files, 5 bytes uncompressed\n"sv,
             "2 files, 5k bytes uncompressed\n"sv,
             "+ files, 5 bytes uncompressed\n"sv,
             "+-2 files, 5 bytes uncompressed\n"sv,
             "2 files, 99999999999999999999 bytes uncompressed\n"sv,
         }) {
        EXPECT_FALSE(parsePetPackSummary(output)) << output;
    }
}

TEST(PetPackNameListing, SplitsAtLineFeedsOnlyAndDropsOneTrailingEmptyLine) {
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(splitPetPackNameListing("a\nb/\n"), (Names{"a", "b/"}));
    EXPECT_EQ(splitPetPackNameListing("a\nb"), (Names{"a", "b"}));
    EXPECT_EQ(splitPetPackNameListing("a\r\nb\n"), (Names{"a\r", "b"}));
    EXPECT_EQ(splitPetPackNameListing("a\n\n"), (Names{"a", ""}));
    EXPECT_EQ(splitPetPackNameListing(""), Names{});
}

TEST(PetPackEntryTypes, KeepsTheLinesThatBeginWithATypeCharacter) {
    std::string_view listing =
        "Archive:  /dev/fd/3\n"
        "Zip file size: 450 bytes, number of entries: 5\n"
        "-rw-r--r--  3.0 unx        1 tx stor 24-Jan-02 03:04 a\n"
        "drwxr-xr-x  3.0 unx        0 bx stor 24-Jan-02 03:04 sprites/\n"
        "?rw-------  2.0 unx        1 b-        1 stor 26-Dec-19 00:11 no-type\n"
        "lrwxrwxrwx  3.0 unx        4 tx stor 24-Jan-02 03:04 link\n"
        "\n"
        "prw-r--r--  3.0 unx        0 bx stor 24-Jan-02 03:04 pipe\r"
        "5 files, 6 bytes uncompressed, 6 bytes compressed:  0.0%\n";
    auto lines = petPackEntryTypeLines(listing);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].front(), '-');
    EXPECT_EQ(lines[1].front(), 'd');
    EXPECT_EQ(lines[2].front(), 'l');
    EXPECT_EQ(lines[3].front(), 'p');
}

} // namespace
} // namespace velvo
