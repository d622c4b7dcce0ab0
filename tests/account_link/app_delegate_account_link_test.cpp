// The application object's account-link operations: the pure routines bound to the pets
// directory of this (private) data folder, the link-state lock and the credential-store seam.
#include "app/app_delegate.h"
#include "library/pets_directory.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Runs the application object's link operations against a loopback server and judges them by the
// stored state and by the requests that server saw. SetUp deletes both files the operations write
// and installs an in-memory secret store, so a test starts unpaired. Pairing takes a credential
// and a paired base, saved in two separate calls; petLinkRequest then builds a request from them,
// and petLinkData sends it.
class AppDelegateAccountLink : public ::testing::Test {
protected:
    void SetUp() override {
        // The error_code overload reports a failed delete here instead of throwing, so a file that
        // can't be removed doesn't end SetUp.
        std::error_code ignored;
        fs::remove(*app.petLinkStoreURL(), ignored);
        fs::remove(*app.petLinkCredentialFallbackURL(), ignored);
        app.setPetLinkSecretStoreForTesting(&secrets);
        server.setDevice("dev-1", "s3cret");
    }

    // Declared before app and so destroyed after it, because app is handed its address.
    testing::MemoryPetLinkSecretStore secrets;
    testing::AccountTestServer server;
    AppDelegate app;
};

TEST_F(AppDelegateAccountLink, FilesLieBesideThePetsDirectory) {
    const auto pets = app.petsDirectoryURL();
    ASSERT_TRUE(pets);
    EXPECT_EQ(app.petLinkStoreURL(), pets->parent_path() / "pet-links-v1.json");
    EXPECT_EQ(app.petLinkCredentialFallbackURL(), pets->parent_path() / "device-credential.json");
}

TEST_F(AppDelegateAccountLink, PairingStateAndItsLoss) {
    EXPECT_FALSE(app.isPetLinkPaired());
    app.petLinkDeviceStore().save({"dev-1", "s3cret"}, app.petLinkCredentialFallbackURL());
    app.savePairedServerBase(server.base());
    EXPECT_TRUE(app.isPetLinkPaired());
    // A credential stored without its base takes the paired base as the one it came from.
    EXPECT_EQ(app.loadPetLinkDevice(),
              (PetLinkDevice{.id = "dev-1", .secret = "s3cret", .serverBase = server.base()}));

    app.savePetLinkState({"mochi", server.base(), "mochi", std::string(64, 'a'), {}});
    {
        // The Locked read is made with petLinkStateLock held; the inner block releases the mutex
        // before the test goes on to other app calls.
        std::lock_guard lock(app.petLinkStateLock);
        EXPECT_EQ(app.readPetLinkStoreLocked().links.size(), 1u);
    }
    // A link record alone is not an installed pet. Creating an empty mochi folder is enough to
    // turn the answer to true.
    EXPECT_FALSE(app.linkedPetIsInstalled(app.petLinkStateStore().read().links[0]));
    fs::create_directories(*petsDirectoryURL() / "mochi");
    EXPECT_TRUE(app.linkedPetIsInstalled(app.petLinkStateStore().read().links[0]));

    // An invalid device loses both the credential and the paired base, but the link record stays,
    // so the pet is still known as linked.
    app.handlePetLinkAuthFailure(PetLinkError::deviceInvalid());
    EXPECT_FALSE(app.isPetLinkPaired());
    EXPECT_FALSE(app.loadPetLinkDevice());
    EXPECT_FALSE(app.petLinkStateStore().read().pairedServerBase);
    EXPECT_EQ(app.petLinkStateStore().read().links.size(), 1u);
    fs::remove_all(*petsDirectoryURL() / "mochi");
}

TEST_F(AppDelegateAccountLink, CredentialTravelsOnlyToThePairedBase) {
    const PetLinkDevice device{"dev-1", "s3cret"};
    app.savePairedServerBase(server.base());
    auto request = app.petLinkRequest(server.base(), "/api/client/collections", "GET", device);
    auto reply = AppDelegate::petLinkData(request, petLinkSmallReplyMaximumBytes);
    EXPECT_EQ(reply.response.statusCode, 200);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer dev-1.s3cret");

    // The refusal is thrown while the request is being built, so this second server must see no
    // traffic at all.
    testing::AccountTestServer other;
    try {
        app.petLinkRequest(other.base(), "/api/client/collections", "GET", device);
        ADD_FAILURE() << "the credential was given to another base";
    } catch (const PetLinkError& error) {
        EXPECT_TRUE(error.isCredentialWithheld());
        // Withholding is a local decision and no verdict on the credential, so the handler must
        // leave the pairing alone.
        app.handlePetLinkAuthFailure(error);
    }
    EXPECT_EQ(app.petLinkStateStore().read().pairedServerBase, server.base());
    EXPECT_TRUE(other.requests().empty());
}

} // namespace
} // namespace velvo
