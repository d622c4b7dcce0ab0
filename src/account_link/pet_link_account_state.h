#pragma once

#include "account_link/pet_link_device_store.h"
#include "account_link/pet_link_state.h"
#include "account_link/pet_link_state_store.h"

#include <exception>
#include <filesystem>
#include <optional>

namespace velvo {

// "pet-links-v1.json" and "device-credential.json" lie in the pets directory's parent folder;
// without a pets directory they have no location.
std::optional<std::filesystem::path>
petLinkStoreFile(const std::optional<std::filesystem::path>& petsDirectory);
std::optional<std::filesystem::path>
petLinkCredentialFallbackFile(const std::optional<std::filesystem::path>& petsDirectory);

// Paired: a credential loads, and the store (read under its lock) has a paired base that
// normalises.
bool isPetLinkPaired(const PetLinkDeviceStore& devices,
                     const std::optional<std::filesystem::path>& credentialFallback,
                     PetLinkStateStore& links);

// The link's folder exists in the pets directory (a symbolic link to a folder counts). A
// localDirId that is not one plain folder name never counts: it would name a place outside the
// pets directory.
bool linkedPetIsInstalled(const PetLinkState& link,
                          const std::optional<std::filesystem::path>& petsDirectory);

// Forgets the pairing after the service refused the device: deviceInvalid clears the credential
// and the paired base, deviceUnpaired the paired base only. Any other error, and a credential
// withheld from a base it does not belong to, change nothing.
void handlePetLinkAuthFailure(const std::exception& error, PetLinkDeviceStore& devices,
                              const std::optional<std::filesystem::path>& credentialFallback,
                              PetLinkStateStore& links);

} // namespace velvo
