#include "account_link/pet_link_secret_store.h"

#include "platform/log.h"

#include <libsecret/secret.h>

namespace velvo {

namespace {

const SecretSchema* credentialSchema() {
    // Items are matched by the two attributes alone, whatever schema name wrote them.
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "com.zantor.velvo.device";
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

const std::string service(petLinkCredentialService);
const std::string account(petLinkCredentialAccount);

// The store's own explanation (never the value) for the system log.
void logFailure(const char* what, GError* error) {
    if (!error) {
        return;
    }
    platform::systemLog(std::string(what) + ": " + (error->message ? error->message : "unknown"));
    g_error_free(error);
}

} // namespace

std::optional<std::string> SecretServicePetLinkSecretStore::findValue() {
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(credentialSchema(), nullptr, &error, "service", service.c_str(),
                                    "account", account.c_str(), nullptr);
    if (error) {
        logFailure("could not read the device credential from the Secret Service", error);
    }
    if (!value) {
        return std::nullopt;
    }
    std::string result(value);
    secret_password_free(value);
    return result;
}

void SecretServicePetLinkSecretStore::deleteValues() {
    GError* error = nullptr;
    secret_password_clear_sync(credentialSchema(), nullptr, &error, "service", service.c_str(),
                               "account", account.c_str(), nullptr);
    logFailure("could not delete the device credential from the Secret Service", error);
}

bool SecretServicePetLinkSecretStore::addValue(const std::string& value) {
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(
        credentialSchema(), SECRET_COLLECTION_DEFAULT, "Velvo device credential", value.c_str(),
        nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    logFailure("could not store the device credential in the Secret Service", error);
    return stored;
}

PetLinkSecretStore& systemPetLinkSecretStore() {
    static SecretServicePetLinkSecretStore store;
    return store;
}

} // namespace velvo
