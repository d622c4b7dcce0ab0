#pragma once

#include "account_link/pet_link_device.h"
#include "account_link/pet_link_secret_store.h"

#include <filesystem>
#include <optional>

namespace velvo {

// The device credential, kept as one item of the system credential store. A fallback file
// "device-credential.json" (beside the pets directory) is only ever read: a credential found there
// is moved into the credential store and the file removed, so the secret does not stay on disk in
// the clear. Nothing is cached: every call asks the store and the file again.
class PetLinkDeviceStore {
public:
    explicit PetLinkDeviceStore(PetLinkSecretStore& secrets) : secrets_(secrets) {}

    // The stored credential, or nothing. Never fails: an unreadable or undecodable item falls back
    // to the file, an unreadable or undecodable file gives nothing.
    std::optional<PetLinkDevice>
    load(const std::optional<std::filesystem::path>& fallbackFile) const;
    // Replaces the item and removes the fallback file. When the store refuses the item the
    // credential is kept nowhere; the caller notices when it loads it again.
    void save(const PetLinkDevice& device,
              const std::optional<std::filesystem::path>& fallbackFile);
    // Deletes the item and the fallback file.
    void clear(const std::optional<std::filesystem::path>& fallbackFile);

private:
    PetLinkSecretStore& secrets_;
};

// Largest fallback file read.
inline constexpr std::size_t petLinkCredentialFileMaximumBytes = 65'536;

} // namespace velvo
