// The decoder of the account service's collections reply over arbitrary reply bodies.
#include "account_link/pet_link_collections_response.h"
#include "account_link/pet_link_json.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals are an absent reply; the decoder throws nothing.
    (void)velvo::decodePetLinkRecord<velvo::PetLinkCollectionsResponse>(
        velvo::fuzz::bytesOf(data, size));
    return 0;
}
