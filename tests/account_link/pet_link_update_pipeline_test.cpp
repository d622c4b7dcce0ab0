// One linked pet brought up to date against the account test server: what is reused, what is
// requested, how many downloads run at once, and what a failure leaves behind.
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_request.h"
#include "account_link/pet_link_update_pipeline.h"
#include "library/pet_adoption.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/row_names.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::AccountTestReply;
using testing::AccountTestServer;
using Files = std::map<std::string, std::string>;

ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_ino;
}

Files frames(int count, const std::string& version) {
    Files files{{"manifest.json", R"({"name":"Mochi"})"}};
    for (int i = 0; i < count; ++i) {
        files["sprites/idle/" + std::to_string(i) + ".png"] = "frame " + std::to_string(i);
    }
    files["sprites/idle/0.png"] = "frame 0 " + version;
    return files;
}

class PetLinkUpdatePipeline : public ::testing::Test {
protected:
    void SetUp() override {
        server.setDevice(device.id, device.secret);
        installed = pets.path() / "mochi";
        for (const auto& [path, bytes] : oldFiles) {
            testing::writeBytes(installed / path, bytes);
        }
        for (const auto& [path, bytes] : oldFiles) {
            link.files[path] = petLinkSHA256(bytes);
        }
        link.contentHash = AccountTestServer::contentHash(oldFiles);
    }

    // Puts the new version on the server and fetches its index.
    PetLinkIndexResponse publish(const Files& files) {
        server.putPet({.id = "mochi",
                       .name = "Mochi",
                       .characterId = "cat",
                       .files = files,
                       .forbidden = false});
        auto index = fetchPetLinkIndex(link, requests());
        EXPECT_TRUE(index);
        server.clearRequests();
        return *index;
    }

    PetLinkRequestMaker requests() const {
        return [this](const std::string& path) {
            return petLinkRequest(server.base(), path, "GET", device, server.base());
        };
    }

    PetLinkUpdateServices services() {
        return PetLinkUpdateServices{
            .petsDirectory = pets.path(),
            .serverBase = server.base(),
            .blobs = {.makeRequest = requests(),
                      .queue = &downloadQueue,
                      .download =
                          [this](const PetLinkRequest& request, const fs::path& destination,
                                 std::int64_t maximumBytes, const PetLinkDownloadProgress& progress,
                                 const PetLinkDownloadOptions& options) {
                              const int now = ++running;
                              int seen = mostAtOnce.load();
                              while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                              }
                              struct Leave {
                                  std::atomic<int>& count;
                                  ~Leave() { --count; }
                              } leave{running};
                              return petLinkDownload(request, destination, maximumBytes, progress,
                                                     options);
                          }},
            .mergeLocalCustomContent = {},
            // The swap itself: the staged folder takes the pet's place in one exchange.
            .adopt =
                [this](const fs::path& staged, const std::string& targetID) {
                    EXPECT_EQ(systemAdoptionRename(staged, pets.path() / targetID,
                                                   PetAdoptionRename::exchange),
                              0);
                    fs::remove_all(staged);
                    PetRecord record;
                    record.id = targetID;
                    return record;
                },
            .saveState = [this](const PetLinkState& state) { saved = state; },
            .makeUUID = {},
        };
    }

    std::vector<std::string> stagingLeft() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(pets.path())) {
            if (item.path().filename() != "mochi") {
                names.push_back(item.path().filename().string());
            }
        }
        return names;
    }

    const PetLinkDevice device{"dev-1", "s3cret"};
    const Files oldFiles = frames(12, "old");
    AccountTestServer server;
    platform::DispatchQueue downloadQueue{"test.link-download", 8};
    platform::PrivateTemporaryDirectory pets{"velvo-update-test-"};
    fs::path installed;
    PetLinkState link{
        .petId = "mochi", .serverBase = "", .localDirId = "mochi", .contentHash = "", .files = {}};
    std::optional<PetLinkState> saved;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

