// runPetLinkTransfer as the program has it: each call goes to the transfer module, opened
// once, by the first transfer.
#include "account_link/pet_link_transfer_module.h"

#include "platform/log.h"
#include "platform/program_module.h"

#include <mutex>
#include <string>

namespace velvo {
namespace {

struct LoadedModule {
    const PetLinkTransferEntry* entry = nullptr;
    std::string error;
};

const LoadedModule& transferModule() {
    static LoadedModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        const platform::ProgramModule opened =
            platform::openProgramModule(petLinkTransferModuleName, petLinkTransferEntrySymbol);
        if (opened.entry) {
            module.entry = reinterpret_cast<PetLinkTransferEntryPoint>(opened.entry)();
        } else {
            module.error = opened.error;
        }
        if (!module.entry) {
            platform::systemLog("cannot load the transfer module: " + module.error);
        }
    });
    return module;
}

} // namespace

PetLinkTransferOutcome
runPetLinkTransfer(const PetLinkRequest& request, PetLinkTransferSink& sink,
                   const PetLinkTransferLimits& limits,
                   const std::function<void(const PetLinkTransferProgress&)>& poll) {
    const LoadedModule& module = transferModule();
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
