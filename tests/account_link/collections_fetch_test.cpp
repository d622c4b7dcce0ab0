// The account's theme collections as the loopback service sends them: the limits on collections
// and items, the empty collections left out, and every failure as its account-link error with the
// credential left where it was.
#include "account_link/pet_link_collections_fetch.h"
#include "app/app_delegate.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AccountTestReply;
using testing::AccountTestServer;

// Fetches theme collections from a loopback service and checks which replies are accepted, trimmed
// or refused. The two builders produce JSON of a chosen size, the fixture pairs the app with the
// server, and fetchError turns a thrown error into a value that can be compared. The size limits
// are also tried directly on acceptedPetLinkCollections, which takes the reply text without any
// transfer. Failed fetches must leave the credential and the pairing in place.
json collection(const std::string& id, std::size_t items) {
    json list = json::array();
    for (std::size_t index = 0; index < items; ++index) {
        list.push_back(
            {{"id", id + "-pet-" + std::to_string(index)}, {"position", static_cast<int>(index)}});
    }
    return {{"id", id}, {"title", "集合 " + id}, {"items", list}};
}

// Ids stay distinct across the whole reply: collections(2, 1) gives c0 holding c0-pet-0 and c1
// holding c1-pet-0.
json collections(std::size_t count, std::size_t items) {
    json list = json::array();
    for (std::size_t index = 0; index < count; ++index) {
        list.push_back(collection("c" + std::to_string(index), items));
    }
    return list;
}

class CollectionsFetch : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(*app.petLinkStoreURL(), ignored);
        fs::remove(*app.petLinkCredentialFallbackURL(), ignored);
        app.setPetLinkSecretStoreForTesting(&secrets);
        server.setDevice("dev-1", "s3cret");
        // The fetch needs both saves: without the credential it fails as unpaired, and without the
        // paired base the credential has no server it may go to.
        app.petLinkDeviceStore().save({"dev-1", "s3cret"}, app.petLinkCredentialFallbackURL());
        app.savePairedServerBase(server.base());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(*app.petLinkStoreURL(), ignored);
        fs::remove(*app.petLinkCredentialFallbackURL(), ignored);
    }
    // Catches only account-link errors, so an exception of another type escapes and fails the
    // test. If the fetch succeeds, the failure is recorded and petUnavailable is returned, a value
    // no test here expects.
    PetLinkError fetchError() {
        try {
            app.fetchAccountCollections(server.base());
        } catch (const PetLinkError& error) {
            return error;
        }
        ADD_FAILURE() << "the fetch succeeded";
        return PetLinkError::petUnavailable();
    }

    testing::MemoryPetLinkSecretStore secrets;
    AccountTestServer server;
    AppDelegate app;
};

TEST_F(CollectionsFetch, AsksWithTheCredentialAndKeepsTheNonEmptyCollectionsInOrder) {
    // The empty collection sits between two filled ones, so its removal must shift b to index 1
    // without changing the order.
    json list = json::array({collection("a", 2), collection("empty", 0), collection("b", 1)});
    // Only the first collection gets a description; b is accepted without one, so the field is
    // optional.
    list[0]["description"] = "软软的";
    server.setCollections(list);
    const auto result = app.fetchAccountCollections(server.base());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, "a");
    EXPECT_EQ(result[0].description, "软软的");
    EXPECT_EQ(result[0].items[1].id, "a-pet-1");
    EXPECT_EQ(result[1].id, "b");
    const auto asked = server.requestsTo("/api/client/collections");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer dev-1.s3cret");

    // An account without collections and one with only empty ones both give an empty list, not an
    // error.
    server.setCollections(json::array());
    EXPECT_TRUE(app.fetchAccountCollections(server.base()).empty());
    server.setCollections(json::array({collection("empty", 0)}));
    EXPECT_TRUE(app.fetchAccountCollections(server.base()).empty());
}