TEST_F(PetLinkUpdatePipeline, RequestsOnlyChangedFilesAndLinksTheRest) {
    auto newFiles = frames(12, "new");
    for (int i = 1; i <= 9; ++i) {
        newFiles["sprites/walk/" + std::to_string(i) + ".png"] = "walk " + std::to_string(i);
    }
    newFiles.erase("sprites/idle/11.png");
    // A file whose stored digest still matches the index but whose bytes changed on disk.
    testing::writeBytes(installed / "sprites/idle/5.png", "replaced locally");
    const auto index = publish(newFiles);
    const auto manifestInode = inodeOf(installed / "manifest.json");

    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex reportsLock;
    applyPetLinkUpdate(link, index, services(), [&](std::int64_t done, std::int64_t total) {
        std::lock_guard guard(reportsLock);
        reports.emplace_back(done, total);
    });

    EXPECT_EQ(testing::treeContents(installed), newFiles);
    EXPECT_TRUE(stagingLeft().empty());
    // Unchanged files are the same files, not copies.
    EXPECT_EQ(inodeOf(installed / "manifest.json"), manifestInode);

    std::set<std::string> requested;
    for (const auto& request : server.requestsTo("/api/client/pets/mochi/blob/")) {
        requested.insert(request.path.substr(request.path.rfind('/') + 1));
    }
    std::set<std::string> expected{petLinkSHA256(newFiles["sprites/idle/0.png"]),
                                   petLinkSHA256(newFiles["sprites/idle/5.png"])};
    for (int i = 1; i <= 9; ++i) {
        expected.insert(petLinkSHA256("walk " + std::to_string(i)));
    }
    EXPECT_EQ(requested, expected);
    EXPECT_EQ(server.requestsTo("/api/client/pets/mochi/blob/").size(), expected.size());
    EXPECT_LE(mostAtOnce.load(), 4);
    EXPECT_GE(mostAtOnce.load(), 1);

    ASSERT_FALSE(reports.empty());
    std::int64_t total = 0;
    for (const auto& entry : index.files) {
        if (expected.contains(entry.sha256)) {
            total += entry.size;
        }
    }
    using Report = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(reports.front(), Report(0, total));
    EXPECT_EQ(reports.back(), Report(total, total));
    for (const auto& [done, reportTotal] : reports) {
        EXPECT_LE(done, reportTotal);
    }

    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->contentHash, index.contentHash);
    EXPECT_EQ(saved->serverBase, server.base());
    Files expectedMap;
    for (const auto& [path, bytes] : newFiles) {
        expectedMap[path] = petLinkSHA256(bytes);
    }
    EXPECT_EQ(saved->files, expectedMap);
}

TEST_F(PetLinkUpdatePipeline, EverythingReusableRequestsNothing) {
    auto newFiles = oldFiles;
    newFiles.erase("sprites/idle/3.png");
    const auto index = publish(newFiles);
    int reports = 0;
    applyPetLinkUpdate(link, index, services(), [&](std::int64_t, std::int64_t) { ++reports; });
    EXPECT_EQ(testing::treeContents(installed), newFiles);
    EXPECT_TRUE(server.requestsTo("/api/client/pets/mochi/blob/").empty());
    EXPECT_EQ(reports, 0);
}

TEST_F(PetLinkUpdatePipeline, UnchangedContentAsksOnceAndTouchesNothing) {
    server.putPet({.id = "mochi",
                   .name = "Mochi",
                   .characterId = "cat",
                   .files = oldFiles,
                   .forbidden = false});
    EXPECT_FALSE(fetchPetLinkIndex(link, requests()));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(testing::treeContents(installed), oldFiles);
    EXPECT_TRUE(stagingLeft().empty());
}

struct FailureRow {
    std::string label;
    AccountTestReply reply;
    PetLinkError::Case error;
};

class PetLinkUpdateFailure : public PetLinkUpdatePipeline,
                             public ::testing::WithParamInterface<FailureRow> {};

TEST_P(PetLinkUpdateFailure, LeavesThePetAsItWasAndNoStaging) {
    auto newFiles = frames(12, "new");
    for (int i = 0; i < 20; ++i) {
        newFiles["sprites/run/" + std::to_string(i) + ".png"] = "run " + std::to_string(i);
    }
    const auto index = publish(newFiles);
    server.overrideReply(AccountTestServer::Endpoint::blob, GetParam().reply);

    try {
        applyPetLinkUpdate(link, index, services(), {});
        ADD_FAILURE() << "the update succeeded";
    } catch (const PetLinkError& error) {
        EXPECT_EQ(error.kind(), GetParam().error) << caseName(error.kind());
    }
    EXPECT_EQ(testing::treeContents(installed), oldFiles);
    EXPECT_TRUE(stagingLeft().empty());
    EXPECT_FALSE(saved);
    // The first failure stops the hand-out: at most the four in flight were asked for.
    EXPECT_LE(server.requestsTo("/api/client/pets/mochi/blob/").size(), 4u);
}

