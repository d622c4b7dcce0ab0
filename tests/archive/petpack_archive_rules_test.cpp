/*
 * Tests the rules that judge an archive from text alone, without opening an archive or starting a
 * process. The first half feeds literals to the path rule, the UTF-8 check and the parsers for the
 * summary, the name list and the entry types. The second half runs the complete listing check,
 * which asks for the summary, the names, the stored names and the long listing, in that order, and
 * stops at the first problem. A table of canned outputs answers those requests and logs them, so a
 * test can see both the error and how far the check got.
 */
#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_listing.h"
#include "library/petpack_archive_path.h"
#include "library/petpack_archive_preflight.h"
#include "platform/utf8.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velvo {
namespace {

using namespace std::string_view_literals;

TEST(SafeArchivePath, AcceptsRelativePathsAndOneTrailingSlash) {
    // Near misses that must pass: ".customised" lacks the hyphen of the reserved names, "..a" and
    // "b.." only contain dots, and a reserved name is harmless below the first component. The byte
    // 0x7F is accepted too. Its literal is split because a hex escape would otherwise swallow the
    // following b as another digit.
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
    // The sv suffix keeps the length of each literal, so "a\0b" arrives as three bytes instead of
    // ending at the zero. The last three rows are broken UTF-8: a byte that is never valid, a
    // sequence cut short and an encoded surrogate. "sprites//" fails although "sprites/" passes,
    // because only one trailing slash is allowed.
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
    // The prefix up to the hyphen is enough: ".custom-transaction-" is refused with nothing after
    // it, and also when a slash or further components follow.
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
    // A continuation byte with no lead byte before it.
    EXPECT_FALSE(isValidUtf8("\x80"));
    // Decoded loosely, these two bytes would give 0x2F, a second spelling of the slash that a
    // search for the plain byte would miss.
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));         // overlong slash
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));     // surrogate
    // The bytes would decode to U+110000, one past the last code point.
    EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80")); // above U+10FFFF
    // The lead byte 0xE5 announces two continuation bytes and only one follows.
    EXPECT_FALSE(isValidUtf8("\xe5\xae"));         // cut short
}

TEST(PetPackSummary, ReadsTheCountAndTotalOfTheLastTotalsLine) {
    // Both lines have the form of a totals line, and the later one must win: 11 and 1884, not 3
    // and 9. The compressed size and the percentage after them are ignored.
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
    // The carriage return ends the junk line, a leading plus sign is accepted in "+7", the
    // no-break space separates fields, and U+2028 ends the line before "tail".
    EXPECT_EQ(summary->entryCount, 7);
    EXPECT_EQ(summary->uncompressedBytes, 536870912);
}

TEST(PetPackSummary, RefusesSummariesItCannotTrust) {
    // Each text breaks the form in its own way: no totals line, a missing count, a count of zero,
    // a negative number, letters stuck to the digits, a sign without digits or a doubled sign. The
    // last total, about 10 to the 20th, is more than a 64-bit integer can hold, so it must be
    // refused and not wrapped or clamped.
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
    // The carriage return stays part of the name, so that the path rule gets to see it and refuse
    // the name.
    EXPECT_EQ(splitPetPackNameListing("a\r\nb\n"), (Names{"a\r", "b"}));
    // Only one empty piece is dropped. The second line feed therefore leaves an empty name, which
    // the path rule refuses, instead of hiding an entry.
    EXPECT_EQ(splitPetPackNameListing("a\n\n"), (Names{"a", ""}));
    // An empty listing holds no names, not one empty name.
    EXPECT_EQ(splitPetPackNameListing(""), Names{});
}

