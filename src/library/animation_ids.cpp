/*
 * Lists a pet's action ids by reading its manifest from disk on each call. Ids found in
 * petActionMenuDefinitions come first, in that table's order; the remaining keys of the animations
 * table are gathered, sorted with plainOrderLess and appended. A failed read or decode ends in an
 * empty list, so a caller cannot tell a broken manifest from one without animations.
 */
#include "library/animation_ids.h"

#include "library/library_orderings.h"
#include "pet/pet_constants.h"
#include "pet/pet_manifest.h"
#include "pet/pet_manifest_file.h"

#include <algorithm>

namespace velvo {

std::vector<std::string> animationIDs(const PetRecord& pet) {
    PetManifest manifest;
    try {
        manifest = decodePetManifest(
            readManifestFile(pet.baseURL / "manifest.json", FinalSymlink::follow));
    } catch (const std::exception&) {
        return {};
    }
    if (!manifest.animations) {
        return {};
    }
    const auto& animations = *manifest.animations;
    std::vector<std::string> result;
    // Walking the fixed table, not the manifest, gives the order: a manifest holding the table's
    // third and first ids lists the first one first.
    for (const PetActionMenuDefinition& known : petActionMenuDefinitions) {
        if (animations.contains(std::string(known.id))) {
            result.emplace_back(known.id);
        }
    }
    std::vector<std::string> custom;
    for (const auto& entry : animations) {
        // A name, not a structured binding: clang before 16 cannot capture those.
        const std::string& id = entry.first;
        bool isKnown =
            std::any_of(petActionMenuDefinitions.begin(), petActionMenuDefinitions.end(),
                        [&](const PetActionMenuDefinition& known) { return known.id == id; });
        if (!isKnown) {
            custom.push_back(id);
        }
    }
    std::stable_sort(custom.begin(), custom.end(), [](const std::string& a, const std::string& b) {
        return plainOrderLess(a, b);
    });
    result.insert(result.end(), custom.begin(), custom.end());
    return result;
}

} // namespace velvo
