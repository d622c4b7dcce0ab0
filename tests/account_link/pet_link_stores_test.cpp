/*
 * Exercises two stores against real files in a private temporary directory: a JSON file with the
 * pet links and the paired server base, and the device credential, kept in a secret store with a
 * JSON file as second source. Both paths derive from one pets directory, which the fixture names
 * but does not create. Tests change state through the stores or plant raw bytes at a path, then
 * read back through the store or straight from disk. The pairing check and the handling of
 * authentication failures need both stores, since a usable pairing takes a credential as well as a
 * base.
 */
#include "account_link/pet_link_account_state.h"
#include "account_link/pet_link_error.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"
#include "support/memory_pet_link_secret_store.h"
#include "support/test_files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// Made-up digests: 64 hex digits, the length of a SHA-256 in hex. Nothing here compares them with
// real file contents, they need only differ from each other.
const std::string hashA(64, 'a');
const std::string hashB(64, 'b');

// The hash parameter sets just contentHash, so a test can save the same pet twice and tell the two
// links apart. The entry for manifest.json carries hashB in either case.
PetLinkState link(std::string petId, std::string localDirId, std::string hash = hashA) {
    return {std::move(petId),
            "https://example.com",
            std::move(localDirId),
            std::move(hash),
            {{"manifest.json", hashB}}};
}

using testing::readBytes;

class PetLinkStores : public ::testing::Test {
protected:
    // Declared first because the initializer of `links` below already asks for petsDirectory(),
    // and members are built in order of declaration. It is also destroyed last, after the stores
    // that use the folder.
    platform::PrivateTemporaryDirectory folder{"velvo-link-store-test-"};
    fs::path petsDirectory() const { return folder.path() / "Velvo" / "pets"; }
    // Dereferencing is fine here because a pets directory is given; without one the function
    // returns no path, as the first test checks.
    fs::path storeFile() const { return *petLinkStoreFile(petsDirectory()); }
    fs::path credentialFile() const { return *petLinkCredentialFallbackFile(petsDirectory()); }

    // `devices` is built on this object, so it has to come before it. Setting a value or refusing
    // adds here changes what `devices` meets at its next call.
    testing::MemoryPetLinkSecretStore secrets;
    PetLinkDeviceStore devices{secrets};
    PetLinkStateStore links{petLinkStoreFile(petsDirectory())};
};

TEST_F(PetLinkStores, FilesLieBesideThePetsDirectory) {
    EXPECT_EQ(storeFile(), folder.path() / "Velvo" / "pet-links-v1.json");
    EXPECT_EQ(credentialFile(), folder.path() / "Velvo" / "device-credential.json");
    // With a trailing slash the path ends in an empty file name, and its plain parent would be
    // "Velvo/pets" itself. The store must still land in "Velvo".
    EXPECT_EQ(petLinkStoreFile(folder.path() / "Velvo" / "pets/"), storeFile());
    EXPECT_FALSE(petLinkStoreFile(std::nullopt));
    EXPECT_FALSE(petLinkCredentialFallbackFile(std::nullopt));
}

TEST_F(PetLinkStores, UnreadableStoresReadAsEmpty) {
    EXPECT_EQ(links.read(), PetLinkStore{});
    fs::create_directories(storeFile().parent_path());
    // The texts fail at different depths: no JSON, an array at the top, a missing list, another
    // version number, a version given as a string, and a link with fields missing. That last one
    // shows that a single bad link empties the whole result instead of being skipped.
    for (const std::string text :
         {"", "not json", "[]", R"({"version":1})", R"({"version":2,"links":[]})",
          R"({"version":"1","links":[]})", R"({"version":1,"links":[{"petId":"p"}]})"}) {
        std::ofstream(storeFile(), std::ios::trunc) << text;
        EXPECT_EQ(links.read(), PetLinkStore{}) << text;
    }
    // A folder or a symbolic link where the file should be.
    fs::remove(storeFile());
    fs::create_directory(storeFile());
    EXPECT_EQ(links.read(), PetLinkStore{});
    fs::remove(storeFile());
    // The target holds a valid store with one link, so an empty result can come only from refusing
    // the symbolic link, not from bad contents.
    std::ofstream(folder.path() / "elsewhere.json") << PetLinkStore{
        .version = 1,
        .pairedServerBase = "https://example.com",
        .links = {link("p", "p")}}.encoded();
    fs::create_symlink(folder.path() / "elsewhere.json", storeFile());
    EXPECT_EQ(links.read(), PetLinkStore{});
}

