// The library-index decoder over arbitrary library-index-v1.json bytes.
#include "fuzz_target.h"
#include "library/library_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any refusal is an absent cache; the decoder throws nothing.
    auto cache = velvo::decodePetLibraryIndex(velvo::fuzz::bytesOf(data, size), "/pets");
    if (cache) {
        (void)velvo::encodePetLibraryIndex(*cache);
    }
    return 0;
}
