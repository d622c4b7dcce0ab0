// The entry point of the transfer module (built as a module of its own, not into the
// program): runPetLinkTransfer's libcurl implementation.
#include "account_link/pet_link_transfer_module.h"

extern "C" __attribute__((visibility("default"))) const velvo::PetLinkTransferEntry*
velvoPetLinkTransferEntry() {
    static const velvo::PetLinkTransferEntry entry{.run = &velvo::runPetLinkTransfer};
    return &entry;
}
