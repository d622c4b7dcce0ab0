// The request and download layer against the account test server.
#include "account_link/pet_link_collections_response.h"
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_data.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_index_response.h"
#include "account_link/pet_link_json.h"
#include "account_link/pet_link_pair_response.h"
#include "account_link/pet_link_request.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/test_files.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::AccountTestReply;
using testing::AccountTestServer;
using Endpoint = AccountTestServer::Endpoint;
using namespace std::chrono_literals;

using testing::readBytes;

// Hands the thrown error back so that a test can check its kind, status or diagnostic. An
// exception of another type passes through and fails the test.
template <typename Call> PetLinkError linkErrorOf(Call&& call) {
    try {
        call();
    } catch (const PetLinkError& error) {
        return error;
    }
    ADD_FAILURE() << "no PetLinkError was thrown";
    // Something has to be returned, and the failure recorded above already fails the test whatever
    // the caller makes of this value.
    return PetLinkError::pairUsed();
}

// A call that throws nothing gives an empty result, which is unequal to any expected case, so the
// comparison at the caller fails without a failure recorded here.
template <typename Call> std::optional<PetPackImportError::Case> importErrorOf(Call&& call) {
    try {
        call();
    } catch (const PetPackImportError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// One file at the top, one in a folder and one hidden, so that listings, archives and blobs of
// this pet cover all three.
const testing::AccountTestPet mochi{
    "mochi",
    "Mochi",
    "cat",
    {{"manifest.json", R"({"name":"Mochi"})"}, {"idle/0001.png", "png bytes"}, {".hidden", "h"}},
};

class PetLinkHTTP : public ::testing::Test {
protected:
    // Each test starts with a server that accepts the fixture's device and holds Mochi. Tests then
    // override single replies where they need a particular one.
    void SetUp() override {
        server.setDevice(device.id, device.secret);
        server.putPet(mochi);
    }

    PetLinkRequest request(const std::string& path, bool withCredential = true) const {
        // The device is wrapped in an optional because both arms of the conditional need a common
        // type with nullopt.
        return petLinkRequest(server.base(), "/api/client/" + path, "GET",
                              withCredential ? std::optional(device) : std::nullopt, server.base());
    }
    fs::path destination() const { return folder.path() / "download.petpack"; }
    // What the download folder holds besides the destination: nothing, once a call returned.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path() != destination()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    const PetLinkDevice device{"dev-1", "s3cret"};
    AccountTestServer server;
    platform::PrivateTemporaryDirectory folder{"velvo-http-test-"};
};

TEST_F(PetLinkHTTP, ModelRepliesDecode) {
    // Set with a dash and sent below without one; the 200 shows that both spellings name the same
    // code.
    server.setPairCode("ABCD-2345");
    server.setPairTarget("mochi");
    server.setCollections(nlohmann::json::parse(
        R"([{"id":"c1","title":"Spring","items":[{"id":"mochi","position":0}]}])"));

    auto pair =
        petLinkData(petLinkPairRequest(server.base(), "ABCD2345", std::nullopt, std::nullopt),
                    petLinkSmallReplyMaximumBytes);
    ASSERT_EQ(pair.response.statusCode, 200);
    // The decoded record is empty when the body does not fit, so it is asserted before its fields
    // are read.
    auto reply = decodePetLinkRecord<PetLinkPairResponse>(pair.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->device.id, "dev-1");
    EXPECT_EQ(reply->device.secret, "s3cret");
    EXPECT_EQ(reply->targetPetId, "mochi");

    auto collections = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
    ASSERT_EQ(collections.response.statusCode, 200);
    EXPECT_EQ(
        decodePetLinkRecord<PetLinkCollectionsResponse>(collections.body)->collections[0].title,
        "Spring");

    auto index = petLinkData(request("pets/mochi/index"), petLinkIndexReplyMaximumBytes);
    ASSERT_EQ(index.response.statusCode, 200);
    auto decoded = decodePetLinkRecord<PetLinkIndexResponse>(index.body);
    ASSERT_TRUE(decoded);
    // The hash the index declares is computed again from the file list in the same reply, which
    // ties the server's hash to the client's.
    EXPECT_EQ(decoded->contentHash, petLinkContentHash(decoded->files));
    EXPECT_EQ(decoded->files.size(), 3u);

    auto unchanged = request("pets/mochi/index");
    // Sending the hash already held asks for the index only if it has changed; 304 answers that it
    // has not.
    unchanged.setHeader("If-None-Match", decoded->contentHash);
    EXPECT_EQ(petLinkData(unchanged, petLinkIndexReplyMaximumBytes).response.statusCode, 304);

    auto archive =
        petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    ASSERT_EQ(archive.response.statusCode, 200);
    EXPECT_FALSE(archive.errorBody);
    // The hash of the unpacked files, not of the archive's own bytes.
    EXPECT_EQ(archive.response.header("x-content-hash"),
              AccountTestServer::contentHash(mochi.files));
    EXPECT_EQ(readBytes(destination()), AccountTestServer::zipArchive(mochi.files));

    // A blob is addressed by the SHA-256 of its content; these are the bytes of idle/0001.png.
    const std::string blobHash = AccountTestServer::sha256Hex("png bytes");
    auto blob = petLinkDownload(request("pets/mochi/blob/" + blobHash), destination(),
                                petLinkDownloadMaximumBytes);
    ASSERT_EQ(blob.response.statusCode, 200);
    EXPECT_EQ(petLinkSHA256OfFileAt(destination()), blobHash);
    // Two downloads have gone to the same destination by now, and neither left a working file
    // beside it.
    EXPECT_TRUE(leftovers().empty());

    // Every request told the service who is asking; all but pairing with the credential.
    for (const auto& logged : server.requests()) {
        // The adjacent literals are joined when compiling, so VELVO_VERSION has to be a string
        // literal itself.
        EXPECT_EQ(logged.header("User-Agent"), "Velvo/" VELVO_VERSION " (Linux)") << logged.path;
        EXPECT_EQ(logged.header("Authorization").has_value(), logged.path != "/api/client/pair")
            << logged.path;
    }
    EXPECT_EQ(nlohmann::json::parse(server.requestsTo("/api/client/pair")[0].body)["platform"],
              "linux");
}

// Tries 5 endpoints with 10 replies each, 50 pairs in all. The reply goes through the real
// transfer first, and the status and body that come out are then turned into an error and compared
// with the table.
TEST_F(PetLinkHTTP, EveryEndpointMapsItsStatuses) {
    using C = PetLinkError::Case;
    struct Status {
        int status;
        // The error code in the reply's body. Where it is empty the reply has no body, and the
        // status has to be enough.
        std::string code;
    };
    const std::vector<Status> statuses = {
        {200, ""},      {304, ""}, {401, ""}, {403, "pet_forbidden"},
        {403, "other"}, {404, ""}, {409, ""}, {410, ""},
        {500, ""},      {503, ""}};
    // Names the endpoint twice, once for the test server and once for the client's mapping; the
    // last field tells whether it is fetched into memory or into a file.
    struct EndpointCase {
        Endpoint endpoint;
        PetLinkEndpoint wire;
        std::string path;
        bool download;
    } endpoints[] = {
        {Endpoint::pair, PetLinkEndpoint::pair, "pair", false},
        {Endpoint::collections, PetLinkEndpoint::collections, "collections", false},
        {Endpoint::index, PetLinkEndpoint::index, "pets/mochi/index", false},
        {Endpoint::archive, PetLinkEndpoint::archive, "pets/mochi/archive", true},
        {Endpoint::blob, PetLinkEndpoint::blob, "pets/mochi/blob/" + std::string(64, 'a'), true},
    };
    // The expected reading, per endpoint kind; nothing means success.
    auto expected = [](PetLinkEndpoint endpoint,
                       const Status& s) -> std::optional<std::pair<C, int>> {
        // 304 means success for the index alone. For the collections, say, it falls through to the
        // default and reads as serverUnavailable with status 304.
        if (s.status == 200 || (s.status == 304 && endpoint == PetLinkEndpoint::index)) {
            return std::nullopt;
        }
        // Pairing has meanings of its own for 404, 409 and 410. A 403 has none here, whatever its
        // code, and becomes serverUnavailable with 403.
        if (endpoint == PetLinkEndpoint::pair) {
            switch (s.status) {
            case 401:
                return std::pair{C::deviceInvalid, 0};
            case 404:
                return std::pair{C::pairInvalid, 0};
            case 409:
                return std::pair{C::pairUsed, 0};
            case 410:
                return std::pair{C::pairExpired, 0};
            default:
                return std::pair{C::serverUnavailable, s.status};
            }
        }
        switch (s.status) {
        case 401:
            return std::pair{C::deviceInvalid, 0};
        case 403:
            // Two different failures share this status and the body's code separates them:
            // "pet_forbidden" concerns the pet, anything else the device.
            return std::pair{s.code == "pet_forbidden" ? C::petForbidden : C::deviceUnpaired, 0};
        case 404:
            // A blob is asked for by its hash, so its absence counts as content that does not
            // match, not as a pet that cannot be had.
            return std::pair{
                endpoint == PetLinkEndpoint::blob ? C::contentMismatch : C::petUnavailable, 0};
        case 409:
            return std::pair{C::petUnavailable, 0};
        // Includes 410, which has a meaning only when pairing: any other endpoint gives
        // serverUnavailable with 410.
        default:
            return std::pair{C::serverUnavailable, s.status};
        }
    };

    for (const auto& e : endpoints) {
        for (const auto& s : statuses) {
            AccountTestReply reply = s.code.empty() ? AccountTestReply::empty(s.status)
                                                    : AccountTestReply::error(s.status, s.code);
            // Takes the place of the reply set in the round before, so no clearing is needed
            // between rounds.
            server.overrideReply(e.endpoint, reply);
            PetLinkResponse response;
            std::optional<std::string> body;
            // Pairing has its own request builder because it sends a body; the fixture's helper
            // makes GET requests.
            if (e.endpoint == Endpoint::pair) {
                auto result = petLinkData(
                    petLinkPairRequest(server.base(), "ABCD2345", std::nullopt, std::nullopt),
                    petLinkSmallReplyMaximumBytes);
                response = result.response;
                body = result.body;
            } else if (!e.download) {
                auto result = petLinkData(request(e.path), petLinkIndexReplyMaximumBytes);
                response = result.response;
                body = result.body;
            } else {
                auto result =
                    petLinkDownload(request(e.path), destination(), petLinkDownloadMaximumBytes);
                response = result.response;
                body = result.errorBody;
                // For a download anything but a 200 yields an error body, even an empty one, and
                // that includes 304.
                EXPECT_EQ(result.errorBody.has_value(), s.status != 200);
            }
            const std::string label = e.path + " " + std::to_string(s.status) + " " + s.code;
            ASSERT_EQ(response.statusCode, s.status) << label;
            auto error = petLinkEndpointError(e.wire, response, body);
            auto want = expected(e.wire, s);
            // Asserted, not just expected, because want is dereferenced below as soon as there is
            // an error.
            ASSERT_EQ(error.has_value(), want.has_value()) << label;
            if (error) {
                EXPECT_EQ(error->kind(), want->first) << label;
                EXPECT_EQ(error->statusCode(), want->second) << label;
            }
        }
    }
}

TEST_F(PetLinkHTTP, ModelAnswersAuthorisationAndOwnership) {
    // A copy of Mochi under another id that the server holds but does not grant to this device.
    auto forbidden = mochi;
    forbidden.id = "foreign";
    forbidden.forbidden = true;
    server.putPet(forbidden);
    struct Case {
        std::string path;
        bool credential;
        int status;
    } cases[] = {
        {"collections", false, 401},
        {"pets/mochi/index", true, 200},
        {"pets/foreign/index", true, 403},
        {"pets/missing/index", true, 404},
        {"pets/mochi/blob/" + std::string(64, '0'), true, 404},
    };
    // No replies are overridden here, so the statuses come from the server's own rules.
    for (const auto& c : cases) {
        auto result = petLinkData(request(c.path, c.credential), petLinkIndexReplyMaximumBytes);
        EXPECT_EQ(result.response.statusCode, c.status) << c.path;
    }
    // An archive address can be read into memory as well; the refusal is small enough for the
    // small cap.
    auto forbiddenReply =
        petLinkData(request("pets/foreign/archive"), petLinkSmallReplyMaximumBytes);
    EXPECT_EQ(petLinkError(forbiddenReply.response, forbiddenReply.body).kind(),
              PetLinkError::Case::petForbidden);
}

// The cap itself is accepted and one byte more is refused, both with a declared length and with a
// chunked reply, whose size is known only by counting.
TEST_F(PetLinkHTTP, DataCapsHoldExactlyAtTheCap) {
    struct Case {
        std::int64_t size;
        bool chunked;
        bool accepted;
    } cases[] = {
        {petLinkSmallReplyMaximumBytes, false, true},
        {petLinkSmallReplyMaximumBytes + 1, false, false},
        {petLinkSmallReplyMaximumBytes, true, true},
        {petLinkSmallReplyMaximumBytes + 1, true, false},
    };
    for (const auto& c : cases) {
        AccountTestReply reply;
        // The server makes up a body of this size, and bodyBytes() gives the same bytes for
        // comparison.
        reply.generatedBodyBytes = c.size;
        reply.chunked = c.chunked;
        server.overrideReply(Endpoint::collections, reply);
        const auto label = std::to_string(c.size) + (c.chunked ? " chunked" : " with length");
        if (c.accepted) {
            auto result = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
            EXPECT_EQ(static_cast<std::int64_t>(result.body.size()), c.size) << label;
            EXPECT_EQ(result.body, reply.bodyBytes()) << label;
        } else {
            // In a reply read into memory, passing the cap counts as a malformed response; an
            // archive download reports archiveTooLarge instead.
            EXPECT_EQ(linkErrorOf([&] {
                          petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
                      }).kind(),
                      PetLinkError::Case::malformedResponse)
                << label;
        }
    }
    // The index's larger cap, exactly and one past.
    for (std::int64_t size : {petLinkIndexReplyMaximumBytes, petLinkIndexReplyMaximumBytes + 1}) {
        AccountTestReply reply;
        reply.generatedBodyBytes = size;
        server.overrideReply(Endpoint::index, reply);
        // Only the size is compared here; the content of generated bodies is checked in the table
        // above.
        if (size == petLinkIndexReplyMaximumBytes) {
            EXPECT_EQ(static_cast<std::int64_t>(
                          petLinkData(request("pets/mochi/index"), petLinkIndexReplyMaximumBytes)
                              .body.size()),
                      size);
        } else {
            EXPECT_EQ(linkErrorOf([&] {
                          petLinkData(request("pets/mochi/index"), petLinkIndexReplyMaximumBytes);
                      }).kind(),
                      PetLinkError::Case::malformedResponse);
        }
    }
    // An empty 200 is a reply; decoding it is the caller's business (and fails).
    server.overrideReply(Endpoint::collections, AccountTestReply::empty(200));
    auto empty = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
    EXPECT_TRUE(empty.body.empty());
    EXPECT_FALSE(decodePetLinkRecord<PetLinkCollectionsResponse>(empty.body));
}

TEST_F(PetLinkHTTP, CapsStopAReplyWhileItArrives) {
    // Each reply sends one byte past its cap and then stalls: only a client that counts while the
    // bytes arrive ends it with the cap's error rather than with the idle limit.
    const std::int64_t cap = 100'000;
    for (bool declared : {false, true}) {
        AccountTestReply reply;
        reply.generatedBodyBytes = 10 * cap;
        reply.chunked = !declared;
        // With a declared length of 1,000,000 no body byte is sent, so the header has to be
        // enough. Chunked, there is no length and 100,001 bytes arrive, so the client has to
        // count.
        reply.stallAfterBytes = declared ? 0 : cap + 1;
        server.overrideReply(Endpoint::collections, reply);
        server.overrideReply(Endpoint::archive, reply);
        auto data = request("collections");
        // Long enough that the cap is reached well before the idle limit. If the client waited for
        // more bytes, the error would be networkUnavailable after 20 seconds.
        data.timeout = 20s;
        EXPECT_EQ(linkErrorOf([&] { petLinkData(data, cap); }).kind(),
                  PetLinkError::Case::malformedResponse)
            << declared;
        auto download = request("pets/mochi/archive");
        download.timeout = 20s;
        EXPECT_EQ(importErrorOf([&] { petLinkDownload(download, destination(), cap); }),
                  PetPackImportError::Case::archiveTooLarge)
            << declared;
        // The refused download leaves no partial file under the final name.
        EXPECT_FALSE(fs::exists(destination()));
    }
}

TEST_F(PetLinkHTTP, AHeldDownloadWaitsAtItsPointUntilReleasedAndThenCompletes) {
    AccountTestReply reply;
    reply.generatedBodyBytes = 600'000;
    // The server pauses after a third of the body, which gives the test a fixed moment at which
    // the transfer is surely unfinished.
    reply.holdAfterBytes = 200'000;
    server.overrideReply(Endpoint::archive, reply);
    // Atomic because the progress callback writes it while the test's thread reads it.
    std::atomic<std::int64_t> received{0};
    // Written by the transfer thread and read only after the join, so it needs no lock.
    std::optional<PetLinkDownloadResult> result;
    std::thread transfer([&] {
        result = petLinkDownload(
            request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes,
            [&](std::int64_t bytes, std::optional<std::int64_t>, double) { received = bytes; });
    });
    ASSERT_TRUE(server.waitUntilHeld(60s));
    // Held: at least the bytes before the point have arrived (then a byte a second), never all.
    EXPECT_LT(received.load(), 600'000);
    // The release has to come before the join: at a byte a second the remaining 400,000 bytes
    // would keep the thread busy for days.
    server.releaseHeldReplies();
    transfer.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->response.statusCode, 200);
    EXPECT_EQ(readBytes(destination()), reply.bodyBytes());
}

TEST_F(PetLinkHTTP, DownloadCapHoldsExactlyAtTheCap) {
    const std::int64_t cap = 300'000;
    // An older file at the destination shows whether a refused download touches it.
    std::ofstream(destination()) << "previous archive";
    for (bool chunked : {false, true}) {
        AccountTestReply reply;
        reply.generatedBodyBytes = cap + 1;
        reply.chunked = chunked;
        server.overrideReply(Endpoint::archive, reply);
        EXPECT_EQ(importErrorOf(
                      [&] { petLinkDownload(request("pets/mochi/archive"), destination(), cap); }),
                  PetPackImportError::Case::archiveTooLarge);
        // One byte too many, and the older file is still there unchanged.
        EXPECT_EQ(readBytes(destination()), "previous archive");

        // The same reply one byte shorter is exactly at the cap and is accepted.
        reply.generatedBodyBytes = cap;
        server.overrideReply(Endpoint::archive, reply);
        auto result = petLinkDownload(request("pets/mochi/archive"), destination(), cap);
        EXPECT_EQ(result.response.statusCode, 200);
        EXPECT_EQ(readBytes(destination()), reply.bodyBytes());
        // The accepted download replaced the older file, so it is put back for the chunked round
        // and its check.
        std::ofstream(destination(), std::ios::trunc) << "previous archive";
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PetLinkHTTP, ArchiveCapIs512MiB) {
    // One byte past the real cap, declared: refused when the headers arrive.
    AccountTestReply reply;
    reply.generatedBodyBytes = petLinkDownloadMaximumBytes + 1;
    // Not one body byte is sent, so the refusal can rest on nothing but the declared length.
    reply.stallAfterBytes = 0;
    server.overrideReply(Endpoint::archive, reply);
    EXPECT_EQ(importErrorOf([&] {
                  petLinkDownload(request("pets/mochi/archive"), destination(),
                                  petLinkDownloadMaximumBytes);
              }),
              PetPackImportError::Case::archiveTooLarge);

    // Exactly the cap arrives whole.
    reply.stallAfterBytes.reset();
    reply.generatedBodyBytes = petLinkDownloadMaximumBytes;
    server.overrideReply(Endpoint::archive, reply);
    auto result =
        petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(destination())), petLinkDownloadMaximumBytes);
    fs::remove(destination());
}

TEST_F(PetLinkHTTP, BlobMayNotExceedItsDeclaredSize) {
    const std::string bytes(1000, 'b');
    AccountTestReply reply;
    reply.body = bytes;
    reply.contentType = "application/octet-stream";
    for (bool chunked : {false, true}) {
        reply.chunked = chunked;
        server.overrideReply(Endpoint::blob, reply);
        PetLinkDownloadOptions exact;
        // The size expected of this one blob, a limit apart from the general cap, which stays at
        // its maximum in both calls.
        exact.declaredSize = 1000;
        auto path = "pets/mochi/blob/" + AccountTestServer::sha256Hex(bytes);
        EXPECT_EQ(
            petLinkDownload(request(path), destination(), petLinkDownloadMaximumBytes, {}, exact)
                .response.statusCode,
            200);
        // Removed so that the check at the end of the round shows what the refused download left,
        // not what this one wrote.
        fs::remove(destination());
        PetLinkDownloadOptions smaller;
        // The body is 1000 bytes, one more than declared here. The error is contentMismatch and
        // not archiveTooLarge, since the general cap is far from reached.
        smaller.declaredSize = 999;
        EXPECT_EQ(linkErrorOf([&] {
                      petLinkDownload(request(path), destination(), petLinkDownloadMaximumBytes, {},
                                      smaller);
                  }).kind(),
                  PetLinkError::Case::contentMismatch)
            << chunked;
        EXPECT_FALSE(fs::exists(destination()));
    }
}

TEST_F(PetLinkHTTP, ErrorBodiesAreKeptUpTo64KiB) {
    server.overrideReply(Endpoint::archive, AccountTestReply::error(403, "pet_forbidden"));
    auto forbidden =
        petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    // The body of an error reply comes back in the result instead of going to the destination, so
    // the code in it can still be read.
    EXPECT_EQ(forbidden.errorBody, R"({"error":"pet_forbidden"})");
    EXPECT_EQ(petLinkError(forbidden.response, forbidden.errorBody).kind(),
              PetLinkError::Case::petForbidden);

    for (bool chunked : {false, true}) {
        AccountTestReply big;
        big.status = 500;
        // Larger than the 65,536 bytes that are kept. The rest is dropped and the result still
        // carries status 500, so a long error page does not turn into an error about size.
        big.generatedBodyBytes = 100'000;
        big.chunked = chunked;
        server.overrideReply(Endpoint::archive, big);
        auto result = petLinkDownload(request("pets/mochi/archive"), destination(),
                                      petLinkDownloadMaximumBytes);
        EXPECT_EQ(result.response.statusCode, 500);
        ASSERT_TRUE(result.errorBody);
        EXPECT_EQ(*result.errorBody, big.bodyBytes().substr(0, 65'536)) << chunked;
    }
    // An error reply stalled after its kept part still comes back: the rest is not needed.
    AccountTestReply stalled;
    stalled.status = 503;
    stalled.generatedBodyBytes = 200'000;
    // The stall comes after the 65,536 bytes that are kept. A client that insisted on the whole
    // body would run into the idle limit and throw.
    stalled.stallAfterBytes = 70'000;
    server.overrideReply(Endpoint::archive, stalled);
    auto slow = request("pets/mochi/archive");
    slow.timeout = 20s;
    EXPECT_EQ(petLinkDownload(slow, destination(), petLinkDownloadMaximumBytes).errorBody->size(),
              65'536u);
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(PetLinkHTTP, DestinationChangesOnlyForAWhole200) {
    // This file has to survive two kinds of failure below: a complete reply with an error status,
    // and a 200 that breaks off.
    std::ofstream(destination()) << "previous";
    server.overrideReply(Endpoint::archive, AccountTestReply::error(404, "gone"));
    petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    EXPECT_EQ(readBytes(destination()), "previous");

    AccountTestReply stalled;
    stalled.generatedBodyBytes = 10'000;
    // Half of the 10,000 bytes arrive and then nothing more, so a client that wrote straight to
    // the destination would have spoiled the older file.
    stalled.stallAfterBytes = 5'000;
    server.overrideReply(Endpoint::archive, stalled);
    auto idle = request("pets/mochi/archive");
    idle.timeout = 300ms;
    EXPECT_EQ(linkErrorOf([&] {
                  petLinkDownload(idle, destination(), petLinkDownloadMaximumBytes);
              }).kind(),
              PetLinkError::Case::networkUnavailable);
    EXPECT_EQ(readBytes(destination()), "previous");

    // Brings back the server's own answer, Mochi's real archive.
    server.clearOverride(Endpoint::archive);
    petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    EXPECT_EQ(readBytes(destination()), AccountTestServer::zipArchive(mochi.files));

    // A folder in the way is replaced as well.
    fs::remove(destination());
    // Renaming a file onto a folder fails on POSIX systems, so the folder has to be cleared away
    // before the download can take its name.
    fs::create_directory(destination());
    petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes);
    EXPECT_TRUE(fs::is_regular_file(destination()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PetLinkHTTP, IdleLimitEndsStalledAndSilentReplies) {
    struct Case {
        const char* name;
        AccountTestReply reply;
    };
    AccountTestReply silent;
    // Far longer than the 300 ms limit below, so the wait for the headers has to be limited as
    // well as the body.
    silent.delayBeforeHeaders = 30s;
    AccountTestReply stalled;
    stalled.generatedBodyBytes = 1000;
    // The reply begins properly and stops after 10 of 1000 bytes, which only a limit on the
    // silence between bytes can notice early.
    stalled.stallAfterBytes = 10;
    for (const auto& c : {Case{"no headers", silent}, Case{"stalled body", stalled}}) {
        server.overrideReply(Endpoint::collections, c.reply);
        server.overrideReply(Endpoint::archive, c.reply);
        auto data = request("collections");
        data.timeout = 300ms;
        EXPECT_EQ(linkErrorOf([&] { petLinkData(data, petLinkSmallReplyMaximumBytes); }).kind(),
                  PetLinkError::Case::networkUnavailable)
            << c.name;
        auto download = request("pets/mochi/archive");
        download.timeout = 300ms;
        EXPECT_EQ(linkErrorOf([&] {
                      petLinkDownload(download, destination(), petLinkDownloadMaximumBytes);
                  }).kind(),
                  PetLinkError::Case::networkUnavailable)
            << c.name;
    }
}

TEST_F(PetLinkHTTP, SlowTrickleOutlivesTheIdleLimitButNotTheOverallLimit) {
    AccountTestReply trickle;
    trickle.generatedBodyBytes = 40;
    trickle.trickleBytes = 2;
    trickle.trickleInterval = 50ms; // about a second in all, a piece far within the idle limit
    server.overrideReply(Endpoint::collections, trickle);
    server.overrideReply(Endpoint::archive, trickle);

    auto data = request("collections");
    // Shorter than the whole transfer of about a second (20 pieces, 50 ms apart) but longer than
    // any gap in it. The request succeeds only if the limit starts anew with each piece.
    data.timeout = 400ms;
    EXPECT_EQ(petLinkData(data, petLinkSmallReplyMaximumBytes).body, trickle.bodyBytes());
    auto download = request("pets/mochi/archive");
    download.timeout = 400ms;
    EXPECT_EQ(
        petLinkDownload(download, destination(), petLinkDownloadMaximumBytes).response.statusCode,
        200);
    EXPECT_EQ(readBytes(destination()), trickle.bodyBytes());

    PetLinkTransferLimits shortOverall;
    // The idle limit of 400 ms is still in force, but with a piece every 50 ms it does not run
    // out. What ends these transfers is therefore the overall limit.
    shortOverall.overallTimeout = 300ms;
    EXPECT_EQ(
        linkErrorOf([&] { petLinkData(data, petLinkSmallReplyMaximumBytes, shortOverall); }).kind(),
        PetLinkError::Case::networkUnavailable);
    PetLinkDownloadOptions options;
    options.limits = shortOverall;
    // Clears the file of the successful download so that the last check speaks for the one that
    // was cut off.
    fs::remove(destination());
    EXPECT_EQ(linkErrorOf([&] {
                  petLinkDownload(download, destination(), petLinkDownloadMaximumBytes, {},
                                  options);
              }).kind(),
              PetLinkError::Case::networkUnavailable);
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(PetLinkHTTP, ProgressReportsBytesTotalAndSpeed) {
    // One call of the progress callback, with its arguments as they came.
    struct Report {
        std::int64_t received;
        std::optional<std::int64_t> total;
        double speed;
    };
    // Downloads the given reply as the archive and returns the reports in the order in which they
    // were made.
    auto run = [&](const AccountTestReply& reply) {
        server.overrideReply(Endpoint::archive, reply);
        std::vector<Report> reports;
        petLinkDownload(
            request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes,
            [&](std::int64_t received, std::optional<std::int64_t> total, double speed) {
                reports.push_back({received, total, speed});
            });
        return reports;
    };

    // A transfer over before the first poll: one report, speed = bytes / elapsed.
    AccountTestReply quick;
    quick.body = "quick";
    auto reports = run(quick);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].received, 5);
    // The reply declares its length, so the total is known; for a chunked one it is not.
    EXPECT_EQ(reports[0].total, 5);
    EXPECT_GT(reports[0].speed, 0);

    // A trickle: reports while it runs, growing, then the final count.
    AccountTestReply trickle;
    trickle.generatedBodyBytes = 12'000;
    trickle.trickleBytes = 1'000;
    // 12 pieces, 60 ms apart, take roughly 0.7 seconds, long enough for several reports while the
    // bytes arrive.
    trickle.trickleInterval = 60ms;
    for (bool chunked : {false, true}) {
        trickle.chunked = chunked;
        reports = run(trickle);
        ASSERT_GE(reports.size(), 3u) << chunked;
        for (std::size_t i = 1; i < reports.size(); ++i) {
            // Equal counts are allowed, since a report may come when no new piece has arrived.
            EXPECT_GE(reports[i].received, reports[i - 1].received);
        }
        EXPECT_EQ(reports.back().received, 12'000);
        for (const auto& report : reports) {
            // A chunked reply declares no length, and the total stays unknown in every report, the
            // final one included.
            EXPECT_EQ(report.total, chunked ? std::nullopt : std::optional<std::int64_t>(12'000));
            // Zero is allowed along the way, but the final report has to give a speed above zero.
            EXPECT_GE(report.speed, 0);
        }
        EXPECT_GT(reports.back().speed, 0);
    }
}

TEST_F(PetLinkHTTP, BodyArrivesInAPrivateFolderBesideTheDestination) {
    AccountTestReply trickle;
    trickle.generatedBodyBytes = 3'000;
    trickle.trickleBytes = 1'000;
    // Three pieces with pauses between them, so that the callback runs while the body is still on
    // its way.
    trickle.trickleInterval = 150ms;
    server.overrideReply(Endpoint::archive, trickle);
    std::vector<std::pair<std::string, fs::perms>> seen;
    petLinkDownload(request("pets/mochi/archive"), destination(), petLinkDownloadMaximumBytes,
                    [&](std::int64_t, std::optional<std::int64_t>, double) {
                        // Looks into the folder from inside the progress callback, the one moment
                        // at which the working folder can be seen.
                        for (const auto& entry : fs::directory_iterator(folder.path())) {
                            // symlink_status gives the permissions of the entry itself, even if it
                            // were a link.
                            seen.emplace_back(entry.path().filename().string(),
                                              entry.symlink_status().permissions());
                        }
                    });
    ASSERT_FALSE(seen.empty());
    // The destination does not exist yet at the first report, so the first entry seen is the
    // working folder.
    EXPECT_TRUE(seen.front().first.starts_with(".velvo-link-")) << seen.front().first;
    // Read, write and search for the owner and nothing for others, so other users cannot read a
    // body that is still arriving.
    EXPECT_EQ(seen.front().second, fs::perms::owner_all);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PetLinkHTTP, LoopbackRequestsNeverGoThroughAProxy) {
    // A proxy that does not exist: a request sent through it would fail.
    setenv("http_proxy", "http://192.0.2.1:9", 1);
    // Programs differ in which spelling of the variable they heed, so both are set.
    setenv("HTTP_PROXY", "http://192.0.2.1:9", 1);
    auto reply = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
    // The environment belongs to the whole process; left in place, these would reach the tests
    // that run later.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(reply.response.statusCode, 200);
}

TEST_F(PetLinkHTTP, UnreachableAndUnverifiedServersAreNetworkFailures) {
    std::string gone;
    {
        // Lives only to the end of this block. Its address is kept, and with the server gone
        // nothing listens there.
        AccountTestServer shortLived;
        gone = shortLived.base();
    }
    auto refused =
        petLinkRequest(gone, "/api/client/collections", "GET", std::nullopt, std::nullopt);
    EXPECT_EQ(linkErrorOf([&] { petLinkData(refused, petLinkSmallReplyMaximumBytes); }).kind(),
              PetLinkError::Case::networkUnavailable);

    // Its certificate is self-signed, so it cannot be traced to an authority the system trusts.
    AccountTestServer secure(AccountTestServer::Scheme::https);
    secure.setDevice(device.id, device.secret);
    auto selfSigned =
        petLinkRequest(secure.base(), "/api/client/collections", "GET", device, secure.base());
    auto error = linkErrorOf([&] { petLinkData(selfSigned, petLinkSmallReplyMaximumBytes); });
    EXPECT_EQ(error.kind(), PetLinkError::Case::networkUnavailable);
    // The kind is the same as for the refused connection above; the diagnostic is what shows that
    // the certificate was the reason.
    EXPECT_NE(error.diagnostic().find("certificate"), std::string::npos) << error.diagnostic();
    EXPECT_TRUE(secure.requests().empty())
        << "nothing, the credential included, passed the handshake";
    // A download goes through the same check of the certificate as a reply read into memory.
    EXPECT_EQ(linkErrorOf([&] {
                  petLinkDownload(selfSigned, destination(), petLinkDownloadMaximumBytes);
              }).kind(),
              PetLinkError::Case::networkUnavailable);
}

// Certificates are judged against the system's trust store, which a minimal machine lacks
// without its CA package: the handshake with a self-signed server gets as far as judging that
// certificate, instead of failing to load the store.
TEST_F(PetLinkHTTP, TheDefaultTrustStoreIsFound) {
    AccountTestServer secure(AccountTestServer::Scheme::https);
    auto anonymous =
        petLinkRequest(secure.base(), "/api/client/collections", "GET", std::nullopt, std::nullopt);
    const PetLinkError error =
        linkErrorOf([&] { petLinkData(anonymous, petLinkSmallReplyMaximumBytes); });
    EXPECT_EQ(error.kind(), PetLinkError::Case::networkUnavailable);
    // A trust store that failed to load would give the same kind of error, so the text has to show
    // that the certificate itself was judged.
    EXPECT_NE(error.diagnostic().find("SSL certificate problem"), std::string::npos)
        << error.diagnostic();
}

TEST_F(PetLinkHTTP, RedirectsStayWithinTheOrigin) {
    // Within the origin: followed, credential and all.
    server.setRoute("GET", "/moved/collections",
                    AccountTestReply::json(200, {{"collections", nlohmann::json::array()}}));
    // The count of 1 limits the redirect to a single request.
    server.overrideReply(Endpoint::collections, AccountTestReply::redirect("/moved/collections"),
                         1);
    auto followed = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
    EXPECT_EQ(followed.response.statusCode, 200);
    // The response carries the address it finally came from, not the one first asked for.
    EXPECT_EQ(followed.response.url, server.url("/moved/collections"));
    auto moved = server.requestsTo("/moved/");
    ASSERT_EQ(moved.size(), 1u);
    // The credential is the device's id and secret joined by a dot, and it goes along to the new
    // path because the origin is the same.
    EXPECT_EQ(moved[0].header("Authorization"), "Bearer dev-1.s3cret");

    // 307 keeps a POST and its body.
    server.setRoute("POST", "/moved/pair", AccountTestReply::json(200, {{"ok", true}}));
    server.overrideReply(Endpoint::pair, AccountTestReply::redirect("/moved/pair", 307), 1);
    auto pairRequest = petLinkPairRequest(server.base(), "ABCD2345", std::nullopt, std::nullopt);
    EXPECT_EQ(petLinkData(pairRequest, petLinkSmallReplyMaximumBytes).response.statusCode, 200);
    ASSERT_EQ(server.requestsTo("/moved/pair").size(), 1u);
    // The body arrives again unchanged at the new path.
    EXPECT_EQ(server.requestsTo("/moved/pair")[0].body, pairRequest.body);

    // Another origin: another port, or the same server under another name. Not followed; the
    // redirect is the answer and nothing reaches the other origin.
    AccountTestServer other;
    // The second target leads to the very same server, so an origin has to be compared by the host
    // name as written and not by where it leads.
    for (const std::string& target : {other.url("/api/client/collections"),
                                      server.localhostBase() + "/api/client/collections"}) {
        // Forgets earlier requests so that the count at the end of the round covers this round
        // alone.
        server.clearRequests();
        server.overrideReply(Endpoint::collections, AccountTestReply::redirect(target), 1);
        server.overrideReply(Endpoint::archive, AccountTestReply::redirect(target), 1);
        auto data = petLinkData(request("collections"), petLinkSmallReplyMaximumBytes);
        EXPECT_EQ(data.response.statusCode, 302) << target;
        // A redirect that was not followed has no meaning of its own for the client and is
        // reported as an unavailable server.
        EXPECT_EQ(petLinkError(data.response, data.body).kind(),
                  PetLinkError::Case::serverUnavailable);
        auto download = petLinkDownload(request("pets/mochi/archive"), destination(),
                                        petLinkDownloadMaximumBytes);
        EXPECT_EQ(download.response.statusCode, 302) << target;
        // One request for the data and one for the download. Had the second target been followed,
        // the extra requests would show here, as they would reach this same server.
        EXPECT_EQ(server.requests().size(), 2u) << target;
    }
    EXPECT_TRUE(other.requests().empty());

    // A redirect that never ends stops after a few hops.
    server.overrideReply(Endpoint::collections,
                         AccountTestReply::redirect("/api/client/collections"));
    // The override has no count this time and points to itself. The last redirect is returned as
    // the answer instead of an exception.
    EXPECT_EQ(
        petLinkData(request("collections"), petLinkSmallReplyMaximumBytes).response.statusCode,
        302);
}

TEST_F(PetLinkHTTP, ParallelDownloadsEachGetTheirFile) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 8; ++i) {
        // Each file has its own letter and length, for example f3.bin with 53,000 times "d". No
        // two digests are alike, so a mix-up between transfers would show.
        files["f" + std::to_string(i) + ".bin"] =
            std::string(50'000 + i * 1000, static_cast<char>('a' + i));
    }
    server.putPet({"big", std::nullopt, std::nullopt, files});
    std::vector<std::thread> workers;
    // Sized before the threads start. Each worker writes its own element and the vector does not
    // grow, so no lock is needed.
    std::vector<std::string> digests(files.size());
    int i = 0;
    for (const auto& [path, bytes] : files) {
        // The index and the hash are copied because the loop moves on while the thread runs. The
        // rest is held by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, i, hash = AccountTestServer::sha256Hex(bytes)] {
            const auto target = folder.path() / ("blob-" + std::to_string(i));
            petLinkDownload(request("pets/big/blob/" + hash), target, petLinkDownloadMaximumBytes);
            // Compared inside the worker and only noted down; the test's thread judges all the
            // results together.
            digests[i] = petLinkSHA256OfFileAt(target) == hash ? "ok" : "wrong";
        });
        ++i;
    }
    for (auto& worker : workers) {
        // All workers have to be finished before the results are read.
        worker.join();
    }
    EXPECT_EQ(digests, std::vector<std::string>(files.size(), "ok"));
}

} // namespace
} // namespace velvo
