#pragma once

#include <exception>
#include <string>

namespace velvo {

// The one error of the account link. Every case has a fixed user message; `serverUnavailable`
// embeds the HTTP status.
class PetLinkError : public std::exception {
public:
    enum class Case {
        serverUnavailable,
        invalidPairInput,
        pairInvalid,
        pairExpired,
        pairUsed,
        deviceUnpaired,
        deviceInvalid,
        petForbidden,
        petUnavailable,
        networkUnavailable,
        malformedResponse,
        missingContentHash,
        contentMismatch,
        // Raised before sending anything: the stored credential was issued by another service
        // base than the request's. Pairing again cannot help the pet of that other base.
        credentialWithheld,
        // A first install would replace a local pet that carries the user's custom actions.
        replacedPetHasCustomActions,
    };

    static PetLinkError serverUnavailable(int status) {
        return PetLinkError(Case::serverUnavailable, status);
    }
    static PetLinkError invalidPairInput() { return PetLinkError(Case::invalidPairInput); }
    static PetLinkError pairInvalid() { return PetLinkError(Case::pairInvalid); }
    static PetLinkError pairExpired() { return PetLinkError(Case::pairExpired); }
    static PetLinkError pairUsed() { return PetLinkError(Case::pairUsed); }
    static PetLinkError deviceUnpaired() { return PetLinkError(Case::deviceUnpaired); }
    static PetLinkError deviceInvalid() { return PetLinkError(Case::deviceInvalid); }
    static PetLinkError petForbidden() { return PetLinkError(Case::petForbidden); }
    static PetLinkError petUnavailable() { return PetLinkError(Case::petUnavailable); }
    static PetLinkError networkUnavailable(std::string diagnostic = {}) {
        PetLinkError error(Case::networkUnavailable);
        error.diagnostic_ = std::move(diagnostic);
        return error;
    }
    static PetLinkError malformedResponse(std::string diagnostic = {}) {
        PetLinkError error(Case::malformedResponse);
        error.diagnostic_ = std::move(diagnostic);
        return error;
    }
    static PetLinkError missingContentHash() { return PetLinkError(Case::missingContentHash); }
    static PetLinkError contentMismatch() { return PetLinkError(Case::contentMismatch); }

    // The pairing itself is intact, so the reaction to authentication failures leaves it alone.
    static PetLinkError credentialWithheld() { return PetLinkError(Case::credentialWithheld); }
    // petName: the local pet as the library names it.
    static PetLinkError replacedPetHasCustomActions(const std::string& petName);

    explicit PetLinkError(Case kind, int status = 0);

    Case kind() const noexcept { return kind_; }
    // The HTTP status of `serverUnavailable`; 0 for the other cases.
    int statusCode() const noexcept { return status_; }
    bool isCredentialWithheld() const noexcept { return kind_ == Case::credentialWithheld; }
    // What went wrong underneath (a transport error's text, never a header or a secret); for
    // logs and tests, never shown to the user.
    const std::string& diagnostic() const noexcept { return diagnostic_; }
    // The user's message, always present.
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const PetLinkError& other) const {
        return kind_ == other.kind_ && status_ == other.status_;
    }

private:
    Case kind_;
    int status_ = 0;
    std::string diagnostic_;
    std::string message_;
};

// The case's name as written in code, for logs and test output.
const char* caseName(PetLinkError::Case kind);

// The user text of any error of the account link: the fixed message of `PetLinkError` and
// `PetPackImportError`, the system's description of a file-system error, else what() says.
std::string petLinkMessage(const std::exception& error);
std::string petLinkMessage(const std::exception_ptr& error);

} // namespace velvo