const FailureRow failureRows[] = {
    {"bytes not matching the digest", AccountTestReply::json(200, "x"),
     PetLinkError::Case::contentMismatch},
    {"blob not found", AccountTestReply::empty(404), PetLinkError::Case::contentMismatch},
    {"pet forbidden", AccountTestReply::error(403, "pet_forbidden"),
     PetLinkError::Case::petForbidden},
    {"device no longer valid", AccountTestReply::empty(401), PetLinkError::Case::deviceInvalid},
};

INSTANTIATE_TEST_SUITE_P(Replies, PetLinkUpdateFailure, ::testing::ValuesIn(failureRows),
                         testing::RowNamedBy<&FailureRow::label>());

TEST_F(PetLinkUpdatePipeline, FailingMidRunKeepsThePet) {
    auto newFiles = frames(12, "new");
    for (int i = 0; i < 40; ++i) {
        newFiles["sprites/run/" + std::to_string(i) + ".png"] = "run " + std::to_string(i);
    }
    const auto index = publish(newFiles);
    // The first blob requests succeed from the model; then the service refuses the rest.
    std::atomic<int> started{0};
    auto updateServices = services();
    auto realDownload = updateServices.blobs.download;
    updateServices.blobs.download = [&](const PetLinkRequest& request, const fs::path& destination,
                                        std::int64_t maximumBytes,
                                        const PetLinkDownloadProgress& progress,
                                        const PetLinkDownloadOptions& options) {
        if (++started == 6) {
            server.overrideReply(AccountTestServer::Endpoint::blob, AccountTestReply::empty(404));
        }
        return realDownload(request, destination, maximumBytes, progress, options);
    };
    EXPECT_THROW(applyPetLinkUpdate(link, index, updateServices, {}), PetLinkError);
    EXPECT_EQ(testing::treeContents(installed), oldFiles);
    EXPECT_TRUE(stagingLeft().empty());
    EXPECT_LT(server.requestsTo("/api/client/pets/mochi/blob/").size(), 41u);
}

TEST_F(PetLinkUpdatePipeline, EscapingPathFailsWithoutStaging) {
    auto index = publish(frames(12, "new"));
    index.files.push_back({.path = "../outside", .size = 1, .sha256 = petLinkSHA256("x")});
    try {
        applyPetLinkUpdate(link, index, services(), {});
        ADD_FAILURE() << "the update succeeded";
    } catch (const PetLinkError& error) {
        EXPECT_EQ(error.kind(), PetLinkError::Case::malformedResponse);
    }
    EXPECT_TRUE(stagingLeft().empty());
    EXPECT_FALSE(fs::exists(pets.path() / "outside"));
}

TEST(PetLinkStagingSweep, RemovesOnlyStagingOlderThanAnHour) {
    platform::PrivateTemporaryDirectory pets{"velvo-sweep-test-"};
    const auto now = fs::file_time_type::clock::now();
    const auto make = [&](const std::string& name, std::chrono::minutes age, bool folder) {
        const auto path = pets.path() / name;
        if (folder) {
            fs::create_directories(path / "inside");
        } else {
            testing::writeBytes(path, "x");
        }
        fs::last_write_time(path, now - age);
    };
    make(".link-young", std::chrono::minutes(59), true);
    make(".link-old", std::chrono::minutes(61), true);
    make(".link-old-file", std::chrono::minutes(61), false);
    make("mochi", std::chrono::minutes(600), true);
    make(".other-old", std::chrono::minutes(600), true);
    cleanupStalePetLinkStaging(pets.path(), now);
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(pets.path())) {
        left.insert(item.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{".link-young", "mochi", ".other-old"}));
    cleanupStalePetLinkStaging(std::nullopt, now);
    cleanupStalePetLinkStaging(pets.path() / "missing", now);
}

} // namespace
} // namespace velvo