TEST(PetPackEntryTypes, KeepsTheLinesThatBeginWithATypeCharacter) {
    // The listing announces five entries but only four lines are kept: the one starting with a
    // question mark has no known type. The check compares this number with the announced count, so
    // such an entry ends in a mismatch and cannot slip by unnoticed. The two heading lines, the
    // blank line and the totals line do not begin with a type character either.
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

namespace velvo {
namespace {

// The three runs of the listing tool as a table: each option's exit status and output, and the
// options asked for, in order.
struct CannedListing {
    struct Run {
        int exitStatus = 0;
        std::string output;
    };
    // Keyed by the option of the run. Asking for an option that has no entry makes at() throw,
    // which fails the test.
    std::map<std::string, Run> runs;
    // Both callbacks write to this one log, so the order between tool runs and the reading of
    // stored names can be checked too.
    std::vector<std::string> asked;
    // The names as the archive stores them; absent: the same as the name listing.
    std::optional<std::vector<std::string>> stored;
    // When set, it wins over the stored names.
    std::optional<PetPackImportError> storedFailure;

    // The returned function keeps a pointer to this object and logs into it, so the object must
    // stay where it is for as long as the function is used.
    PetPackListingRun lister() {
        return [this](const char* option, std::int64_t cap) {
            asked.emplace_back(option);
            // The option is a char pointer, so it is wrapped in a view to compare the text and not
            // the address. The summary run must come with its own cap, and the other runs with the
            // listing cap.
            EXPECT_EQ(cap, std::string_view(option) == "-t" ? kPetPackSummaryOutputCap
                                                            : kPetPackListingOutputCap);
            const Run& run = runs.at(option);
            return ArchiveCommandResult{run.exitStatus, run.output};
        };
    }

    // Answers with the failure if there is one, then with the explicit names, and otherwise with
    // the names of the "-1" output. A case that changes only that output therefore changes both
    // lists alike, and must set the stored names itself to make them differ.
    PetPackStoredNames storedNames() {
        return [this] {
            asked.emplace_back("stored");
            if (storedFailure) {
                throw *storedFailure;
            }
            if (stored) {
                return *stored;
            }
            std::vector<std::string> names;
            for (std::string_view name : splitPetPackNameListing(runs.at("-1").output)) {
                names.emplace_back(name);
            }
            return names;
        };
    }
};

// The entry count appears in the heading as well as in the totals line, but only the totals line
// has the words the parser looks for.
std::string summaryOf(std::int64_t entries, std::int64_t bytes) {
    return "Archive:  /dev/fd/3\nZip file size: 450 bytes, number of entries: " +
           std::to_string(entries) + "\n" + std::to_string(entries) + " files, " +
           std::to_string(bytes) + " bytes uncompressed, 100 bytes compressed:  10.0%\n";
}

std::string longListingOf(const std::vector<std::pair<char, std::string>>& entries) {
    std::string text = "Archive:  /dev/fd/3\nZip file size: 450 bytes, number of entries: " +
                       std::to_string(entries.size()) + "\n";
    for (const auto& [type, name] : entries) {
        text += std::string(1, type) + "rw-r--r--  3.0 unx        1 tx stor 24-Jan-02 03:04 " +
                name + "\n";
    }
    // The total of 6 bytes is fixed. The good listing announces 1884 in its summary and still
    // passes, so the check does not compare the two totals.
    return text + std::to_string(entries.size()) + " files, 6 bytes uncompressed\n";
}

// A well-formed listing of a folder and two files.
CannedListing goodListing() {
    // The three outputs agree on three entries. The cases below each start from this and disturb
    // one part, so the error they get can be traced to that part.
    CannedListing listing;
    listing.runs["-t"] = {0, summaryOf(3, 1884)};
    listing.runs["-1"] = {0, "sprites/\nsprites/0001.png\nmanifest.json\n"};
    listing.runs["-l"] = {
        0, longListingOf({{'d', "sprites/"}, {'-', "sprites/0001.png"}, {'-', "manifest.json"}})};
    return listing;
}

// Takes the listing by reference because the callbacks log into it, and the caller reads that log
// afterwards. An empty result means the check passed.
std::optional<PetPackImportError> listingError(CannedListing& listing) {
    try {
        checkPetPackListings(listing.lister(), listing.storedNames());
    } catch (const PetPackImportError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(PetPackListings, AWellFormedListingPassesAfterAllThreeRunsAndTheStoredNames) {
    CannedListing listing = goodListing();
    EXPECT_FALSE(listingError(listing));
    EXPECT_EQ(listing.asked, (std::vector<std::string>{"-t", "-1", "stored", "-l"}));
}

TEST(PetPackListings, EachStepFailsWithItsErrorAndEndsTheCheck) {
    using Error = PetPackImportError;
    // A row holds a change to the good listing, the exact error it must cause and the requests
    // made up to that point.
    struct Case {
        const char* name;
        std::function<void(CannedListing&)> change;
        Error expected;
        std::vector<std::string> asked;
    };
    // These four are beginnings of one fixed order, so a longer log than expected means that a
    // step ran after the check should have ended.
    const std::vector<std::string> summaryOnly{"-t"};
    const std::vector<std::string> upToNames{"-t", "-1"};
    const std::vector<std::string> upToStoredNames{"-t", "-1", "stored"};
    const std::vector<std::string> allRuns{"-t", "-1", "stored", "-l"};
    // The size rows sit one past their limits: 10,001 entries against 10,000, and 536,870,913
    // bytes against 512 × 1024 × 1024 = 536,870,912. Both are refused from the summary alone,
    // before any names are requested.
    const Case cases[] = {
        {"summary run fails", [](CannedListing& l) { l.runs["-t"].exitStatus = 9; },
         Error::archiveListingFailed("读取归档摘要"), summaryOnly},
        {"no totals line", [](CannedListing& l) { l.runs["-t"].output = "Empty zipfile.\n"; },
         Error::archiveListingUnparsable(), summaryOnly},
        {"no entries", [](CannedListing& l) { l.runs["-t"].output = summaryOf(0, 0); },
         Error::archiveListingUnparsable(), summaryOnly},
        {"10,001 entries", [](CannedListing& l) { l.runs["-t"].output = summaryOf(10'001, 5); },
         Error::archiveTooManyEntries(), summaryOnly},
        {"one byte past the budget",
         [](CannedListing& l) { l.runs["-t"].output = summaryOf(3, 536'870'913); },
         Error::archiveTooLarge(), summaryOnly},
        {"name run fails", [](CannedListing& l) { l.runs["-1"].exitStatus = 1; },
         Error::archiveListingFailed("读取归档路径列表"), upToNames},
        {"one name more than announced",
         [](CannedListing& l) { l.runs["-1"].output += "extra.png\n"; },
         Error::archiveListingMismatch(), upToNames},
        {"one name fewer than announced",
         [](CannedListing& l) { l.runs["-1"].output = "sprites/\nmanifest.json\n"; },
         Error::archiveListingMismatch(), upToNames},
        // The count is checked before any name: a short list with an unsafe name is a mismatch.
        {"count before names",
         [](CannedListing& l) { l.runs["-1"].output = "../x\nmanifest.json\n"; },
         Error::archiveListingMismatch(), upToNames},
        {"the first unsafe name is named",
         [](CannedListing& l) { l.runs["-1"].output = "sprites/\na//b\n/etc/x\n"; },
         Error::archiveUnsafePath("a//b"), upToStoredNames},
        {"a carriage return stays in the name",
         [](CannedListing& l) { l.runs["-1"].output = "sprites/\r\nsprites/0001.png\nm.json\n"; },
         Error::archiveUnsafePath("sprites/\r"), upToStoredNames},
        // The listing tool prints control characters as ^I, ^J, ^M; the stored names hold them.
        {"a tab only the stored name shows",
         [](CannedListing& l) {
             // The listed form uses a caret and a letter, both allowed in a path, so it passes the
             // rule. Only the stored form holds the tab, and the error must carry that form.
             l.runs["-1"].output = "sprites/\nsprites/^I.png\nmanifest.json\n";
             l.stored = {"sprites/", "sprites/\t.png", "manifest.json"};
         },
         Error::archiveUnsafePath("sprites/\t.png"), upToStoredNames},
        {"a line feed only the stored name shows",
         [](CannedListing& l) {
             // Printed as ^J the line feed does not split the line, so the listing still has three
             // names and the count check passes. The fault shows only in the stored name.
             l.runs["-1"].output = "sprites/\nsprites/0001.png\na^Jb\n";
             l.stored = {"sprites/", "sprites/0001.png", "a\nb"};
         },
         Error::archiveUnsafePath("a\nb"), upToStoredNames},
        {"a carriage return only the stored name shows",
         [](CannedListing& l) {
             l.runs["-1"].output = "sprites/\nsprites/^M\nmanifest.json\n";
             l.stored = {"sprites/", "sprites/\r", "manifest.json"};
         },
         Error::archiveUnsafePath("sprites/\r"), upToStoredNames},
        {"the stored name is named before a later unsafe listed one",
         [](CannedListing& l) {
             // Two entries are bad: the second through its stored name, the third through its
             // listed one. Going through all listed names first would report "../x", so this row
             // holds the check to the order of the entries.
             l.runs["-1"].output = "sprites/\nsprites/^I\n../x\n";
             l.stored = {"sprites/", "sprites/\t", "../x"};
         },
         Error::archiveUnsafePath("sprites/\t"), upToStoredNames},
        {"stored names that cannot be read",
         [](CannedListing& l) {
             // The callback throws by itself, and its error must come out as it is, without the
             // long listing being requested.
             l.storedFailure = Error::archiveListingFailed("读取归档路径列表");
         },
         Error::archiveListingFailed("读取归档路径列表"), upToStoredNames},
        {"one stored name fewer than listed",
         [](CannedListing& l) {
             // Two stored names against three listed ones cannot be paired up, so the lengths have
             // to agree.
             l.stored = {"sprites/", "sprites/0001.png"};
         },
         Error::archiveListingMismatch(), upToStoredNames},
        {"long listing fails", [](CannedListing& l) { l.runs["-l"].exitStatus = 2; },
         Error::archiveListingFailed("读取归档条目类型"), allRuns},
        {"an entry line missing",
         [](CannedListing& l) {
             // The summary and the name list still say three while only two lines carry a type.
             l.runs["-l"].output = longListingOf({{'d', "sprites/"}, {'-', "manifest.json"}});
         },
         Error::archiveListingMismatch(), allRuns},
        {"a symbolic link",
         [](CannedListing& l) {
             // There are still three type lines, so the count agrees and the letter l alone causes
             // the refusal.
             l.runs["-l"].output =
                 longListingOf({{'d', "sprites/"}, {'l', "sprites/0001.png"}, {'-', "m.json"}});
         },
         Error::archiveEntryTypeInvalid(), allRuns},
        {"a named pipe",
         [](CannedListing& l) {
             // A pipe's letter is recognised as a type, so the line is counted and then refused
             // for what it is, not reported as a mismatch.
             l.runs["-l"].output =
                 longListingOf({{'d', "sprites/"}, {'-', "sprites/0001.png"}, {'p', "m.json"}});
         },
         Error::archiveEntryTypeInvalid(), allRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the change and the log of one row out of the next.
        CannedListing listing = goodListing();
        c.change(listing);
        auto error = listingError(listing);
        // Must be fatal, because the next line reads the error through the optional.
        ASSERT_TRUE(error) << "passed";
        EXPECT_EQ(*error, c.expected) << caseName(error->kind()) << " " << error->payload();
        EXPECT_EQ(listing.asked, c.asked);
    }
}

TEST(PetPackListings, LimitsHoldExactlyAtTheirValues) {
    CannedListing listing;
    std::string names;
    std::vector<std::pair<char, std::string>> entries;
    // Produces f/0.png to f/9999.png, the same names for the short and the long listing.
    for (int i = 0; i < 10'000; ++i) {
        names += "f/" + std::to_string(i) + ".png\n";
        entries.emplace_back('-', "f/" + std::to_string(i) + ".png");
    }
    // Both values equal their limits, so together with the rows one past them they fix where each
    // comparison turns.
    listing.runs["-t"] = {0, summaryOf(10'000, 536'870'912)};
    // No line feed after the last name: the listing need not end with one.
    names.pop_back();
    listing.runs["-1"] = {0, names};
    listing.runs["-l"] = {0, longListingOf(entries)};
    EXPECT_FALSE(listingError(listing));
}

TEST(PetPackListings, RunnerErrorsPassThroughUnchanged) {
    for (const PetPackImportError& failure :
         {PetPackImportError::extractionTimedOut(), PetPackImportError::unsafeContents(),
          PetPackImportError::extractionFailed()}) {
        CannedListing listing = goodListing();
        // Wraps the canned lister and throws only on the name run, so the summary run before it
        // succeeds normally. The callback holds references to this round's listing and failure and
        // must not outlive the round.
        PetPackListingRun failing = [&, inner = listing.lister()](const char* option,
                                                                  std::int64_t cap) {
            if (std::string_view(option) == "-1") {
                throw failure;
            }
            return inner(option, cap);
        };
        try {
            checkPetPackListings(failing, listing.storedNames());
            ADD_FAILURE() << "passed";
        } catch (const PetPackImportError& error) {
            // Compares the whole error, so rewrapping it as a listing failure would be noticed.
            EXPECT_EQ(error, failure);
        }
    }
}

} // namespace
} // namespace velvo