TEST_F(PetLinkStores, WithoutPetsDirectoryNothingIsReadOrWritten) {
    // A store without a path accepts saves without throwing and drops them; reading it gives the
    // same default value as a missing file.
    PetLinkStateStore nowhere(std::nullopt);
    nowhere.savePetLinkState(link("p", "p"));
    nowhere.savePairedServerBase("https://example.com");
    EXPECT_EQ(nowhere.read(), PetLinkStore{});
}

TEST_F(PetLinkStores, SavingKeepsOneLinkPerPetAndPerFolderInIdOrder) {
    // Saved as b, A, a and read back as A, a, b, so the order comes from the ids and not from the
    // time of saving.
    links.savePetLinkState(link("b", "dir-b"));
    links.savePetLinkState(link("A", "dir-A"));
    links.savePetLinkState(link("a", "dir-a"));
    auto store = links.read();
    ASSERT_EQ(store.links.size(), 3u);
    EXPECT_EQ(store.links[0].petId, "A");
    EXPECT_EQ(store.links[1].petId, "a");
    EXPECT_EQ(store.links[2].petId, "b");
    EXPECT_EQ(store.version, 1);

    // The same pet again replaces its link.
    links.savePetLinkState(link("a", "dir-a", hashB));
    store = links.read();
    ASSERT_EQ(store.links.size(), 3u);
    // The count stays at three and the hash is now hashB: the old link was replaced, not joined by
    // a second one.
    EXPECT_EQ(store.links[1].contentHash, hashB);

    // Another pet in the folder of "b": both older links for that folder or id go.
    links.savePetLinkState(link("c", "dir-b"));
    store = links.read();
    // Three links, less the one of "b" that held dir-b, plus "c", make three again.
    ASSERT_EQ(store.links.size(), 3u);
    EXPECT_EQ(store.links[0].petId, "A");
    EXPECT_EQ(store.links[1].petId, "a");
    EXPECT_EQ(store.links[2].petId, "c");

    // Byte order: "-" before digits before capitals, "_" between capitals and small letters.
    for (const char* id : {"z", "_x", "Z9", "0", "-dash"}) {
        // Each id gets a folder of its own, so none of these saves pushes out another link by
        // sharing its folder. The list grows from three to eight.
        links.savePetLinkState(link(id, std::string("dir") + id));
    }
    std::vector<std::string> order;
    for (const auto& saved : links.read().links) {
        order.push_back(saved.petId);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"-dash", "0", "A", "Z9", "_x", "a", "c", "z"}));
}

TEST_F(PetLinkStores, PairedBaseIsKeptAcrossLinkChangesAndCleared) {
    links.savePairedServerBase("https://example.com");
    links.savePetLinkState(link("p", "p"));
    links.removePetLinkState("p");
    // Saving and removing a link both rewrite the whole file, so the base has to be carried over
    // each time.
    EXPECT_EQ(links.read().pairedServerBase, "https://example.com");

    links.savePairedServerBase(std::nullopt);
    // Clearing drops the key altogether instead of writing a null.
    EXPECT_EQ(readBytes(storeFile()).find("pairedServerBase"), std::string::npos);
    EXPECT_EQ(readBytes(storeFile()), R"({"version":1,"links":[]})");
}

