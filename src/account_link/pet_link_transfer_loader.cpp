// runPetLinkTransfer as the program has it: each call goes to the transfer module, opened
// once, by the first transfer.
#include "account_link/pet_link_transfer_module.h"

#include "platform/program_module.h"

namespace velvo {

PetLinkTransferOutcome
runPetLinkTransfer(const PetLinkRequest& request, PetLinkTransferSink& sink,
                   const PetLinkTransferLimits& limits,
                   const std::function<void(const PetLinkTransferProgress&)>& poll) {
    const auto& module = platform::loadProgramModuleOnce<PetLinkTransferEntry>(
        petLinkTransferModuleName, petLinkTransferEntrySymbol, "transfer module");
    if (!module.entry) {
        // Nothing was sent: a transport failure, as a missing network stack would be.
        PetLinkTransferOutcome outcome;
        outcome.ending = PetLinkTransferOutcome::Ending::failed;
        outcome.diagnostic = "the transfer module is not available: " + module.error;
        return outcome;
    }
    return module.entry->run(request, sink, limits, poll);
}

} // namespace velvo
