// The device credential in a real Secret Service. run_with_keyring.sh provides the session.
#include "account_link/pet_link_device_store.h"
#include "account_link/pet_link_secret_store.h"
#include "platform/files.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace velvo {
namespace {

// What secret-tool, an independent client, finds under the two attributes.
std::optional<std::string> lookedUpWithSecretTool() {
    FILE* pipe = popen("secret-tool lookup service com.zantor.velvo.device account "
                       "device-credential 2>/dev/null",
                       "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    std::array<char, 256> buffer{};
    while (std::size_t count = fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), count);
    }
    int status = pclose(pipe);
    if (status != 0) {
        return std::nullopt;
    }
    return output;
}

class PetLinkKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VELVO_KEYRING_SESSION"))
            << "run this program through tests/account_link/run_with_keyring.sh";
        secrets.deleteValues();
    }
    void TearDown() override { secrets.deleteValues(); }

    SecretServicePetLinkSecretStore secrets;
    PetLinkDeviceStore devices{secrets};
    platform::PrivateTemporaryDirectory folder{"velvo-keyring-test-"};
    std::filesystem::path fallback() const { return folder.path() / "device-credential.json"; }
};

TEST_F(PetLinkKeyring, ItemIsFoundByServiceAndAccount) {
    EXPECT_FALSE(secrets.findValue());
    ASSERT_TRUE(secrets.addValue(R"({"id":"dev-1","secret":"s1"})"));
    EXPECT_EQ(secrets.findValue(), R"({"id":"dev-1","secret":"s1"})");
    EXPECT_EQ(lookedUpWithSecretTool(), R"({"id":"dev-1","secret":"s1"})");
    secrets.deleteValues();
    EXPECT_FALSE(secrets.findValue());
    EXPECT_FALSE(lookedUpWithSecretTool());
}

TEST_F(PetLinkKeyring, SaveLoadAndClear) {
    std::ofstream(fallback()) << R"({"id":"old","secret":"old-secret"})";
    devices.save({"dev-2", "secret-2"}, fallback());
    EXPECT_FALSE(std::filesystem::exists(fallback()));
    EXPECT_EQ(devices.load(fallback()), (PetLinkDevice{.id = "dev-2", .secret = "secret-2"}));
    EXPECT_EQ(lookedUpWithSecretTool(), R"({"id":"dev-2","secret":"secret-2"})");

    // A second save replaces the one item.
    devices.save({"dev-3", "secret-3"}, fallback());
    EXPECT_EQ(devices.load(std::nullopt), (PetLinkDevice{.id = "dev-3", .secret = "secret-3"}));

    devices.clear(fallback());
    EXPECT_FALSE(devices.load(fallback()));
    EXPECT_FALSE(lookedUpWithSecretTool());
}

TEST_F(PetLinkKeyring, KeyringWinsOverTheFallbackFile) {
    devices.save({"from-keyring", "k"}, std::nullopt);
    std::ofstream(fallback()) << R"({"id":"from-file","secret":"f"})";
    EXPECT_EQ(devices.load(fallback())->id, "from-keyring");
    EXPECT_TRUE(std::filesystem::exists(fallback()));
}

TEST_F(PetLinkKeyring, CredentialOfTheFallbackFileMovesIntoTheKeyring) {
    std::ofstream(fallback()) << R"({"id":"from-file","secret":"file-secret"})";
    EXPECT_EQ(devices.load(fallback()),
              (PetLinkDevice{.id = "from-file", .secret = "file-secret"}));
    EXPECT_FALSE(std::filesystem::exists(fallback()));
    EXPECT_EQ(lookedUpWithSecretTool(), R"({"id":"from-file","secret":"file-secret"})");
    EXPECT_EQ(devices.load(fallback()),
              (PetLinkDevice{.id = "from-file", .secret = "file-secret"}));
}

TEST_F(PetLinkKeyring, UndecodableItemFallsBackToTheFile) {
    ASSERT_TRUE(secrets.addValue("not a credential"));
    std::ofstream(fallback()) << R"({"id":"from-file","secret":"f"})";
    EXPECT_EQ(devices.load(fallback())->id, "from-file");
    // The unusable item gave way to the file's credential.
    EXPECT_EQ(devices.load(std::nullopt)->id, "from-file");
}

// Locks the default keyring the way a screen lock or a session without auto-unlock leaves it.
// There is no way back without its password, so this runs in a keyring session of its own.
void lockDefaultKeyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "");
    GList* objects = g_list_append(nullptr, collection);
    GList* locked = nullptr;
    EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, &locked, &error), 1);
    g_list_free_full(locked, g_object_unref);
    g_list_free(objects);
    ASSERT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

// The daemon's log of this session (run_with_keyring.sh writes it).
std::string keyringLog() {
    std::ifstream in(std::filesystem::path(std::getenv("HOME")) / "keyring.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PetLinkKeyring, LockedKeyringIsNeverAskedToUnlock) {
    ASSERT_TRUE(secrets.addValue(R"({"id":"dev-1","secret":"s1"})"));
    lockDefaultKeyring();
    const std::string logBefore = keyringLog();

    // A locked keyring holds no usable credential and takes none, and nothing asks the user.
    EXPECT_FALSE(secrets.findValue());
    EXPECT_FALSE(devices.load(std::nullopt));
    EXPECT_FALSE(secrets.addValue(R"({"id":"dev-2","secret":"s2"})"));
    secrets.deleteValues();

    // Asking to unlock would have made the daemon start a prompt; no prompt ran.
    EXPECT_EQ(keyringLog(), logBefore);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection);
    EXPECT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

} // namespace
} // namespace velvo
