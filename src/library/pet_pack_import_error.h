#pragma once

#include <exception>
#include <string>

namespace velvo {

// The one error of pet directories and .petpack archives. Every case has a fixed user message;
// the first six embed a text (a path, a version, a step name...).
class PetPackImportError : public std::exception {
public:
    enum class Case {
        archiveListingFailed,
        archiveUnsafePath,
        invalidManifest,
        incompatibleSchemaVersion,
        customContentConflict,
        invalidFrame,
        libraryUnavailable,
        extractionFailed,
        extractionTimedOut,
        archiveTooLarge,
        archiveTooManyEntries,
        archiveListingUnparsable,
        archiveListingMismatch,
        archiveEntryTypeInvalid,
        resourceLimitsExceeded,
        missingIdle,
        unsafeContents,
    };

    static PetPackImportError archiveListingFailed(std::string step);
    static PetPackImportError archiveUnsafePath(std::string path);
    static PetPackImportError invalidManifest(std::string reason);
    static PetPackImportError incompatibleSchemaVersion(std::string version);
    static PetPackImportError customContentConflict(std::string actionID);
    static PetPackImportError invalidFrame(std::string relativePath);
    static PetPackImportError libraryUnavailable() {
        return PetPackImportError(Case::libraryUnavailable);
    }
    static PetPackImportError extractionFailed() {
        return PetPackImportError(Case::extractionFailed);
    }
    static PetPackImportError extractionTimedOut() {
        return PetPackImportError(Case::extractionTimedOut);
    }
    static PetPackImportError archiveTooLarge() {
        return PetPackImportError(Case::archiveTooLarge);
    }
    static PetPackImportError archiveTooManyEntries() {
        return PetPackImportError(Case::archiveTooManyEntries);
    }
    static PetPackImportError archiveListingUnparsable() {
        return PetPackImportError(Case::archiveListingUnparsable);
    }
    static PetPackImportError archiveListingMismatch() {
        return PetPackImportError(Case::archiveListingMismatch);
    }
    static PetPackImportError archiveEntryTypeInvalid() {
        return PetPackImportError(Case::archiveEntryTypeInvalid);
    }
    static PetPackImportError resourceLimitsExceeded() {
        return PetPackImportError(Case::resourceLimitsExceeded);
    }
    static PetPackImportError missingIdle() { return PetPackImportError(Case::missingIdle); }
    static PetPackImportError unsafeContents() { return PetPackImportError(Case::unsafeContents); }

    explicit PetPackImportError(Case kind, std::string payload = {});

    Case kind() const noexcept { return kind_; }
    // The embedded text of the first six cases; empty for the others.
    const std::string& payload() const noexcept { return payload_; }
    // The user's message, always present.
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const PetPackImportError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    Case kind_;
    std::string payload_;
    std::string message_;
};

// The case's name as written in code, for logs and test output.
const char* caseName(PetPackImportError::Case kind);

} // namespace velvo
