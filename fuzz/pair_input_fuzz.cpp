// The pairing input parser over arbitrary typed, pasted or opened text.
#include "account_link/pet_link_text_rules.h"
#include "account_link/pet_pair_input.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto intent = velvo::parsePetPairIntent(velvo::fuzz::bytesOf(data, size));
    if (intent) {
        // What goes to the service is always a canonical code, and a target a pet id.
        velvo::fuzz::require(velvo::normalizedPetPairCode(intent->code) == intent->code);
        velvo::fuzz::require(!intent->targetPetId ||
                             velvo::isPetLinkIdentifier(*intent->targetPetId));
        (void)velvo::petPairCodeForRequest(intent->code);
    }
    return 0;
}
