// velvo_fuzz_seed_corpus <corpus folder>
//
// Writes the seed corpus of every fuzz target, each into its own folder: what our own code
// writes (index and journal records), what the account test server answers (pair, collections
// and index replies, a pet's archive), and typical typed or configured texts. The sample pet's
// manifest and the archive fixtures are added beside these by the build.
#include "account_link/pet_link_constants.h"
#include "custom_actions/custom_asset_transaction.h"
#include "library/library_index.h"
#include "support/account_test_server.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// One target's folder under the corpus root, created with any missing parents on construction.
// Writing a name again replaces that file, while other files already in the folder are left alone.
class CorpusFolder {
public:
    CorpusFolder(const fs::path& root, const std::string& target) : folder_(root / target) {
        fs::create_directories(folder_);
    }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream stream(folder_ / name, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A stream does not throw by default, so a file that could not be opened or a full disk
        // would otherwise leave a missing or short seed unnoticed. The flush pushes out buffered
        // bytes before the state is tested, and the exception ends the run in main.
        if (!stream.flush()) {
            throw std::runtime_error("cannot write " + (folder_ / name).string());
        }
    }

private:
    fs::path folder_;
};

// The entries go through the real encoder, so these seeds follow the index format when it changes.
// Between them they cover a complete pet, a degraded one and an entry without a pet.
void writeLibraryIndexSeeds(const fs::path& root) {
    CorpusFolder folder(root, "library_index");
    velvo::PetLibraryCache cache;
    // The times have fractions of .25 and .5, which a double holds exactly, and the name is not
    // ASCII.
    cache.entriesByID["mochi"] = {.stamp = {.id = "mochi",
                                            .directoryModifiedAt = 788918400.25,
                                            .manifestModifiedAt = 788918399.5,
                                            .manifestSize = 4096},
                                  .pet = velvo::PetRecord{.id = "mochi",
                                                          .baseURL = "/pets/mochi",
                                                          .name = "糯米团子",
                                                          .characterID = "mochi-character",
                                                          .libraryWarning = std::nullopt,
                                                          .isDegraded = false,
                                                          .canActivate = true}};
    // The opposite of the entry above in its flags and optional fields: a warning but no character
    // id, degraded, not activatable. The stamp holds -1 throughout, which brings negative numbers
    // into the seed.
    cache.entriesByID["broken"] = {
        .stamp = {.id = "broken",
                  .directoryModifiedAt = -1,
                  .manifestModifiedAt = -1,
                  .manifestSize = -1},
        .pet = velvo::PetRecord{.id = "broken",
                                .baseURL = "/pets/broken",
                                .name = "broken",
                                .characterID = std::nullopt,
                                .libraryWarning = "这个宠物的自定义动作没有恢复。",
                                .isDegraded = true,
                                .canActivate = false}};
    // An entry may have a stamp and no pet at all, so the absent record gets a seed too.
    cache.entriesByID["not-a-pet"] = {.stamp = {.id = "not-a-pet",
                                                .directoryModifiedAt = 1e9,
                                                .manifestModifiedAt = 0,
                                                .manifestSize = 0},
                                      .pet = std::nullopt};
    folder.write("three-entries.json", velvo::encodePetLibraryIndex(cache));
    folder.write("empty.json", velvo::encodePetLibraryIndex({}));
}

// The three records differ in their flags: both true, both false, and one with
// customVideosFolderExisted absent.
void writeJournalRecordSeeds(const fs::path& root) {
    CorpusFolder folder(root, "journal_record");
    folder.write("with-video.json",
                 velvo::encodeCustomAssetTransaction({.actionRelativePath = "frames/idle",
                                                      .videoRelativePath = "custom-videos/idle",
                                                      .hadVideo = true,
                                                      .customVideosFolderExisted = true}));
    // The action path is not ASCII here, so the encoder's handling of such text reaches the corpus
    // as well.
    folder.write("first-video.json",
                 velvo::encodeCustomAssetTransaction({.actionRelativePath = "动作/walk",
                                                      .videoRelativePath = "custom-videos/walk",
                                                      .hadVideo = false,
                                                      .customVideosFolderExisted = false}));
    // An absent flag is a different record from one that says false, which is why this seed stands
    // beside the previous one.
    folder.write("older-record.json",
                 velvo::encodeCustomAssetTransaction({.actionRelativePath = "frames/sleep",
                                                      .videoRelativePath = "custom-videos/sleep",
                                                      .hadVideo = false,
                                                      .customVideosFolderExisted = std::nullopt}));
}

