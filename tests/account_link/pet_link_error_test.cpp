/*
 * Pins the texts that account link failures show to the user, and the rules for which strings
 * count as identifiers and hashes. A table pairs each error with its fixed text, which has to come
 * out the same from the error itself and from petLinkMessage. That function also takes exceptions
 * of other types and exception pointers, and each kind is checked for the text it yields. The text
 * rules are tried at their limits of length and alphabet.
 */
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_text_rules.h"
#include "library/pet_pack_import_error.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

namespace velvo {
namespace {

TEST(PetLinkError, EveryCaseHasItsFixedText) {
    // The status passed to serverUnavailable appears in its text, and so does the pet's name in
    // the last row. The detail given to networkUnavailable does not.
    struct Case {
        PetLinkError error;
        const char* text;
    } cases[] = {
        {PetLinkError::serverUnavailable(500), "服务器暂时不可用（500），请稍后再试。"},
        {PetLinkError::serverUnavailable(503), "服务器暂时不可用（503），请稍后再试。"},
        {PetLinkError::invalidPairInput(), "配对码格式不正确，请输入网页上的 8 位配对码。"},
        {PetLinkError::pairInvalid(), "配对码无效"},
        {PetLinkError::pairExpired(), "配对码已过期，请在网页重新获取"},
        {PetLinkError::pairUsed(), "配对码已被使用，请重新生成"},
        {PetLinkError::deviceUnpaired(), "请先连接账号"},
        // Pairing again cannot help a pet of another base: its own text says what will.
        {PetLinkError::credentialWithheld(), "这只桌宠来自另一个服务地址，这台设备的账号凭证不会发"
                                             "往那里。请删除这只桌宠，再从网页重新添加。"},
        {PetLinkError::deviceInvalid(), "设备连接已失效，请重新连接账号"},
        {PetLinkError::petForbidden(), "这只桌宠不属于当前账号"},
        {PetLinkError::petUnavailable(), "这只桌宠在服务器上暂时不可用，请稍后再试。"},
        {PetLinkError::networkUnavailable("connection refused"), "网络不可用，稍后会自动重试"},
        {PetLinkError::malformedResponse(), "服务器返回的数据无法识别，已放弃安装。"},
        {PetLinkError::missingContentHash(),
         "服务器返回的宠物包缺少校验头（X-Content-Hash），无法确认下载是否完整，请稍后重试。"},
        {PetLinkError::contentMismatch(), "下载内容校验不通过，已保留原有宠物。"},
        {PetLinkError::replacedPetHasCustomActions("Mochi"),
         "“Mochi”有自定义动作，从账号安装会覆盖它们，已取消安装。请先在桌宠库里恢复原动作，再重新安"
         "装。"},
    };
    for (const auto& c : cases) {
        // The text can be reached in three ways, and all three have to agree; the kind's name in
        // the output tells which row failed.
        EXPECT_EQ(c.error.errorDescription(), c.text) << caseName(c.error.kind());
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(petLinkMessage(c.error), c.text);
    }
    EXPECT_EQ(PetLinkError::serverUnavailable(502).statusCode(), 502);
    // An error that was made without a status reports 0.
    EXPECT_EQ(PetLinkError::pairUsed().statusCode(), 0);
    EXPECT_TRUE(PetLinkError::credentialWithheld().isCredentialWithheld());
    EXPECT_FALSE(PetLinkError::deviceUnpaired().isCredentialWithheld());
}

TEST(PetLinkError, MessagesOfOtherErrors) {
    EXPECT_EQ(petLinkMessage(PetPackImportError::archiveTooLarge()),
              PetPackImportError::archiveTooLarge().errorDescription());
    // A file-system error shows the system's text, not the paths in what().
    std::filesystem::filesystem_error missing(
        "cannot open", "/home/someone/x",
        std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(petLinkMessage(missing),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(petLinkMessage(std::runtime_error("plain")), "plain");
    // An exception pointer yields the text of the exception it holds.
    EXPECT_EQ(petLinkMessage(std::make_exception_ptr(PetLinkError::pairUsed())),
              "配对码已被使用，请重新生成");
}

TEST(PetLinkTextRules, Identifiers) {
    struct Case {
        // A std::string rather than a C string, because the last row holds a zero byte that would
        // end a C string after "p".
        std::string text;
        bool valid;
    } cases[] = {
        {"a", true},
        {std::string(128, 'x'), true},
        {std::string(129, 'x'), false},
        {"", false},
        {"pet.1", false},
        {"pet/1", false},
        {"Pet_-09", true},
        {"pet 1", false},
        {"p\xc3\xa9t", false},
        {std::string("p\0t", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPetLinkIdentifier(c.text), c.valid) << c.text;
    }
}

TEST(PetLinkTextRules, Hashes) {
    // 64 digits, the sixteen hex digits four times over, so each of them is shown to be accepted.
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = lower;
    for (auto& c : upper) {
        // toupper is undefined for negative values, hence the cast. Digits stay as they are; the
        // letters a to f alone make the difference.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(isPetLinkHash(lower));
    EXPECT_FALSE(isPetLinkHash(upper));
    // 63 characters here and 65 on the next line: one short and one over.
    EXPECT_FALSE(isPetLinkHash(lower.substr(1)));
    EXPECT_FALSE(isPetLinkHash(lower + "0"));
    // The length is right, 63 + 1 = 64, so the refusal has to come from "g", the first letter past
    // the hex digits.
    EXPECT_FALSE(isPetLinkHash(std::string(63, 'a') + "g"));
    EXPECT_FALSE(isPetLinkHash(""));
}

} // namespace
} // namespace velvo
