// The boundary between the program and its transfer module. libcurl and what it pulls in are
// loaded only when the account link first talks to the server: runPetLinkTransfer's libcurl
// implementation lives in a module of its own, opened then, and reached through this entry.
#pragma once

#include "account_link/pet_link_transfer.h"

namespace velvo {

// What the module offers: its one entry point, a function of no arguments, gives it.
struct PetLinkTransferEntry {
    // runPetLinkTransfer, as the module runs it.
    PetLinkTransferOutcome (*run)(const PetLinkRequest& request, PetLinkTransferSink& sink,
                                  const PetLinkTransferLimits& limits,
                                  const std::function<void(const PetLinkTransferProgress&)>& poll);
};
inline constexpr const char* petLinkTransferEntrySymbol = "velvoPetLinkTransferEntry";
inline constexpr const char* petLinkTransferModuleName = "libvelvo_pet_link_transfer.so";

} // namespace velvo
