// The program's side of the digest module: opened once, by the first digest.
#include "account_link/pet_link_digest_module.h"

#include "platform/program_module.h"

#include <stdexcept>

namespace velvo {

std::unique_ptr<PetLinkSHA256Context> newPetLinkSHA256() {
    const auto& module = platform::loadProgramModuleOnce<PetLinkDigestEntry>(
        petLinkDigestModuleName, petLinkDigestEntrySymbol, "digest module");
    if (!module.entry) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return std::unique_ptr<PetLinkSHA256Context>(module.entry->newSHA256());
}

} // namespace velvo
