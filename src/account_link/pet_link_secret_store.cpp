/*
 * Looks up, deletes and adds the device credential through libsecret's blocking calls. Each of the
 * three store methods makes its own BoundedCancellable first, then connects, then searches or
 * writes with that one cancellable, so the limit covers the whole method and not each D-Bus call.
 * Items and keyrings are tested for being locked before they are touched, because going on would
 * bring up a password prompt. Failures end in the system log through logFailure(), and the caller
 * sees nothing found or nothing added.
 */
#include "account_link/pet_link_secret_store.h"

#include "platform/log.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velvo {

namespace {

// Built once, at the first call. The value-initialised struct leaves the entries after the second
// attribute zeroed, and a null name is what ends the list for libsecret.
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

// Copied into strings because libsecret takes null-terminated text, which a string_view does not
// promise.
const std::string service(petLinkCredentialService);
const std::string account(petLinkCredentialAccount);

// The store's own explanation (never the value) for the system log.
void logFailure(const char* what, GError* error) {
    // Callers pass their GError on without testing it: null means that the call reported no error.
    // A real one is owned and freed here, so it must not be used afterwards.
    if (!error) {
        return;
    }
    platform::systemLog(std::string(what) + ": " + (error->message ? error->message : "unknown"));
    g_error_free(error);
}

// A cancellable that cancels itself once the limit has passed, so that a Secret Service that
// does not answer (a hung daemon, a bus that never activates it) cannot hold the caller longer.
class BoundedCancellable {
public:
    explicit BoundedCancellable(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()) {
        // The watchdog holds a reference of its own, which it drops itself when it ends.
        g_object_ref(cancellable_);
        watchdog_ = std::thread([this, limit, cancellable = cancellable_] {
            std::unique_lock lock(mutex_);
            // The wait gives false when the limit has passed with done_ still unset, and only then
            // is the call cancelled. With 5000 ms, a method that ends after 200 ms wakes the
            // thread early and nothing is cancelled.
            if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                g_cancellable_cancel(cancellable);
            }
            g_object_unref(cancellable);
        });
    }
    // Sets done_ under the mutex, so that the watchdog cannot miss the change between testing it
    // and going to sleep.
    ~BoundedCancellable() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        // The thread uses the mutex, the condition and done_ of this object, so it must have ended
        // before they are destroyed.
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The trailing nullptr ends the variadic list of name and value pairs. The names and types must
// agree with credentialSchema().
std::unique_ptr<GHashTable, HashTableUnref> credentialAttributes() {
    return std::unique_ptr<GHashTable, HashTableUnref>(secret_attributes_build(
        credentialSchema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// Returns null when the service cannot be reached or the limit passes. The session that carries
// secrets is opened here already, so its cost falls under the same limit.
GObjectPtr<SecretService> connectedService(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* connected =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    logFailure("could not reach the Secret Service", error);
    return GObjectPtr<SecretService>(connected);
}

// The matching items, locked ones included but never unlocked: a search without the unlock flag
// neither prompts nor loads the secrets of locked items.
struct ItemList {
    // Owns both the list and a reference to each item in it. Null is a valid empty list.
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

void searchItems(SecretService* connected, GCancellable* cancellable, ItemList& found) {
    GError* error = nullptr;
    auto attributes = credentialAttributes();
    // SECRET_SEARCH_ALL asks for every match instead of the first one, which deleteValues() relies
    // on to remove duplicates. A failed search leaves the list null, so callers treat it like one
    // without matches.
    found.items = secret_service_search_sync(
        connected, credentialSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable,
        &error);
    logFailure("could not search the Secret Service for the device credential", error);
}

} // namespace

// Returns the first unlocked item that has readable text. A locked or unreadable match does not
// end the search, since a later one may still serve.
std::optional<std::string> SecretServicePetLinkSecretStore::findValue() {
    BoundedCancellable bound(callLimit_);
    auto connected = connectedService(bound.get());
    if (!connected) {
        return std::nullopt;
    }
    ItemList found;
    searchItems(connected.get(), bound.get(), found);
    bool sawLocked = false;
    for (GList* node = found.items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) {
            continue;
        }
        // The text is null when the secret is not of a text type. It belongs to the SecretValue,
        // so it is copied before the reference is dropped.
        const gchar* text = secret_value_get_text(value);
        std::optional<std::string> result;
        if (text) {
            result = std::string(text);
        }
        secret_value_unref(value);
        if (result) {
            return result;
        }
    }
    // Reached only without a usable item, so a locked duplicate beside a readable one is not
    // logged.
    if (sawLocked) {
        platform::systemLog("the keyring that holds the device credential is locked; the device "
                            "counts as not paired until it is unlocked");
    }
    return std::nullopt;
}

void SecretServicePetLinkSecretStore::deleteValues() {
    BoundedCancellable bound(callLimit_);
    auto connected = connectedService(bound.get());
    if (!connected) {
        return;
    }
    ItemList found;
    searchItems(connected.get(), bound.get(), found);
    for (GList* node = found.items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            // Deleting a locked item would ask to unlock it.
            platform::systemLog("could not delete the device credential: its keyring is locked");
            continue;
        }
        GError* error = nullptr;
        // A failure is logged and the loop goes on to the next item. All deletions share one
        // limit: once it has passed, the remaining ones fail as cancelled.
        secret_item_delete_sync(item, bound.get(), &error);
        logFailure("could not delete the device credential from the Secret Service", error);
    }
}

bool SecretServicePetLinkSecretStore::addValue(const std::string& value) {
    BoundedCancellable bound(callLimit_);
    auto connected = connectedService(bound.get());
    if (!connected) {
        return false;
    }
    GError* error = nullptr;
    // The result can be null without an error, when no collection has the default alias, so the
    // pointer is tested apart from the error.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        connected.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, bound.get(), &error));
    logFailure("could not open the default keyring", error);
    if (!collection) {
        return false;
    }
    if (secret_collection_get_locked(collection.get())) {
        // Storing into a locked keyring would ask for its password.
        platform::systemLog("could not store the device credential: the default keyring is locked");
        return false;
    }
    auto attributes = credentialAttributes();
    // Length -1 takes the text up to its terminating null. The type "text/plain" is what lets
    // findValue() read it back as text.
    SecretValue* secret = secret_value_new(value.c_str(), -1, "text/plain");
    error = nullptr;
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes instead of placing a
    // second one beside it.
    GObjectPtr<SecretItem> item(secret_item_create_sync(
        collection.get(), credentialSchema(), attributes.get(), "Velvo device credential", secret,
        SECRET_ITEM_CREATE_REPLACE, bound.get(), &error));
    secret_value_unref(secret);
    logFailure("could not store the device credential in the Secret Service", error);
    return item != nullptr;
}

// Built at the first call with the default limit, and shared by all callers. The store keeps no
// state between calls except that limit.
PetLinkSecretStore& systemPetLinkSecretStore() {
    static SecretServicePetLinkSecretStore store;
    return store;
}

} // namespace velvo