TEST_F(CollectionsFetch, FiveHundredCollectionsOfFiveHundredItemsAreTheLimit) {
    // 250,000 items do not fit the 4 MiB reply cap, so the full limit is held by the rule alone
    // and each of its halves through the service.
    const auto full =
        acceptedPetLinkCollections(json{{"collections", collections(500, 500)}}.dump());
    ASSERT_EQ(full.size(), 500u);
    EXPECT_EQ(full.back().items.size(), 500u);

    // Each request fills one limit and keeps the other count at 1, so either reply carries just
    // 500 items.
    server.setCollections(collections(500, 1));
    EXPECT_EQ(app.fetchAccountCollections(server.base()).size(), 500u);
    server.setCollections(collections(1, 500));
    EXPECT_EQ(app.fetchAccountCollections(server.base()).front().items.size(), 500u);
}

// Over-limit replies, rejected whole by the pure rule as well as through the service.
struct OverLimit {
    // Becomes part of the test's name, so it must be unique among the rows and made of letters and
    // digits.
    const char* name;
    json collections;
};

class CollectionsOverLimit : public CollectionsFetch,
                             public ::testing::WithParamInterface<OverLimit> {};

// Calling the rule directly as well shows that the count itself is refused, apart from anything
// the transfer does.
TEST_P(CollectionsOverLimit, IsAMalformedReply) {
    server.setCollections(GetParam().collections);
    EXPECT_EQ(fetchError(), PetLinkError::malformedResponse());
    EXPECT_THROW(acceptedPetLinkCollections(json{{"collections", GetParam().collections}}.dump()),
                 PetLinkError);
}

// The first row shows that collections are counted before empty ones are dropped; otherwise 501
// empty ones would give an empty list. The second shows that valid neighbours don't save a reply
// with one oversized collection, and the third that leading empty collections don't end the check
// early.
INSTANTIATE_TEST_SUITE_P(
    Replies, CollectionsOverLimit,
    ::testing::Values(OverLimit{"FiveHundredOneEmptyCollections", collections(501, 0)},
                      OverLimit{"OneCollectionOfFiveHundredOneItems",
                                json::array({collection("ok", 3), collection("big", 501),
                                             collection("also-ok", 1)})},
                      OverLimit{"TheOversizedCollectionBehindEmptyOnes",
                                json::array({collection("e1", 0), collection("e2", 0),
                                             collection("big", 501)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionsFetch, BadBodiesAndStatusesGiveTheirErrorsAndKeepTheCredential) {
    struct Case {
        AccountTestReply reply;
        PetLinkError expected;
    };
    AccountTestReply notJson = AccountTestReply::empty(200);
    notJson.body = "not json";
    AccountTestReply oversized = AccountTestReply::empty(200);
    // One byte more than the cap, the smallest body that is too large.
    oversized.generatedBodyBytes = petLinkSmallReplyMaximumBytes + 1;
    // Besides text that isn't JSON, two bodies parse but have the wrong shape: a collection with
    // an id and no title or items, and a bare array where an object with collections is expected.
    const std::vector<Case> cases{
        {notJson, PetLinkError::malformedResponse()},
        {AccountTestReply::json(200, {{"collections", {{{"id", "x"}}}}}),
         PetLinkError::malformedResponse()},
        {AccountTestReply::json(200, json::array()), PetLinkError::malformedResponse()},
        {AccountTestReply::error(401, "device_invalid"), PetLinkError::deviceInvalid()},
        {AccountTestReply::empty(503), PetLinkError::serverUnavailable(503)},
        {oversized, PetLinkError::malformedResponse()},
    };
    for (const Case& c : cases) {
        server.overrideReply(AccountTestServer::Endpoint::collections, c.reply);
        // Even the 401 is only reported by the fetch. Dropping the credential is the work of
        // handlePetLinkAuthFailure, which isn't called here, so the next case still finds the app
        // paired.
        EXPECT_EQ(fetchError(), c.expected) << c.reply.status << " " << c.reply.body;
        // Loaded with the base it came from, the paired base.
        EXPECT_EQ(app.loadPetLinkDevice(),
                  (PetLinkDevice{.id = "dev-1", .secret = "s3cret", .serverBase = server.base()}));
        EXPECT_TRUE(app.isPetLinkPaired());
    }
}

TEST_F(CollectionsFetch, WithoutACredentialNothingIsSent) {
    // Only the credential goes; the paired base from SetUp is still stored, so the error comes
    // from the missing credential alone.
    app.petLinkDeviceStore().clear(app.petLinkCredentialFallbackURL());
    EXPECT_EQ(fetchError(), PetLinkError::deviceUnpaired());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace velvo
