#pragma once

#include <exception>

namespace velvo {

// The errors of custom actions (video to frames, replace, restore, the journaled swap), each
// with one fixed user message.
class CustomVideoError : public std::exception {
public:
    enum class Case {
        unreadableVideo,
        videoTooLarge,
        videoTooShort,
        noVisibleFrames,
        unsafeAction,
        invalidManifest,
        actionMissing,
        processingFailed,
        originalMissing,
    };

    explicit CustomVideoError(Case kind) noexcept : kind_(kind) {}

    static CustomVideoError unreadableVideo() { return CustomVideoError(Case::unreadableVideo); }
    static CustomVideoError videoTooLarge() { return CustomVideoError(Case::videoTooLarge); }
    static CustomVideoError videoTooShort() { return CustomVideoError(Case::videoTooShort); }
    static CustomVideoError noVisibleFrames() { return CustomVideoError(Case::noVisibleFrames); }
    static CustomVideoError unsafeAction() { return CustomVideoError(Case::unsafeAction); }
    static CustomVideoError invalidManifest() { return CustomVideoError(Case::invalidManifest); }
    static CustomVideoError actionMissing() { return CustomVideoError(Case::actionMissing); }
    static CustomVideoError processingFailed() { return CustomVideoError(Case::processingFailed); }
    static CustomVideoError originalMissing() { return CustomVideoError(Case::originalMissing); }

    Case kind() const noexcept { return kind_; }
    // The user's message; never empty.
    const char* errorDescription() const noexcept;
    const char* what() const noexcept override { return errorDescription(); }

    bool operator==(const CustomVideoError& other) const noexcept { return kind_ == other.kind_; }

private:
    Case kind_;
};

// The case's name as written in code, for logs and test output.
const char* caseName(CustomVideoError::Case kind) noexcept;

} // namespace velvo