// Fills a local test server and then fetches each reply over HTTP, so a seed is the exact body a
// client receives. The server's data must be in place before the requests further down.
void writeAccountSeeds(const fs::path& root) {
    using velvo::testing::AccountTestServer;
    AccountTestServer server;
    // The bearer header below repeats this id and secret joined by a dot, and the pairing request
    // repeats the code set next. Change each pair together.
    server.setDevice("device-1", "secret-1");
    server.setPairCode("ABCD-2345");
    server.setPairTarget("pet-1");
    // The image files hold only the start of a PNG signature followed by plain text, enough for
    // indexing and archiving but not for decoding. The hex escape ends after two digits because P
    // is not a hex digit.
    velvo::testing::AccountTestPet pet{
        .id = "pet-1",
        .name = "糯米团子",
        .characterId = "mochi",
        .files = {{"manifest.json", R"({"name":"糯米团子","animations":{}})"},
                  {"frames/idle/0000.png", "\x89PNG frame 0"},
                  {"frames/idle/0001.png", "\x89PNG frame 1"},
                  {"pet.png", "\x89PNG pet"}},
        .forbidden = false};
    server.putPet(pet);
    // The second pet leaves out its name and character id.
    server.putPet({.id = "pet-2",
                   .name = std::nullopt,
                   .characterId = std::nullopt,
                   .files = {{"manifest.json", "{}"}},
                   .forbidden = false});
    // The first collection has every field, and its second item lacks a name. The second
    // collection has no description or update time and an empty item list, which is spelled
    // json::array() because empty braces would become null.
    server.setCollections(nlohmann::json::array(
        {{{"id", "c-1"},
          {"title", "夏天"},
          {"description", "Summer pets"},
          {"updatedAt", 1718000000.5},
          {"items",
           {{{"id", "pet-1"}, {"name", "糯米团子"}, {"position", 0}},
            {{"id", "pet-2"}, {"position", 1}}}}},
         {{"id", "c-2"}, {"title", "Empty"}, {"items", nlohmann::json::array()}}}));

    httplib::Client client(server.base());
    const httplib::Headers authorised = {{"Authorization", "Bearer device-1.secret-1"}};
    // Without this check an error reply would be stored as a seed. No answer at all and any status
    // but 200 both throw, and the second argument names the request in the message.
    auto fetched = [](const httplib::Result& result, const char* what) {
        if (!result || result->status != 200) {
            throw std::runtime_error(std::string("the account test server did not answer ") + what);
        }
        return result->body;
    };
    // The endpoint names are appended without a slash of their own, so the prefix has to end in
    // one.
    const std::string prefix(velvo::petLinkClientPathPrefix);
    CorpusFolder pair(root, "pair_response");
    pair.write("new-device.json",
               fetched(client.Post(prefix + "pair", R"({"code":"ABCD-2345"})", "application/json"),
                       "the pairing"));
    CorpusFolder collections(root, "collections_response");
    collections.write("two-collections.json",
                      fetched(client.Get(prefix + "collections", authorised), "the collections"));
    CorpusFolder index(root, "index_response");
    index.write("pet-1.json",
                fetched(client.Get(prefix + "pets/pet-1/index", authorised), "the index"));
    CorpusFolder archives(root, "zip_central_directory");
    archives.write("test-server-archive.petpack",
                   fetched(client.Get(prefix + "pets/pet-1/archive", authorised), "the archive"));
}

void writeTextSeeds(const fs::path& root) {
    CorpusFolder pairInput(root, "pair_input");
    pairInput.write("code.txt", "ABCD-2345");
    // Lower case, surrounding blanks and a space in place of the dash, as a person might type it.
    pairInput.write("spaced-code.txt", "  abcd 2345\n");
    pairInput.write("link.txt", "quillet://pair/ABCD-2345?pet=pet-1");
    // Percent escapes in both parts: AB%43D2345 decodes to ABCD2345 and pet%2D1 to pet-1. The
    // scheme is in capitals and an unrelated parameter precedes the pet.
    pairInput.write("encoded-link.txt", "QUILLET://pair/AB%43D2345?x=1&pet=pet%2D1");
    CorpusFolder serverBase(root, "server_base");
    serverBase.write("default.txt", std::string(velvo::petLinkDefaultServerBase));
    // Fills every part a URL can have, with user information, port, path, query and fragment, and
    // an upper-case scheme.
    serverBase.write("full.txt", "HTTPS://user:pw@Velvo.Zantor.com:8443/api/?q=1#f");
    // Plain http is used here and in the next seed because both name this machine, the one case
    // where the server-base target accepts it.
    serverBase.write("loopback.txt", "http://127.0.0.1:8080/");
    serverBase.write("ipv6.txt", "http://[::1]:9000");
}

} // namespace

// Exits with 2 for wrong usage and 1 when a seed cannot be made. The writers run in turn and the
// first exception stops the rest, leaving the seeds already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velvo_fuzz_seed_corpus <corpus folder>\n", stderr);
        return 2;
    }
    try {
        const fs::path root(argv[1]);
        writeLibraryIndexSeeds(root);
        writeJournalRecordSeeds(root);
        writeAccountSeeds(root);
        writeTextSeeds(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velvo_fuzz_seed_corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
