// The account's theme collections, fetched on the account queue for the library window.
#include "account_link/pet_link_collections_fetch.h"
#include "account_link/pet_link_constants.h"
#include "app/app_delegate.h"

namespace velvo {

std::vector<PetLinkCollectionSummary>
AppDelegate::fetchAccountCollections(const std::string& serverBase) {
    const std::optional<PetLinkDevice> device = loadPetLinkDevice();
    if (!device) {
        throw PetLinkError::deviceUnpaired();
    }
    const PetLinkRequest request = petLinkRequest(
        serverBase, std::string(petLinkClientPathPrefix) + "collections", "GET", device);
    const PetLinkDataResult reply = petLinkData(request, petLinkSmallReplyMaximumBytes);
    if (reply.response.statusCode != 200) {
        // Whatever the status, the stored credential stays: only the flows that own the
        // pairing drop it.
        throw petLinkError(reply.response, reply.body);
    }
    return acceptedPetLinkCollections(reply.body);
}

} // namespace velvo