TEST_F(PetLinkStores, WritesAreWholeCompactFiles) {
    links.savePairedServerBase("https://example.com");
    links.savePetLinkState(link("p", "p"));
    EXPECT_EQ(readBytes(storeFile()), (PetLinkStore{.version = 1,
                                                    .pairedServerBase = "https://example.com",
                                                    .links = {link("p", "p")}}
                                           .encoded()));
    // Written by rename: no temporary file stays beside it.
    std::vector<std::string> names;
    // The listing also shows that saving creates the parent folder but not the pets directory in
    // it.
    for (const auto& entry : fs::directory_iterator(storeFile().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pet-links-v1.json"});
}

TEST_F(PetLinkStores, RemovingAnUnlinkedPetWritesNothing) {
    links.savePetLinkState(link("p", "p"));
    struct stat before {};
    ASSERT_EQ(stat(storeFile().c_str(), &before), 0);
    const auto inode = before.st_ino;
    links.removePetLinkState("q");
    struct stat after {};
    ASSERT_EQ(stat(storeFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, inode); // an atomic rewrite would have a new file
    // Writing in place would keep the inode, so the modification time is compared as well.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // Also when the file is corrupt: it stays as it is.
    std::ofstream(storeFile(), std::ios::trunc) << "corrupt";
    // A corrupt file reads as having no links, so "p" is not found, there is nothing to remove and
    // the bytes stay.
    links.removePetLinkState("p");
    EXPECT_EQ(readBytes(storeFile()), "corrupt");

    // Saving, unlike removing, does replace the corrupt file; after that the store works normally
    // and can lose its last link.
    links.savePetLinkState(link("q", "q"));
    links.removePetLinkState("q");
    EXPECT_TRUE(links.read().links.empty());
}

TEST_F(PetLinkStores, SavingIntoAnotherVersionStartsAFreshFile) {
    fs::create_directories(storeFile().parent_path());
    // The planted link is properly encoded and the base is a good one, so the version number alone
    // makes the store disregard them. Neither may turn up in the new file.
    std::ofstream(storeFile())
        << R"({"version":2,"pairedServerBase":"https://example.com","links":[)"
        << link("old", "old").encoded() << "]}";
    links.savePetLinkState(link("new", "new"));
    EXPECT_EQ(links.read(),
              (PetLinkStore{
                  .version = 1, .pairedServerBase = std::nullopt, .links = {link("new", "new")}}));
}

TEST_F(PetLinkStores, ConcurrentSaversLoseNoLink) {
    std::vector<std::thread> savers;
    // Four threads save ten links each, from "p0-0" to "p3-9", every one in its own folder. A save
    // reads the file, changes the list and writes it back; if two of them overlapped, one link
    // would be lost and the count would fall below 40.
    for (int t = 0; t < 4; ++t) {
        savers.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                std::string id = "p" + std::to_string(t) + "-" + std::to_string(i);
                links.savePetLinkState(link(id, id));
            }
        });
    }
    for (auto& saver : savers) {
        saver.join();
    }
    EXPECT_EQ(links.read().links.size(), 40u);
}

