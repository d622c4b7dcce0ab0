/*
 * Runs the real check and the real extractor on archives built by a Python script, and watches the
 * disk for side effects. Each test gets a scratch folder with an empty staging folder beside a
 * sentinel folder of user files, and a snapshot taken before the test is compared with one taken
 * after it. A table of hostile archives goes through check and extraction in order, then through
 * extraction alone. The other tests compare good packs with what unzip makes of them, probe the
 * size and count limits, and cover odd archive files, occupied destinations and failing
 * extractors.
 */
#include "library/pet_pack_import_error.h"
#include "library/petpack_archive.h"
#include "platform/child_process.h"
#include "support/row_names.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readBytes;
using testing::ScratchDirectory;
using Error = PetPackImportError;

// Builds one of the archives of petpack_fixtures.py.
fs::path buildFixture(const std::string& fixture, const fs::path& output) {
    // The script receives the name of the archive to build and the output path. A failed build is
    // recorded with the script's output, but the path is returned either way.
    auto run = platform::runProcess("/usr/bin/python3", {VELVO_PETPACK_FIXTURES, fixture, output},
                                    {}, 300s, 1 << 20);
    EXPECT_EQ(run.exitStatus, 0) << fixture << ": " << run.output;
    return output;
}

// What a folder holds: every path below it with its kind and its bytes (or link target).
using Tree = std::map<std::string, std::string>;

// Describes a folder as a sorted map from relative path to text, so two trees can be compared
// whatever order the file system lists them in.
Tree snapshot(const fs::path& root) {
    Tree tree;
    // Asks about the path itself and not a link's target, so a dangling link still counts as
    // present. A missing root gives an empty tree.
    if (!fs::exists(fs::symlink_status(root))) {
        return tree;
    }
    // The iterator does not enter linked folders by default, so a link is recorded as a link and
    // what it points to stays out of the tree.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        auto status = it->symlink_status();
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file
        // type. The number is printed in decimal: 0644 becomes " mode 420" and 0755 becomes " mode
        // 493".
        std::string mode = " mode " + std::to_string(info.st_mode & 07777);
        if (fs::is_symlink(status)) {
            tree[relative] = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            tree[relative] = "folder" + mode;
        } else if (fs::is_regular_file(status)) {
            tree[relative] = "file" + mode + ": " + readBytes(it->path());
        } else {
            tree[relative] = "other";
        }
    }
    return tree;
}

// An empty result means the check accepted the archive. Only import errors are caught, so an
// exception of another type still fails the test.
std::optional<Error> preflightError(const fs::path& archive) {
    try {
        preflightPetPack(archive);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

std::optional<Error> extractionError(const fs::path& archive, const fs::path& destination) {
    try {
        extractPetPack(archive, destination);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// One entry with this prefix directly in the temporary folder is enough; subfolders are not
// searched.
bool commandLogsLeftBehind() {
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().filename().string().starts_with("velvo-command-")) {
            return true;
        }
    }
    return false;
}

// The archives lie beside the work folder and not in it, so building one during a test does not
// disturb the before and after comparison of the work folder.
class PetPackArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPetPackExtractorPath(fs::path(VELVO_PETPACK_EXTRACTOR));
        fs::create_directories(archives());
        fs::create_directories(sentinel() / "sub");
        std::ofstream(sentinel() / "keep.txt") << "the user's own file";
        std::ofstream(sentinel() / "sub" / "inner.png") << "another";
        fs::create_directory(staging());
        // Taken last, when the sentinel files and the empty staging folder exist. Whatever a test
        // adds or changes outside staging after this point shows up as a difference.
        before_ = snapshot(work());
    }
    void TearDown() override { setPetPackExtractorPath(std::nullopt); }

    fs::path archives() const { return scratch_ / "archives"; }
    fs::path work() const { return scratch_ / "work"; }
    fs::path sentinel() const { return work() / "sentinel"; }
    fs::path staging() const { return work() / "staging"; }
    fs::path fixture(const std::string& name) {
        return buildFixture(name, archives() / (name + ".petpack"));
    }

    // Everything beside the staging folder is as it was.
    void expectNothingOutsideStagingChanged() {
        Tree after = snapshot(work());
        Tree expected = before_;
        // The slash matters: what lies below staging is dropped, but the folder's own entry stays,
        // so its kind and mode must also be unchanged.
        std::erase_if(after, [](const auto& item) { return item.first.starts_with("staging/"); });
        EXPECT_EQ(after, expected);
        // The target of the archive with an absolute path. The link-aware status would also notice
        // a dangling link left there.
        EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/velvo-archive-test-x")));
        EXPECT_FALSE(commandLogsLeftBehind());
    }

    ScratchDirectory scratch_;
    Tree before_;
};

