#pragma once

#include "account_link/pet_link_update_outcome.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// Why the account's pets are checked for updates: silently once at launch, or because the user
// asked (which reports every outcome).
enum class PetLinkUpdateCheck { atLaunch, manual };

// The outcomes of one check, in link order; unchanged pets are not counted.
struct PetLinkUpdateTally {
    int updatedCount = 0;
    std::vector<std::string> forbiddenNames;
    std::vector<std::string> busyNames;
    std::vector<std::exception_ptr> errors;

    void add(const PetLinkUpdateOutcome& outcome);
};

enum class PetLinkAccountPrompt { none, open };

// What the check's end shows: the one status text (none: the status stays as it was) and whether
// the account prompt opens.
struct PetLinkUpdateSummary {
    std::optional<std::string> status;
    PetLinkAccountPrompt prompt = PetLinkAccountPrompt::none;

    bool operator==(const PetLinkUpdateSummary&) const = default;
};

// The first rule that applies: credential errors (invalid before unpaired, with the prompt in a
// manual check), all errors network ones, a count of failed pets, then, without errors, forbidden
// pets (manual only), busy pets, the updated count, "up to date" (manual only).
PetLinkUpdateSummary petLinkUpdateSummary(const PetLinkUpdateTally& tally,
                                          PetLinkUpdateCheck check);

} // namespace velvo
