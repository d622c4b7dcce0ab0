/*
 * Turns each import failure into a fixed Chinese user message and a plain case name. The factories
 * move their text into the constructor, which builds the message once and stores it, so what() can
 * hand out a pointer that stays valid while the error object lives unchanged. A new case needs a
 * branch in both switches here.
 */
#include "library/pet_pack_import_error.h"

namespace velvo {

namespace {

// Only the first six cases read the payload; for the others it is ignored. For example,
// incompatibleSchemaVersion with "3" puts 3 in the middle of the sentence, between the format
// version wording and the advice to upgrade.
std::string messageFor(PetPackImportError::Case kind, const std::string& payload) {
    using C = PetPackImportError::Case;
    switch (kind) {
    case C::archiveListingFailed:
        return "无法读取宠物包的文件清单（" + payload + "），文件可能不是有效的 .petpack 归档。";
    case C::archiveUnsafePath:
        return "宠物包里有不安全的文件路径：" + payload + "，已拒绝导入。";
    case C::invalidManifest:
        return "宠物包的 manifest.json 无法使用：" + payload;
    case C::incompatibleSchemaVersion:
        return "这个宠物包的格式版本是 " + payload +
               "，当前桌宠版本还不认识它，请先升级桌宠再导入。";
    case C::customContentConflict:
        return "新版本宠物包与你自定义过的动作「" + payload +
               "」争用同一处素材目录，为了不覆盖你的自定义内容，本次更新已取消。";
    case C::invalidFrame:
        return "宠物包中的动画帧无效：" + payload;
    case C::libraryUnavailable:
        return "无法访问“应用程序支持”中的宠物库。";
    case C::extractionFailed:
        return "宠物包无法解压，文件可能不完整或已经损坏。";
    case C::extractionTimedOut:
        return "宠物包解压超时，已停止导入。";
    // The 512MB is written out by hand and equals kPetPackMaximumArchiveBytes, 536'870'912 = 512 *
    // 1024 * 1024, so a change of that limit must be repeated here.
    case C::archiveTooLarge:
        return "宠物包超过 512MB 的安全上限，已拒绝导入。";
    case C::archiveTooManyEntries:
        return "宠物包内文件过多，已拒绝导入。";
    case C::archiveListingUnparsable:
        return "宠物包的文件清单无法解析，文件可能不是有效的 .petpack 归档。";
    case C::archiveListingMismatch:
        return "宠物包的文件清单前后不一致，可能正在被其他程序改动，请稍后重试。";
    case C::archiveEntryTypeInvalid:
        return "宠物包里含有目录和普通文件之外的条目（如符号链接），已拒绝导入。";
    case C::resourceLimitsExceeded:
        return "宠物包的动画数量或图片尺寸超过安全上限。";
    case C::missingIdle:
        return "宠物包缺少可用的 idle 待机动画。";
    case C::unsafeContents:
        return "宠物包包含不安全的文件路径，已拒绝导入。";
    }
    // Reached only by a value outside the enum; there is no default label, so compilers that check
    // enum switches can point out a case left out above.
    return {};
}

} // namespace

// The members are initialised in declaration order: kind_, payload_, message_. The message has to
// be built from payload_, since the parameter has already been moved from.
PetPackImportError::PetPackImportError(Case kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), message_(messageFor(kind_, payload_)) {}

PetPackImportError PetPackImportError::archiveListingFailed(std::string step) {
    return PetPackImportError(Case::archiveListingFailed, std::move(step));
}
PetPackImportError PetPackImportError::archiveUnsafePath(std::string path) {
    return PetPackImportError(Case::archiveUnsafePath, std::move(path));
}
PetPackImportError PetPackImportError::invalidManifest(std::string reason) {
    return PetPackImportError(Case::invalidManifest, std::move(reason));
}
PetPackImportError PetPackImportError::incompatibleSchemaVersion(std::string version) {
    return PetPackImportError(Case::incompatibleSchemaVersion, std::move(version));
}
PetPackImportError PetPackImportError::customContentConflict(std::string actionID) {
    return PetPackImportError(Case::customContentConflict, std::move(actionID));
}
PetPackImportError PetPackImportError::invalidFrame(std::string relativePath) {
    return PetPackImportError(Case::invalidFrame, std::move(relativePath));
}

// The names are string literals, so the pointer stays valid for the whole run and must not be
// freed.
const char* caseName(PetPackImportError::Case kind) {
    using C = PetPackImportError::Case;
    switch (kind) {
    case C::archiveListingFailed:
        return "archiveListingFailed";
    case C::archiveUnsafePath:
        return "archiveUnsafePath";
    case C::invalidManifest:
        return "invalidManifest";
    case C::incompatibleSchemaVersion:
        return "incompatibleSchemaVersion";
    case C::customContentConflict:
        return "customContentConflict";
    case C::invalidFrame:
        return "invalidFrame";
    case C::libraryUnavailable:
        return "libraryUnavailable";
    case C::extractionFailed:
        return "extractionFailed";
    case C::extractionTimedOut:
        return "extractionTimedOut";
    case C::archiveTooLarge:
        return "archiveTooLarge";
    case C::archiveTooManyEntries:
        return "archiveTooManyEntries";
    case C::archiveListingUnparsable:
        return "archiveListingUnparsable";
    case C::archiveListingMismatch:
        return "archiveListingMismatch";
    case C::archiveEntryTypeInvalid:
        return "archiveEntryTypeInvalid";
    case C::resourceLimitsExceeded:
        return "resourceLimitsExceeded";
    case C::missingIdle:
        return "missingIdle";
    case C::unsafeContents:
        return "unsafeContents";
    }
    return "unknown";
}

} // namespace velvo