// One hostile archive: what the check and the extraction, run in the import's order, give.
struct HostileCase {
    const char* fixture;
    Error expected;
    const char* message;
};

const char* const kExtractionFailed = "宠物包无法解压，文件可能不完整或已经损坏。";
const char* const kEntryTypeInvalid =
    "宠物包里含有目录和普通文件之外的条目（如符号链接），已拒绝导入。";

// Path errors carry the name as stored, so a tab or line feed appears raw in both the error and
// the message. Where the generic extraction error is expected, the reason is not passed on to the
// user.
const HostileCase kHostileCases[] = {
    {"parent", Error::archiveUnsafePath("../x"), "宠物包里有不安全的文件路径：../x，已拒绝导入。"},
    {"parent-into-sentinel", Error::archiveUnsafePath("../sentinel/keep.txt"),
     "宠物包里有不安全的文件路径：../sentinel/keep.txt，已拒绝导入。"},
    {"absolute", Error::archiveUnsafePath("/etc/velvo-archive-test-x"),
     "宠物包里有不安全的文件路径：/etc/velvo-archive-test-x，已拒绝导入。"},
    {"double-slash", Error::archiveUnsafePath("a//b"),
     "宠物包里有不安全的文件路径：a//b，已拒绝导入。"},
    {"backslash", Error::archiveUnsafePath("a\\b"),
     "宠物包里有不安全的文件路径：a\\b，已拒绝导入。"},
    // The listing shows control characters as ^I, ^J, ^M; the check reads the stored names.
    {"tab", Error::archiveUnsafePath("a\tb"), "宠物包里有不安全的文件路径：a\tb，已拒绝导入。"},
    {"line-feed", Error::archiveUnsafePath("a\nb"),
     "宠物包里有不安全的文件路径：a\nb，已拒绝导入。"},
    {"carriage-return", Error::archiveUnsafePath("a\rb"),
     "宠物包里有不安全的文件路径：a\rb，已拒绝导入。"},
    {"symlink", Error::archiveEntryTypeInvalid(), kEntryTypeInvalid},
    {"through-symlink", Error::archiveEntryTypeInvalid(), kEntryTypeInvalid},
    {"fifo", Error::archiveEntryTypeInvalid(), kEntryTypeInvalid},
    {"journal", Error::archiveUnsafePath(".custom-transaction-0A1B2C3D/manifest-before.json"),
     "宠物包里有不安全的文件路径：.custom-transaction-0A1B2C3D/manifest-before.json，已拒绝导入。"},
    {"work-folder", Error::archiveUnsafePath(".custom-work-0A1B2C3D/frames/0000.png"),
     "宠物包里有不安全的文件路径：.custom-work-0A1B2C3D/frames/0000.png，已拒绝导入。"},
    {"entries-10001", Error::archiveTooManyEntries(), "宠物包内文件过多，已拒绝导入。"},
    {"bomb", Error::extractionFailed(), kExtractionFailed},
    {"announced-over-budget", Error::archiveTooLarge(),
     "宠物包超过 512MB 的安全上限，已拒绝导入。"},
    // At the budget the announcement passes; the entry's data then falls short of it.
    {"announced-at-budget", Error::extractionFailed(), kExtractionFailed},
    {"damaged-crc", Error::extractionFailed(), kExtractionFailed},
    {"duplicate", Error::extractionFailed(), kExtractionFailed},
    {"name-differs-locally", Error::extractionFailed(), kExtractionFailed},
    {"not-a-zip", Error::archiveListingFailed("读取归档摘要"),
     "无法读取宠物包的文件清单（读取归档摘要），文件可能不是有效的 .petpack 归档。"},
    // zipinfo warns about (and truncates) a name longer than it can print, with status 1.
    {"long-name", Error::archiveListingFailed("读取归档摘要"),
     "无法读取宠物包的文件清单（读取归档摘要），文件可能不是有效的 .petpack 归档。"},
    // Info-ZIP ends its summary of an empty archive with status 1.
    {"empty", Error::archiveListingFailed("读取归档摘要"),
     "无法读取宠物包的文件清单（读取归档摘要），文件可能不是有效的 .petpack 归档。"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failures then show the archive's name and not a dump of the struct's bytes.
void PrintTo(const HostileCase& item, std::ostream* os) {
    *os << item.fixture;
}

// Combines the folders and snapshot of the base with the table row. Each row runs as a test of its
// own with fresh folders.
class HostileArchiveTest : public PetPackArchiveTest,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedWithItsErrorAndTouchesNothingBesideStaging) {
    const HostileCase& item = GetParam();
    fs::path archive = fixture(item.fixture);
    std::optional<Error> error = preflightError(archive);
    // Extraction is tried only when the check found nothing, as in an import. Only an archive that
    // passes both steps counts as accepted.
    if (!error) {
        error = extractionError(archive, staging());
    }
    ASSERT_TRUE(error) << "accepted";
    EXPECT_EQ(*error, item.expected) << caseName(error->kind()) << " " << error->payload();
    EXPECT_EQ(error->errorDescription(), item.message);
    expectNothingOutsideStagingChanged();
}

TEST_P(HostileArchiveTest, IsRefusedByTheExtractorAlone) {
    // As if the archive had been swapped after its check: the extractor holds it to the rules
    // on its own.
    fs::path archive = fixture(GetParam().fixture);
    std::optional<Error> error = extractionError(archive, staging());
    ASSERT_TRUE(error) << "extracted";
    // Only the general kind is expected: "parent" is an unsafe path to the check, but from the
    // extractor alone it is just a failed extraction.
    EXPECT_EQ(error->kind(), Error::Case::extractionFailed);
    expectNothingOutsideStagingChanged();
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(kHostileCases),
                         testing::RowNamedBy<&HostileCase::fixture>());

TEST_F(PetPackArchiveTest, GoodPacksExtractToExactlyTheirTree) {
    // The zip64 pack keeps every size and offset in the zip64 records.
    for (auto [name, entries] : {std::pair{"good", 12u}, std::pair{"zip64", 3u}}) {
        SCOPED_TRACE(name);
        fs::path archive = fixture(name);
        ASSERT_FALSE(preflightError(archive));
        ASSERT_FALSE(extractionError(archive, staging()));

        // Info-ZIP's unzip is the reference for what the archive holds.
        fs::path reference = scratch_ / "reference" / name;
        // The reference lies outside the work folder, so unzip's files do not count as changes
        // there.
        fs::create_directories(reference);
        auto unzip = platform::runProcess("/usr/bin/unzip", {"-q", archive, "-d", reference}, {},
                                          60s, 1 << 20);
        ASSERT_EQ(unzip.exitStatus, 0) << unzip.output;
        Tree extracted = snapshot(staging());
        // Only the kinds, names and bytes must agree; our own modes are the plain 0644 and 0755
        // whatever the archive says.
        auto withoutModes = [](Tree tree) {
            for (auto& [path, description] : tree) {
                // Turns "file mode 420: abc" into "file: abc", and "folder mode 493", which has no
                // colon, into "folder". In a file's text the mode stands before the contents, so
                // the first match is never part of the file's own bytes.
                auto mode = description.find(" mode ");
                if (mode != std::string::npos) {
                    auto end = description.find(':', mode);
                    description.erase(mode,
                                      end == std::string::npos ? std::string::npos : end - mode);
                }
            }
            return tree;
        };
        EXPECT_EQ(withoutModes(extracted), withoutModes(snapshot(reference)));
        // The count includes folders as well as files, since the snapshot has an entry for both.
        EXPECT_EQ(extracted.size(), entries);
        expectNothingOutsideStagingChanged();
        // The next pack needs an empty staging folder, or its tree would be mixed with this one.
        // The folder must exist again because the comparison expects it.
        fs::remove_all(staging());
        fs::create_directory(staging());
    }
}

TEST_F(PetPackArchiveTest, AGoodPackKeepsItsBytesAndNames) {
    fs::path archive = fixture("good");
    ASSERT_FALSE(preflightError(archive));
    // The process mask affects the modes of new files: under 077 a file asked for as 0644 would
    // end up as 0600. It is put back before the assertion, which may leave the test early.
    mode_t mask = ::umask(022);
    auto error = extractionError(archive, staging());
    ::umask(mask);
    ASSERT_FALSE(error);
    EXPECT_EQ(readBytes(staging() / "manifest.json"),
              "{\"name\": \"Mochi\", \"animations\": {}}\n");
    EXPECT_TRUE(fs::is_regular_file(staging() / "frames" / "walk" / "走路.png"));
    // An entry without data must still become a file.
    EXPECT_EQ(fs::file_size(staging() / "empty.txt"), 0u);
    // The four flags add up to 0644: 0400 + 0200 + 0040 + 0004.
    EXPECT_EQ(fs::status(staging() / "pet.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(PetPackArchiveTest, TenThousandEntriesPassAndExtract) {
    fs::path archive = fixture("entries-10000");
    ASSERT_FALSE(preflightError(archive));
    ASSERT_FALSE(extractionError(archive, staging()));
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(staging())) {
        // Folders are left out, so the sum is the number of extracted files.
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 10'000u);
}

TEST_F(PetPackArchiveTest, RefusesAnArchiveThatIsNotAPlainFile) {
    const Error notRegular = Error::archiveListingFailed("不是普通文件");
    fs::path good = fixture("good");
    // The link leads to a pack that would pass, so its refusal shows that the link itself is
    // judged and not its target.
    fs::create_symlink(good, archives() / "link.petpack");
    ::mkfifo((archives() / "pipe.petpack").c_str(), 0600);
    fs::create_directory(archives() / "folder.petpack");
    // A plain open of the pipe for reading would wait for a writer that never comes, so this row
    // also shows that neither step hangs. The last name does not exist and gets the same error.
    for (const char* name : {"link.petpack", "pipe.petpack", "folder.petpack", "missing.petpack"}) {
        SCOPED_TRACE(name);
        auto error = preflightError(archives() / name);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, notRegular);
        EXPECT_EQ(error->errorDescription(),
                  "无法读取宠物包的文件清单（不是普通文件），文件可能不是有效的 .petpack 归档。");
        EXPECT_EQ(extractionError(archives() / name, staging())->kind(),
                  Error::Case::extractionFailed);
    }
}

TEST_F(PetPackArchiveTest, HoldsTheArchiveFileToItsSizeBudgetBeforeAnyToolRuns) {
    // Sparse files: the size is what counts, not what is on disk.
    fs::path atBudget = archives() / "at-budget.petpack";
    fs::path overBudget = archives() / "over-budget.petpack";
    // Resizing needs an existing file, so both are first created empty.
    std::ofstream(atBudget).close();
    std::ofstream(overBudget).close();
    fs::resize_file(atBudget, 536'870'912);
    fs::resize_file(overBudget, 536'870'913);
    // An empty optional is unequal to any error, so an accepted archive fails the comparison
    // without being dereferenced.
    EXPECT_EQ(preflightError(overBudget), Error::archiveTooLarge());
    EXPECT_EQ(extractionError(overBudget, staging())->kind(), Error::Case::extractionFailed);
    // At the budget the size passes and the listing tool gets to say it is no zip.
    EXPECT_EQ(preflightError(atBudget), Error::archiveListingFailed("读取归档摘要"));
}

TEST_F(PetPackArchiveTest, ListsTheFileItCheckedWhateverItsNameHolds) {
    // zipinfo reads "[...]" in an archive name as a wildcard: a hostile pack named pet[1] must
    // not be judged by a harmless pet1 beside it.
    fs::rename(fixture("parent"), archives() / "pet[1].petpack");
    // Read as a pattern, pet[1] matches the name pet1, which is the good pack. Getting the error
    // for "../x" proves that the hostile file itself was listed.
    fs::copy_file(fixture("good"), archives() / "pet1.petpack");
    EXPECT_EQ(preflightError(archives() / "pet[1].petpack"), Error::archiveUnsafePath("../x"));
    // A name starting with a hyphen could pass for an option if it reached a tool on its own.
    fs::path dashed = archives() / "-l.petpack";
    fs::copy_file(archives() / "pet1.petpack", dashed);
    EXPECT_FALSE(preflightError(dashed));
    ASSERT_FALSE(extractionError(dashed, staging()));
    EXPECT_TRUE(fs::is_regular_file(staging() / "manifest.json"));
}

TEST_F(PetPackArchiveTest, RefusesToWriteThroughWhatTheDestinationAlreadyHolds) {
    // A folder link or a file already in the staging folder is never followed or overwritten.
    fs::create_symlink(sentinel(), staging() / "frames");
    std::ofstream(staging() / "pet.png") << "already here";
    Tree sentinelBefore = snapshot(sentinel());
    // The pack holds frames/walk/走路.png and pet.png, so it runs into both obstacles: one entry
    // would go through the link into the user's folder, the other would replace an existing file.
    fs::path archive = fixture("good");
    EXPECT_EQ(extractionError(archive, staging())->kind(), Error::Case::extractionFailed);
    EXPECT_EQ(snapshot(sentinel()), sentinelBefore);
    EXPECT_EQ(readBytes(staging() / "pet.png"), "already here");
}

TEST_F(PetPackArchiveTest, FailsWhenTheExtractorCannotRunOrRefuses) {
    // Nothing exists at this path, so the process cannot even start. The caller must see the same
    // error as for an extractor that runs and refuses.
    setPetPackExtractorPath(archives() / "no-such-extractor");
    fs::path archive = fixture("good");
    EXPECT_EQ(extractionError(archive, staging()), Error::extractionFailed());

    fs::path refusing = archives() / "refusing-extractor";
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(refusing) << "#!/bin/sh\necho refused >&2\nexit 1\n";
    // A file created through a stream has no execute permission, so it is added here.
    fs::permissions(refusing, fs::perms::owner_all);
    setPetPackExtractorPath(refusing);
    EXPECT_EQ(extractionError(archive, staging()), Error::extractionFailed());
}

TEST_F(PetPackArchiveTest, TheExtractorTakesOnlyItsOwnCommandLine) {
    fs::path archive = fixture("good");
    // No arguments, one flag missing, the flags swapped, and one argument too many: together they
    // hold the extractor to the form "-x -k archive folder".
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"-x", archive, staging()},
             {"-k", "-x", archive, staging()},
             {"-x", "-k", archive, staging(), "extra"},
         }) {
        auto run = platform::runProcess(VELVO_PETPACK_EXTRACTOR, args, {}, 30s, 1 << 16);
        EXPECT_EQ(run.exitStatus, 2) << run.output;
    }
    // The archive is a good one, so an extractor that accepted one of these forms would have left
    // files here.
    EXPECT_TRUE(fs::is_empty(staging()));
}

} // namespace
} // namespace velvo
