/*
 * Checks the Chinese text of the pet pack import errors: exact strings for a chosen set, and a
 * non-empty message for the enumerators up to unsafeContents.
 */
#include "library/pet_pack_import_error.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

struct MessageCase {
    PetPackImportError error;
    std::string expected;
};

TEST(PetPackImportError, MessagesJoinPayloadBetweenFixedPieces) {
    // A payload goes in unchanged, even when empty: archiveUnsafePath("") leaves the colon
    // directly followed by the comma.
    const std::vector<MessageCase> cases = {
        {PetPackImportError::incompatibleSchemaVersion("desktop-pet/1.0"),
         "这个宠物包的格式版本是 desktop-pet/1.0，当前桌宠版本还不认识它，请先升级桌宠再导入。"},
        {PetPackImportError::invalidManifest("读取失败（No such file）"),
         "宠物包的 manifest.json 无法使用：读取失败（No such file）"},
        {PetPackImportError::archiveListingFailed("读取归档摘要"),
         "无法读取宠物包的文件清单（读取归档摘要），文件可能不是有效的 .petpack 归档。"},
        {PetPackImportError::invalidFrame("pet.png"), "宠物包中的动画帧无效：pet.png"},
        {PetPackImportError::archiveUnsafePath(""), "宠物包里有不安全的文件路径：，已拒绝导入。"},
        {PetPackImportError::customContentConflict("wave"),
         "新版本宠物包与你自定义过的动作「wave」争用同一处素材目录，为了不覆盖你的自定义内容，本次"
         "更新已取消。"},
        {PetPackImportError::archiveTooLarge(), "宠物包超过 512MB 的安全上限，已拒绝导入。"},
        {PetPackImportError::unsafeContents(), "宠物包包含不安全的文件路径，已拒绝导入。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.expected) << caseName(c.error.kind());
        // what() must carry the same text, so code that catches a plain std::exception reports the
        // same message.
        EXPECT_STREQ(c.error.what(), c.expected.c_str());
    }
}

TEST(PetPackImportError, EveryCaseHasAMessage) {
    // Walks the enumerators by number. This relies on them running from 0 without gaps and on
    // unsafeContents being last; an enumerator added after it would go unchecked.
    for (int i = 0; i <= static_cast<int>(PetPackImportError::Case::unsafeContents); ++i) {
        PetPackImportError error(static_cast<PetPackImportError::Case>(i));
        EXPECT_FALSE(error.errorDescription().empty()) << caseName(error.kind());
    }
}

} // namespace
} // namespace velvo
