/*
 * Turns a failure of the account link into text for the user. The constructor looks up the fixed
 * message from the case once and stores it, so errorDescription() and what() merely hand out a
 * stored string. caseName gives the matching identifier for logs. The two petLinkMessage overloads
 * reduce a caught exception to one displayable string, the pointer form rethrowing it to reach the
 * reference form.
 */
#include "account_link/pet_link_error.h"

#include "library/pet_pack_import_error.h"

#include <system_error>

namespace velvo {

namespace {

std::string messageFor(PetLinkError::Case kind, int status) {
    using Case = PetLinkError::Case;
    // A new Case needs its own branch here: there is no default, and an unlisted value would end
    // in the empty string below.
    switch (kind) {
    case Case::serverUnavailable:
        return "服务器暂时不可用（" + std::to_string(status) + "），请稍后再试。";
    case Case::invalidPairInput:
        return "配对码格式不正确，请输入网页上的 8 位配对码。";
    case Case::pairInvalid:
        return "配对码无效";
    case Case::pairExpired:
        return "配对码已过期，请在网页重新获取";
    case Case::pairUsed:
        return "配对码已被使用，请重新生成";
    case Case::deviceUnpaired:
        return "请先连接账号";
    case Case::deviceInvalid:
        return "设备连接已失效，请重新连接账号";
    case Case::petForbidden:
        return "这只桌宠不属于当前账号";
    case Case::petUnavailable:
        return "这只桌宠在服务器上暂时不可用，请稍后再试。";
    case Case::networkUnavailable:
        return "网络不可用，稍后会自动重试";
    case Case::malformedResponse:
        return "服务器返回的数据无法识别，已放弃安装。";
    case Case::missingContentHash:
        return "服务器返回的宠物包缺少校验头（X-Content-Hash），无法确认下载是否完整，请稍后重试。";
    case Case::contentMismatch:
        return "下载内容校验不通过，已保留原有宠物。";
    case Case::credentialWithheld:
        return "这只桌宠来自另一个服务地址，这台设备的账号凭证不会发往那里。请删除这只桌宠，"
               "再从网页重新添加。";
    case Case::replacedPetHasCustomActions:
        return "本机的同款桌宠有自定义动作，从账号安装会覆盖它们，已取消安装。";
    }
    return {};
}

} // namespace

// The status survives only for serverUnavailable, so PetLinkError(Case::pairUsed, 409) stores 0
// and equals pairUsed(). The message is built from the member status_, which relies on status_
// being declared before message_ in the class.
PetLinkError::PetLinkError(Case kind, int status)
    : kind_(kind), status_(kind == Case::serverUnavailable ? status : 0),
      message_(messageFor(kind, status_)) {}

// Starts from the fixed message and overwrites it with one that names the pet. Equality compares
// case and status alone, so errors about two different pets still compare equal.
PetLinkError PetLinkError::replacedPetHasCustomActions(const std::string& petName) {
    PetLinkError error(Case::replacedPetHasCustomActions);
    error.message_ = "“" + petName +
                     "”有自定义动作，从账号安装会覆盖它们，已取消安装。请先在桌宠库里恢复原动作，"
                     "再重新安装。";
    return error;
}

const char* caseName(PetLinkError::Case kind) {
    using Case = PetLinkError::Case;
    switch (kind) {
    case Case::serverUnavailable:
        return "serverUnavailable";
    case Case::invalidPairInput:
        return "invalidPairInput";
    case Case::pairInvalid:
        return "pairInvalid";
    case Case::pairExpired:
        return "pairExpired";
    case Case::pairUsed:
        return "pairUsed";
    case Case::deviceUnpaired:
        return "deviceUnpaired";
    case Case::deviceInvalid:
        return "deviceInvalid";
    case Case::petForbidden:
        return "petForbidden";
    case Case::petUnavailable:
        return "petUnavailable";
    case Case::networkUnavailable:
        return "networkUnavailable";
    case Case::malformedResponse:
        return "malformedResponse";
    case Case::missingContentHash:
        return "missingContentHash";
    case Case::contentMismatch:
        return "contentMismatch";
    case Case::credentialWithheld:
        return "credentialWithheld";
    case Case::replacedPetHasCustomActions:
        return "replacedPetHasCustomActions";
    }
    // Reached only by a value outside the listed enumerators.
    return "unknown";
}

// Probes the dynamic type from the link's own errors towards general ones. what() is the last
// resort, so the text of a plain std::runtime_error reaches the user as it was written.
std::string petLinkMessage(const std::exception& error) {
    if (auto* link = dynamic_cast<const PetLinkError*>(&error)) {
        return link->errorDescription();
    }
    if (auto* import = dynamic_cast<const PetPackImportError*>(&error)) {
        return import->errorDescription();
    }
    // The system's description alone: what() of a file-system error also carries paths.
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().message();
    }
    return error.what();
}

std::string petLinkMessage(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so no error gives an empty text instead.
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return petLinkMessage(caught);
    } catch (...) {
        // A thrown value that does not derive from std::exception carries no text to show.
        return "未知错误";
    }
}

} // namespace velvo
