/*
 * Locates the account files beside the pet library and answers from stored state whether the
 * device is paired and whether a linked pet is on disk. Pairing rests on two separate records, the
 * credential and the paired base. handlePetLinkAuthFailure removes one or both of them, and either
 * loss is enough for isPetLinkPaired to return false.
 */
#include "account_link/pet_link_account_state.h"

#include "account_link/pet_link_error.h"
#include "account_link/pet_link_server_base.h"
#include "library/pets_directory.h"

namespace velvo {

std::optional<std::filesystem::path>
petLinkStoreFile(const std::optional<std::filesystem::path>& petsDirectory) {
    return petLibraryFileURL(petsDirectory, "pet-links-v1.json");
}

std::optional<std::filesystem::path>
petLinkCredentialFallbackFile(const std::optional<std::filesystem::path>& petsDirectory) {
    return petLibraryFileURL(petsDirectory, "device-credential.json");
}

bool isPetLinkPaired(const PetLinkDeviceStore& devices,
                     const std::optional<std::filesystem::path>& credentialFallback,
                     PetLinkStateStore& links) {
    if (!devices.load(credentialFallback)) {
        return false;
    }
    const auto store = links.read();
    return store.pairedServerBase && normalizedPetLinkServerBase(*store.pairedServerBase);
}

bool linkedPetIsInstalled(const PetLinkState& link,
                          const std::optional<std::filesystem::path>& petsDirectory) {
    if (!petsDirectory) {
        return false;
    }
    const std::string& name = link.localDirId;
    // Joining would follow such names elsewhere: ".." climbs to the parent, an empty name yields
    // the pets directory itself, and a name with a leading slash replaces the whole path.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    // With the error_code overload, a folder that cannot be examined counts as not installed
    // instead of throwing.
    std::error_code error;
    return std::filesystem::is_directory(*petsDirectory / name, error);
}

void handlePetLinkAuthFailure(const std::exception& error, PetLinkDeviceStore& devices,
                              const std::optional<std::filesystem::path>& credentialFallback,
                              PetLinkStateStore& links) {
    // The pointer form of dynamic_cast gives null for other exception types, so callers can pass
    // whatever they caught.
    auto* linkError = dynamic_cast<const PetLinkError*>(&error);
    if (!linkError) {
        return;
    }
    switch (linkError->kind()) {
    case PetLinkError::Case::deviceInvalid:
        devices.clear(credentialFallback);
        links.savePairedServerBase(std::nullopt);
        break;
    case PetLinkError::Case::deviceUnpaired:
        links.savePairedServerBase(std::nullopt);
        break;
    default:
        break;
    }
}

} // namespace velvo
