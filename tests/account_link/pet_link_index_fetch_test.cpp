// The conditional index request and the checks an announced index must pass before anything is
// staged from it.
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_request.h"
#include "library/pet_pack_import_error.h"
#include "support/account_test_server.h"
#include "support/row_names.h"

#include <gtest/gtest.h>
#include <limits>
#include <variant>

namespace velvo {
namespace {

using testing::AccountTestReply;
using testing::AccountTestServer;
using Entry = PetLinkIndexResponse::Entry;

// What a call ended with: nothing thrown, or the case of the error.
using Verdict = std::variant<std::monostate, PetLinkError::Case, PetPackImportError::Case>;

// Runs the call and turns its outcome into a value that EXPECT_EQ can compare. Just the two error
// types are caught; any other exception passes through, so googletest fails the test instead of
// matching it to a row.
Verdict verdictOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PetLinkError& error) {
        return error.kind();
    } catch (const PetPackImportError& error) {
        return error.kind();
    }
    return std::monostate{};
}

// The same seed gives the same digest, so a test can write digest("old") in several places and
// mean one hash.
std::string digest(const std::string& seed) {
    return petLinkSHA256(seed);
}

// The digest is taken from the path, not from file content, because validation here sees entries
// alone. The path is copied rather than moved since digest(path) still needs it.
Entry entry(std::string path, std::int64_t size = 1) {
    return {.path = path, .size = size, .sha256 = digest(path)};
}

// An index of the entries whose content hash is right for them.
PetLinkIndexResponse indexOf(std::vector<Entry> files) {
    PetLinkIndexResponse index{.petId = "mochi",
                               .name = std::nullopt,
                               .characterId = std::nullopt,
                               .contentHash = {},
                               .files = std::move(files)};
    // Computed from index.files because the files parameter has already been moved from. Rows that
    // need a wrong hash alter the index after this point.
    index.contentHash = petLinkContentHash(index.files);
    return index;
}

struct ValidationRow {
    std::string label;
    // A function rather than a finished index, so the large lists are built when their row runs
    // and not during static initialization.
    std::function<PetLinkIndexResponse()> index;
    Verdict verdict;
};

// The cases come from two enums. Verdict keeps them apart by type, so equal underlying values in
// different enums never compare equal.
constexpr auto malformed = PetLinkError::Case::malformedResponse;
constexpr auto mismatch = PetLinkError::Case::contentMismatch;
constexpr auto tooMany = PetPackImportError::Case::archiveTooManyEntries;
constexpr auto tooLarge = PetPackImportError::Case::archiveTooLarge;

// Paths are distinct (3 gives f/0, f/1, f/2), so the count rows cannot fail as repeated paths.
std::vector<Entry> numbered(std::size_t count) {
    std::vector<Entry> files;
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(entry("f/" + std::to_string(i)));
    }
    return files;
}