TEST_F(PetLinkStores, LinkedPetIsInstalledOnlyForAFolderInThePetsDirectory) {
    fs::create_directories(petsDirectory() / "mochi");
    std::ofstream(petsDirectory() / "plain-file") << "x";
    fs::create_directories(folder.path() / "elsewhere");
    // A symbolic link to a folder outside counts as installed, in contrast to the store files,
    // where links are refused.
    fs::create_directory_symlink(folder.path() / "elsewhere", petsDirectory() / "linked");
    // The id must be one plain name. ".", "..", "../pets" and "mochi/" all lead to folders that
    // exist here, so an existence check alone would wrongly accept them.
    struct Case {
        std::string localDirId;
        bool installed;
    } cases[] = {
        {"mochi", true}, {"plain-file", false}, {"missing", false}, {"linked", true},  {"", false},
        {".", false},    {"..", false},         {"../pets", false}, {"mochi/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkedPetIsInstalled(link("p", c.localDirId), petsDirectory()), c.installed)
            << c.localDirId;
    }
    EXPECT_FALSE(linkedPetIsInstalled(link("p", "mochi"), std::nullopt));
}

TEST_F(PetLinkStores, PairedNeedsACredentialAndAUsablePairedBase) {
    EXPECT_FALSE(isPetLinkPaired(devices, credentialFile(), links));
    links.savePairedServerBase("https://example.com");
    EXPECT_FALSE(isPetLinkPaired(devices, credentialFile(), links)); // no credential
    devices.save({"dev", "secret"}, credentialFile());
    EXPECT_TRUE(isPetLinkPaired(devices, credentialFile(), links));
    // The credential stays saved throughout, so each refusal is down to the base: a foreign
    // scheme, a text that is no URL, and plain http to this host.
    for (const char* base : {"ftp://example.com", "no host", "http://example.com"}) {
        links.savePairedServerBase(std::string(base));
        EXPECT_FALSE(isPetLinkPaired(devices, credentialFile(), links)) << base;
    }
    links.savePairedServerBase(std::nullopt);
    EXPECT_FALSE(isPetLinkPaired(devices, credentialFile(), links));
}

TEST_F(PetLinkStores, AuthenticationFailuresForgetThePairing) {
    // Runs before each case, because an earlier one may have taken away the credential or the
    // base.
    auto paired = [&] {
        devices.save({"dev", "secret"}, credentialFile());
        links.savePairedServerBase("https://example.com");
        links.savePetLinkState(link("p", "p"));
    };
    // Expected losses per error: deviceInvalid costs credential and base, deviceUnpaired just the
    // base, and the rest nothing, not even a server error with status 401. Holding the errors as
    // exception_ptr lets unrelated types share one table.
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool keepsCredential;
        bool keepsBase;
    } cases[] = {
        {"deviceInvalid", std::make_exception_ptr(PetLinkError::deviceInvalid()), false, false},
        {"deviceUnpaired", std::make_exception_ptr(PetLinkError::deviceUnpaired()), true, false},
        {"credential withheld", std::make_exception_ptr(PetLinkError::credentialWithheld()), true,
         true},
        {"petForbidden", std::make_exception_ptr(PetLinkError::petForbidden()), true, true},
        {"networkUnavailable", std::make_exception_ptr(PetLinkError::networkUnavailable()), true,
         true},
        {"serverUnavailable", std::make_exception_ptr(PetLinkError::serverUnavailable(401)), true,
         true},
        {"import error", std::make_exception_ptr(PetPackImportError::unsafeContents()), true, true},
        {"other error", std::make_exception_ptr(std::runtime_error("x")), true, true},
    };
    for (const auto& c : cases) {
        paired();
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            // The handler gets a std::exception reference to an object that keeps its real type,
            // as it would in a caller's catch block.
            handlePetLinkAuthFailure(error, devices, credentialFile(), links);
        }
        EXPECT_EQ(devices.load(credentialFile()).has_value(), c.keepsCredential) << c.name;
        const auto store = links.read();
        EXPECT_EQ(store.pairedServerBase.has_value(), c.keepsBase) << c.name;
        EXPECT_EQ(store.links.size(), 1u) << c.name << ": links survive";
    }
}

TEST_F(PetLinkStores, CredentialComesFromTheStoreBeforeTheFile) {
    fs::create_directories(credentialFile().parent_path());
    std::ofstream(credentialFile()) << R"({"id":"file","secret":"f"})";
    secrets.setValue(R"({"id":"keyring","secret":"k"})");
    EXPECT_EQ(devices.load(credentialFile())->id, "keyring");
    // The file is left alone when the secret store already gave a credential.
    EXPECT_TRUE(fs::exists(credentialFile()));
}

