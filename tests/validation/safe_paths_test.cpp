/*
 * Checks the rules that decide whether a path stays inside a pet's folder, which entry names are
 * set aside for internal use, and the fixed texts of the custom video errors. The path tables pass
 * spellings to each function and compare the answers, with made-up roots such as /pets/mochi. The
 * link and removal tests need real entries on disk, so each builds its own pet through the
 * fixture.
 */
#include "custom_actions/custom_video_error.h"
#include "library/internal_entry_names.h"
#include "library/relative_path.h"
#include "library/safe_asset_path.h"
#include "support/pet_fixture.h"
#include "support/row_names.h"
#include <gtest/gtest.h>

namespace velvo {
namespace {

struct AssetPathCase {
    std::string path;
    std::optional<std::filesystem::path> expected;
};

void PrintTo(const AssetPathCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

// A path may pass through .. as long as it ends below the root: a/../b.png folds to b.png, while
// a/.. folds to the root itself and is refused. The last two rows give their length because a
// plain literal would end at the NUL, turning the first into an acceptable pet.png.
const AssetPathCase assetPathCases[] = {
    {"", std::nullopt},
    {"/etc/passwd", std::nullopt},
    {"~/x.png", std::nullopt},
    {"~x.png", std::nullopt},
    {"../x", std::nullopt},
    {"a/../../x", std::nullopt},
    {".", std::nullopt},
    {"a/..", std::nullopt},
    {"../mochi2/x.png", std::nullopt},
    {"a/../b.png", "/pets/mochi/b.png"},
    {"./sprites//idle/0.png", "/pets/mochi/sprites/idle/0.png"},
    {"sprites/idle/", "/pets/mochi/sprites/idle"},
    {"..x/y", "/pets/mochi/..x/y"},
    {std::string("pet.png\0x", 9), std::nullopt},
    {std::string("a\0/../b.png", 11), std::nullopt},
};

class SafeAssetURLCase : public ::testing::TestWithParam<AssetPathCase> {};

TEST_P(SafeAssetURLCase, AcceptsOnlyPathsStrictlyInsideTheRoot) {
    const AssetPathCase& c = GetParam();
    EXPECT_EQ(safeAssetURL(c.path, "/pets/mochi"), c.expected) << c.path;
    // The same root spelled with a dot and a trailing slash must give the same answer.
    EXPECT_EQ(safeAssetURL(c.path, "/pets/./mochi/"), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Paths, SafeAssetURLCase, ::testing::ValuesIn(assetPathCases),
                         testing::RowNamedBy<&AssetPathCase::path>());

// The rule works on the spelling: the answer stays below the pet although out leads to /etc.
TEST(SafeAssetURL, DoesNotResolveSymbolicLinks) {
    testing::PetFixture pet;
    pet.symlink("out", "/etc");
    EXPECT_EQ(safeAssetURL("out/passwd", pet.directory()), pet / "out/passwd");
}

TEST(RelativePath, StandardisesBothSides) {
    EXPECT_EQ(relativePath("/d/a/../b.png", "/d"), "b.png");
    EXPECT_EQ(relativePath("/d/x/y", "/d/./"), "x/y");
    EXPECT_EQ(relativePath("/d", "/d"), std::nullopt);
    EXPECT_EQ(relativePath("/d/", "/d"), std::nullopt);
    // Whole components are compared, so /d2 does not count as inside /d despite the shared text.
    EXPECT_EQ(relativePath("/d2/x", "/d"), std::nullopt);
    EXPECT_EQ(relativePath("/x", "/"), "x");
}

TEST(InternalEntryNames, FirstComponentDecides) {
    struct Case {
        std::string path;
        bool internal;
    };
    // Leading slashes are skipped, a bare prefix is enough, and case matters. Work folders are
    // reserved but not internal, which the checks after the loop show.
    const std::vector<Case> cases{
        {".custom-transaction-ABC", true},
        {".custom-transaction-ABC/action-backup/0.png", true},
        {"/.custom-preparing-ABC/x", true},
        {"//.custom-rescued-/x", true},
        {".custom-rescued-", true},
        {"sprites/.custom-transaction-ABC", false},
        {".custom-work-ABC", false},
        {".Custom-transaction-ABC", false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInternalCustomTransactionPath(c.path), c.internal) << c.path;
    }
    EXPECT_TRUE(isReservedPetEntryPath(".custom-work-ABC/frames"));
    EXPECT_TRUE(isReservedPetEntryPath("/.original-refresh-1/x"));
    EXPECT_FALSE(isReservedPetEntryPath("sprites/.custom-work-ABC"));
}

TEST(RemoveItemIgnoringErrors, RemovesWithoutFollowingAndIgnoresFailures) {
    testing::PetFixture pet;
    pet.writeFile("keep/file.txt", "keep");
    pet.writeFile("gone/a/b.txt", "x");
    // The link leads to a folder outside the removed tree, whose file must survive.
    pet.symlink("gone/link", pet / "keep");
    removeItemIgnoringErrors(pet / "gone");
    EXPECT_FALSE(std::filesystem::exists(pet / "gone"));
    EXPECT_TRUE(std::filesystem::exists(pet / "keep/file.txt"));
    // Neither call may throw; an exception here would fail the test.
    removeItemIgnoringErrors(pet / "missing");
    removeItemIgnoringErrors("/proc/1/root-cannot-remove");
}

TEST(CustomVideoError, EveryCaseHasItsFixedText) {
    using C = CustomVideoError::Case;
    // Kept by hand: a new case is checked only once it has a row here.
    const std::vector<std::pair<C, std::string>> cases{
        {C::unreadableVideo, "无法读取这个视频，请改用 MOV、MP4 或系统可播放的视频。"},
        {C::videoTooLarge, "视频超过 256MB，请先裁剪或压缩后再上传。"},
        {C::videoTooShort, "视频太短，至少需要两个可用画面。"},
        {C::noVisibleFrames, "视频中没有检测到可见画面。"},
        {C::unsafeAction, "动作标识不安全，已停止替换。"},
        {C::invalidManifest, "当前宠物的 manifest.json 无法读取。"},
        {C::actionMissing, "当前宠物没有这个动作。"},
        {C::processingFailed, "视频处理失败，原动作素材没有被改动。"},
        {C::originalMissing, "没有找到可恢复的原始动作素材。"},
    };
    for (const auto& [kind, text] : cases) {
        CustomVideoError error(kind);
        EXPECT_EQ(error.errorDescription(), text) << caseName(kind);
        EXPECT_EQ(std::string(error.what()), text);
    }
}

} // namespace
} // namespace velvo
