#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velvo {

// The attributes that name the device credential's one item in the system credential store.
inline constexpr std::string_view petLinkCredentialService = "com.zantor.velvo.device";
inline constexpr std::string_view petLinkCredentialAccount = "device-credential";
// The longest one call to the system credential store may take.
inline constexpr std::chrono::milliseconds petLinkSecretStoreCallLimit{5'000};

// The system credential store as the device credential uses it: one item, found, deleted and
// added by its service and account attributes, never with user interaction: a locked store
// counts as holding nothing and refuses to add. Tests substitute their own; the application uses
// the Secret Service.
class PetLinkSecretStore {
public:
    virtual ~PetLinkSecretStore() = default;
    // The item's value, or nothing (no item, a locked or missing store).
    virtual std::optional<std::string> findValue() = 0;
    // Deletes every item with the two attributes; failures are ignored.
    virtual void deleteValues() = 0;
    // Adds the item; false when the store refused it.
    virtual bool addValue(const std::string& value) = 0;
};

// The Secret Service (gnome-keyring, KWallet...) over D-Bus through libsecret, in the default
// collection (the login keyring).
// Each call is given up after callLimit (finding nothing, adding nothing).
class SecretServicePetLinkSecretStore : public PetLinkSecretStore {
public:
    explicit SecretServicePetLinkSecretStore(
        std::chrono::milliseconds callLimit = petLinkSecretStoreCallLimit)
        : callLimit_(callLimit) {}
    std::optional<std::string> findValue() override;
    void deleteValues() override;
    bool addValue(const std::string& value) override;

private:
    std::chrono::milliseconds callLimit_;
};

// The store the application uses.
PetLinkSecretStore& systemPetLinkSecretStore();

} // namespace velvo
