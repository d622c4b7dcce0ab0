#pragma once

#include <exception>
#include <string>

namespace velvo {

// The result of updating one linked pet; failures are carried, never thrown.
struct PetLinkUpdateOutcome {
    enum class Kind { forbidden, busy, failed, updated, unchanged };

    Kind kind = Kind::unchanged;
    // The pet's display name for forbidden and busy.
    std::string name;
    // The failure for failed.
    std::exception_ptr error;

    static PetLinkUpdateOutcome forbidden(std::string name) {
        return {.kind = Kind::forbidden, .name = std::move(name), .error = {}};
    }
    static PetLinkUpdateOutcome busy(std::string name) {
        return {.kind = Kind::busy, .name = std::move(name), .error = {}};
    }
    static PetLinkUpdateOutcome failed(std::exception_ptr error) {
        return {.kind = Kind::failed, .name = {}, .error = std::move(error)};
    }
    static PetLinkUpdateOutcome updated() {
        return {.kind = Kind::updated, .name = {}, .error = {}};
    }
    static PetLinkUpdateOutcome unchanged() {
        return {.kind = Kind::unchanged, .name = {}, .error = {}};
    }
};

} // namespace velvo
