// The decoder of the account service's pair reply over arbitrary reply bodies.
#include "account_link/pet_link_json.h"
#include "account_link/pet_link_pair_response.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals are an absent reply; the decoder throws nothing.
    (void)velvo::decodePetLinkRecord<velvo::PetLinkPairResponse>(velvo::fuzz::bytesOf(data, size));
    return 0;
}
