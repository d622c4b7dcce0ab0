// The manifest decoder over arbitrary manifest.json bytes, with the sentence a refusal shows.
#include "fuzz_target.h"
#include "pet/pet_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velvo::PetManifest manifest = velvo::decodePetManifest(velvo::fuzz::bytesOf(data, size));
        if (manifest.schemaVersion) {
            (void)velvo::parsedPetPackSchemaMajor(*manifest.schemaVersion);
        }
    } catch (const velvo::ManifestDecodingError& error) {
        // The decoder promises this error and nothing else; its sentence must be buildable.
        velvo::fuzz::require(!velvo::describeManifestDecodingFailure(error).empty());
    }
    return 0;
}