TEST_F(PetLinkStores, CredentialOfTheFileMovesIntoTheStore) {
    fs::create_directories(credentialFile().parent_path());
    for (const char* item : {"", "undecodable"}) {
        // A text without characters becomes no item at all, the other is an item that does not
        // decode. Both must make load() turn to the file.
        secrets.setValue(*item ? std::optional<std::string>(item) : std::nullopt);
        std::ofstream(credentialFile(), std::ios::trunc) << R"({"id":"file","secret":"f"})";
        // load() changes state here: it copies the file's credential into the secret store and
        // then deletes the file.
        EXPECT_EQ(devices.load(credentialFile()), (PetLinkDevice{.id = "file", .secret = "f"}))
            << item;
        EXPECT_FALSE(fs::exists(credentialFile())) << item;
        EXPECT_EQ(secrets.value(), R"({"id":"file","secret":"f"})") << item;
    }
}

TEST_F(PetLinkStores, FileStaysWhenTheStoreRefusesTheCredential) {
    fs::create_directories(credentialFile().parent_path());
    std::ofstream(credentialFile()) << R"({"id":"file","secret":"f"})";
    secrets.setRefuseAdds(true);
    EXPECT_EQ(devices.load(credentialFile())->id, "file");
    EXPECT_TRUE(fs::exists(credentialFile()));
    // Still served from the file, since the refused move must not cost the device its credential.
    EXPECT_EQ(devices.load(credentialFile())->id, "file");
}

TEST_F(PetLinkStores, CredentialsThatCannotBeUsedCountAsNone) {
    EXPECT_FALSE(devices.load(std::nullopt));
    EXPECT_FALSE(devices.load(credentialFile())); // no item, no file
    fs::create_directories(credentialFile().parent_path());
    for (const char* text : {"", "{}", R"({"id":"x"})", "not json"}) {
        std::ofstream(credentialFile(), std::ios::trunc) << text;
        EXPECT_FALSE(devices.load(credentialFile())) << text;
    }
    // Values are not checked beyond decoding.
    std::ofstream(credentialFile(), std::ios::trunc) << R"({"id":"","secret":""})";
    EXPECT_EQ(devices.load(credentialFile()), (PetLinkDevice{.id = "", .secret = ""}));
    // A symbolic link in place of the file is not followed.
    fs::remove(credentialFile());
    std::ofstream(folder.path() / "other.json") << R"({"id":"x","secret":"y"})";
    fs::create_symlink(folder.path() / "other.json", credentialFile());
    // The load above moved its credential into the secret store, which is asked first. Without
    // emptying it, the symbolic link would not be tested.
    secrets.setValue(std::nullopt);
    EXPECT_FALSE(devices.load(credentialFile()));
}

TEST_F(PetLinkStores, SaveAndClear) {
    fs::create_directories(credentialFile().parent_path());
    std::ofstream(credentialFile()) << R"({"id":"file","secret":"f"})";
    devices.save({"dev", "s"}, credentialFile());
    EXPECT_FALSE(fs::exists(credentialFile()));
    EXPECT_EQ(secrets.value(), R"({"id":"dev","secret":"s"})");

    // A refused add leaves the credential nowhere, and never in a file.
    std::ofstream(credentialFile()) << R"({"id":"file","secret":"f"})";
    secrets.setRefuseAdds(true);
    devices.save({"dev2", "s2"}, credentialFile());
    // The earlier item "dev" is gone as well, and so is the planted file: an older credential must
    // not come back at the next load in place of the one that could not be stored.
    EXPECT_FALSE(secrets.value());
    EXPECT_FALSE(fs::exists(credentialFile()));
    EXPECT_FALSE(devices.load(credentialFile()));

    secrets.setRefuseAdds(false);
    devices.save({"dev3", "s3"}, credentialFile());
    devices.clear(credentialFile());
    EXPECT_FALSE(devices.load(credentialFile()));
    devices.clear(credentialFile()); // nothing left to clear is no error
    devices.clear(std::nullopt);
}

} // namespace
} // namespace velvo