const ValidationRow validationRows[] = {
    {"plain index passes",
     [] {
         return indexOf({entry("manifest.json"), entry("a/b.png")});
     },
     std::monostate{}},
    {"10000 entries pass", [] { return indexOf(numbered(10'000)); }, std::monostate{}},
    {"10001 entries", [] { return indexOf(numbered(10'001)); }, tooMany},
    {"no entries", [] { return indexOf({}); }, tooMany},
    {"path with parent component", [] { return indexOf({entry("a/../b")}); }, malformed},
    {"absolute path", [] { return indexOf({entry("/etc/passwd")}); }, malformed},
    {"path ending in slash", [] { return indexOf({entry("sprites/")}); }, malformed},
    {"path naming a journal folder",
     [] { return indexOf({entry(".custom-transaction-1/transaction.json")}); }, malformed},
    {"path naming a rescued backup", [] { return indexOf({entry(".custom-rescued-x/a")}); },
     malformed},
    {"path naming a refresh folder", [] { return indexOf({entry(".original-refresh-x/a")}); },
     malformed},
    {"upper case digest",
     [] {
         // The digest is changed before indexOf runs, so the content hash covers the altered entry
         // and the digest's form is the one thing wrong.
         auto bad = entry("a");
         std::ranges::transform(bad.sha256, bad.sha256.begin(), ::toupper);
         return indexOf({bad});
     },
     malformed},
    {"short digest",
     [] {
         auto bad = entry("a");
         bad.sha256.pop_back();
         return indexOf({bad});
     },
     malformed},
    {"negative size", [] { return indexOf({entry("a", -1)}); }, malformed},
    {"repeated path",
     [] {
         return indexOf({entry("a"), entry("a")});
     },
     malformed},
    {"exactly 512 MiB passes",
     [] {
         // 536,870,911 + 1 = 536,870,912 = 512 * 1024 * 1024, so the limit itself is allowed.
         return indexOf({entry("a", 536'870'911), entry("b", 1)});
     },
     std::monostate{}},
    {"one byte over 512 MiB",
     [] {
         return indexOf({entry("a", 536'870'912), entry("b", 1)});
     },
     tooLarge},
    {"sizes overflowing 64 bits",
     [] {
         // Adding these two as signed 64-bit values would overflow, which is undefined behaviour,
         // so the limit has to be enforced without relying on their plain sum.
         const auto most = std::numeric_limits<std::int64_t>::max();
         return indexOf({entry("a", most), entry("b", most)});
     },
     tooLarge},
    {"too large with a repeated path is malformed first",
     [] {
         // Breaks two rules at once: the sizes total 536,870,913 and "a" appears twice. Expecting
         // malformed pins the order in which the checks report.
         return indexOf({entry("a", 536'870'912), entry("a", 1)});
     },
     malformed},
    {"upper case content hash",
     [] {
         // The entries stay valid and only letter case differs, so this shows that the content
         // hash is compared case-sensitively and reported as a mismatch, not as malformed.
         auto index = indexOf({entry("a")});
         std::ranges::transform(index.contentHash, index.contentHash.begin(), ::toupper);
         return index;
     },
     mismatch},
    {"content hash of other entries",
     [] {
         auto index = indexOf({entry("a")});
         index.contentHash = petLinkContentHash(std::vector{entry("b")});
         return index;
     },
     mismatch},
    {"entries in another order keep their hash",
     [] {
         // The hash is taken over a, b, c and the list then becomes c, b, a. It passes only if
         // petLinkContentHash does not depend on entry order.
         auto index = indexOf({entry("a"), entry("b"), entry("c")});
         std::ranges::reverse(index.files);
         return index;
     },
     std::monostate{}},
};

class PetLinkIndexValidation : public ::testing::TestWithParam<ValidationRow> {};

TEST_P(PetLinkIndexValidation, FirstFailingCheckDecides) {
    // Built outside verdictOf, so an error thrown while making the index is not mistaken for the
    // validator's verdict.
    const auto index = GetParam().index();
    EXPECT_EQ(verdictOf([&] { validatePetLinkIndex(index); }), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Indexes, PetLinkIndexValidation, ::testing::ValuesIn(validationRows),
                         testing::RowNamedBy<&ValidationRow::label>());

class PetLinkIndexFetch : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so overrides and recorded requests do not
    // carry over from one test to the next.
    void SetUp() override {
        server.setDevice(device.id, device.secret);
        server.putPet(pet);
    }

    // The returned maker captures this and reads the server and device when called, so it must not
    // outlive the fixture.
    PetLinkRequestMaker requests() const {
        return [this](const std::string& path) {
            return petLinkRequest(server.base(), path, "GET", device, server.base());
        };
    }
    PetLinkState stored(std::string contentHash) const {
        return {.petId = "mochi",
                .serverBase = server.base(),
                .localDirId = "mochi",
                .contentHash = std::move(contentHash),
                .files = {}};
    }

    const PetLinkDevice device{"dev-1", "s3cret"};
    const testing::AccountTestPet pet{
        "mochi", "Mochi", "cat", {{"manifest.json", "{}"}, {"idle/0001.png", "png"}}};
    AccountTestServer server;
};

TEST_F(PetLinkIndexFetch, ChangedContentGivesTheValidatedIndex) {
    const auto index = fetchPetLinkIndex(stored(digest("old")), requests());
    // ASSERT rather than EXPECT, because the next lines dereference the index.
    ASSERT_TRUE(index);
    EXPECT_EQ(index->contentHash, AccountTestServer::contentHash(pet.files));
    EXPECT_EQ(index->files.size(), 2u);
    const auto sent = server.requestsTo("/api/client/pets/mochi/index");
    ASSERT_EQ(sent.size(), 1u);
    // The stored hash travels as it is, without quotes.
    EXPECT_EQ(sent[0].header("If-None-Match"), digest("old"));
}

TEST_F(PetLinkIndexFetch, SameContentIsNoIndex) {
    const auto current = AccountTestServer::contentHash(pet.files);
    // The model answers 304 to the current hash.
    EXPECT_FALSE(fetchPetLinkIndex(stored(current), requests()));

    // A 200 carrying the stored hash is "unchanged" too, even with entries that would fail.
    server.overrideReply(AccountTestServer::Endpoint::index,
                         AccountTestReply::json(200, {{"petId", "mochi"},
                                                      {"contentHash", digest("old")},
                                                      {"files", nlohmann::json::array()}}));
    // An empty file list would fail validation with archiveTooManyEntries. Getting no index
    // instead shows that the hash comparison comes before validation.
    EXPECT_FALSE(fetchPetLinkIndex(stored(digest("old")), requests()));
}

TEST_F(PetLinkIndexFetch, RefusesBeforeSendingAndMapsReplies) {
    for (const std::string& petId :
         {std::string(129, 'a'), std::string("mo.chi"), std::string("mo/chi"), std::string()}) {
        auto state = stored(digest("old"));
        state.petId = petId;
        EXPECT_EQ(verdictOf([&] { fetchPetLinkIndex(state, requests()); }), Verdict(malformed))
            << petId;
    }
    // A malformed verdict alone could also come from a bad reply; an empty request log proves the
    // id was refused first. This must stay ahead of the fetches below, which do reach the server.
    EXPECT_TRUE(server.requests().empty());

    server.overrideReply(AccountTestServer::Endpoint::index,
                         AccountTestReply::json(200, {{"files", "not a list"}}), 1);
    EXPECT_EQ(verdictOf([&] { fetchPetLinkIndex(stored(digest("old")), requests()); }),
              Verdict(malformed));
    server.overrideReply(AccountTestServer::Endpoint::index,
                         AccountTestReply::error(403, "pet_forbidden"), 1);
    EXPECT_EQ(verdictOf([&] { fetchPetLinkIndex(stored(digest("old")), requests()); }),
              Verdict(PetLinkError::Case::petForbidden));
    // The reply has no body, so the status alone must lead to deviceInvalid, whereas the 403 above
    // carries an error code.
    server.overrideReply(AccountTestServer::Endpoint::index, AccountTestReply::empty(401), 1);
    EXPECT_EQ(verdictOf([&] { fetchPetLinkIndex(stored(digest("old")), requests()); }),
              Verdict(PetLinkError::Case::deviceInvalid));
    // An index that names a journal folder is refused whole.
    auto unsafe = pet;
    // The stored hash differs from this pet's, so the server sends a full index and validation is
    // reached. That needs the server's own reply, so no earlier override may still be active.
    unsafe.files[".custom-transaction-x/transaction.json"] = "{}";
    server.putPet(unsafe);
    EXPECT_EQ(verdictOf([&] { fetchPetLinkIndex(stored(digest("old")), requests()); }),
              Verdict(malformed));
}

} // namespace
} // namespace velvo
