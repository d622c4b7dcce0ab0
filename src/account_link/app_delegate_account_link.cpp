// AppDelegate's account-link operations over the stores, requests, downloads and hashing of this
// folder: each one binds a pure routine to the application's pets directory, its link-state lock
// and its credential store.
#include "account_link/pet_link_account_state.h"
#include "account_link/pet_link_server_base.h"
#include "app/app_delegate.h"

namespace velvo {

// The velvo:: qualifier is essential here and in the other forwarding members: an unqualified call
// would find the member of the same name first, and this one would call itself without end.
std::string AppDelegate::petLinkDefaultBase() {
    return velvo::petLinkDefaultBase();
}

std::optional<std::filesystem::path> AppDelegate::petLinkCredentialFallbackURL() const {
    return petLinkCredentialFallbackFile(petsDirectoryURL());
}

std::optional<std::filesystem::path> AppDelegate::petLinkStoreURL() const {
    return petLinkStoreFile(petsDirectoryURL());
}

// The secret store set on the application takes precedence over the system's. The choice is made
// at each call, so a store set later is used from the next call on.
PetLinkDeviceStore AppDelegate::petLinkDeviceStore() const {
    return PetLinkDeviceStore(petLinkSecretStore_ ? *petLinkSecretStore_
                                                  : systemPetLinkSecretStore());
}

std::optional<PetLinkDevice> AppDelegate::loadPetLinkDevice() {
    auto device = petLinkDeviceStore().load(petLinkCredentialFallbackURL());
    // Only the returned copy gets the base; the stored credential is not rewritten here. The base
    // can still be absent afterwards, when no paired base is recorded.
    if (device && !device->serverBase) {
        // Stored before its base was kept with it: the paired base is where it came from.
        device->serverBase = petLinkStateStore().read().pairedServerBase;
    }
    return device;
}

// Each call makes a new object, but all of them are given the same petLinkStateLock, so the
// members here can use short-lived stores instead of keeping one.
PetLinkStateStore AppDelegate::petLinkStateStore() {
    return PetLinkStateStore(petLinkStoreURL(), petLinkStateLock);
}

// No lock is taken in this member or in the two Locked ones below; they go straight to the store's
// Locked methods, unlike loadPetLinkDevice, which uses the plain read.
PetLinkStore AppDelegate::readPetLinkStoreLocked() {
    return petLinkStateStore().readLocked();
}

void AppDelegate::writePetLinkStoreLocked(const PetLinkStore& store) {
    petLinkStateStore().writeLocked(store);
}

// Taken by value and moved on, so a caller that is done with its list can hand it over without a
// copy.
void AppDelegate::writePetLinkStatesLocked(std::vector<PetLinkState> links) {
    petLinkStateStore().writeStatesLocked(std::move(links));
}

void AppDelegate::savePairedServerBase(const std::optional<std::string>& serverBase) {
    petLinkStateStore().savePairedServerBase(serverBase);
}

void AppDelegate::savePetLinkState(const PetLinkState& state) {
    petLinkStateStore().savePetLinkState(state);
}

void AppDelegate::removePetLinkState(std::string_view petId) {
    petLinkStateStore().removePetLinkState(petId);
}

bool AppDelegate::isPetLinkPaired() {
    auto links = petLinkStateStore();
    return velvo::isPetLinkPaired(petLinkDeviceStore(), petLinkCredentialFallbackURL(), links);
}

bool AppDelegate::linkedPetIsInstalled(const PetLinkState& link) const {
    return velvo::linkedPetIsInstalled(link, petsDirectoryURL());
}

// Supplies the credential store, its fallback file and the link states together; what a given
// error leads to is decided in the free function.
void AppDelegate::handlePetLinkAuthFailure(const std::exception& error) {
    auto devices = petLinkDeviceStore();
    auto links = petLinkStateStore();
    velvo::handlePetLinkAuthFailure(error, devices, petLinkCredentialFallbackURL(), links);
}

PetLinkRequest AppDelegate::petLinkRequest(std::string_view serverBase, std::string_view path,
                                           std::string_view method,
                                           const std::optional<PetLinkDevice>& device) {
    // A loaded credential carries its base; only one made elsewhere sends us to the store.
    std::optional<std::string> pairedServerBase;
    // The state store is read only for a credential without a base. With no device, or with one
    // that carries its base, pairedServerBase stays empty and the read is saved.
    if (device && !device->serverBase) {
        pairedServerBase = petLinkStateStore().read().pairedServerBase;
    }
    return velvo::petLinkRequest(serverBase, path, method, device, pairedServerBase);
}

std::string AppDelegate::petLinkAppVersion() {
    return velvo::petLinkAppVersion();
}

PetLinkDataResult AppDelegate::petLinkData(const PetLinkRequest& request,
                                           std::int64_t maximumBytes) {
    return velvo::petLinkData(request, maximumBytes);
}

PetLinkDownloadResult AppDelegate::petLinkDownload(const PetLinkRequest& request,
                                                   const std::filesystem::path& destination,
                                                   std::int64_t maximumBytes,
                                                   const PetLinkDownloadProgress& progress) {
    return velvo::petLinkDownload(request, destination, maximumBytes, progress);
}

// Returns the error instead of throwing it, which leaves that to the caller, as
// fetchAccountCollections does for any status but 200.
PetLinkError AppDelegate::petLinkError(const PetLinkResponse& response,
                                       const std::optional<std::string>& body) {
    return velvo::petLinkError(response, body);
}

std::vector<PetLinkFileIndexEntry>
AppDelegate::petLinkFileIndex(const std::filesystem::path& root) {
    return velvo::petLinkFileIndex(root);
}

// Takes a list of the kind petLinkFileIndex returns, so one scan of a folder can serve both as the
// index and as the map.
std::map<std::string, std::string>
AppDelegate::petLinkFileMap(const std::vector<PetLinkFileIndexEntry>& index) {
    return velvo::petLinkFileMap(index);
}

std::string AppDelegate::petLinkMessage(const std::exception& error) {
    return velvo::petLinkMessage(error);
}

} // namespace velvo
