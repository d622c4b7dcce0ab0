#include "account_link/pet_link_collections_response.h"
#include "account_link/pet_link_device.h"
#include "account_link/pet_link_index_response.h"
#include "account_link/pet_link_json.h"
#include "account_link/pet_link_pair_response.h"
#include "account_link/pet_link_state.h"
#include "account_link/pet_link_store.h"

#include <functional>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using nlohmann::json;

const std::string hashA(64, 'a');
const std::string hashB(64, 'b');

// A valid document of every record, and which of its members are required.
struct RecordShape {
    std::string record;
    json valid;
    std::function<bool(const std::string&)> decodes;
    struct Member {
        std::string pointer;
        bool required;
        json wrongType;
    };
    std::vector<Member> members;
};

template <typename Record> std::function<bool(const std::string&)> decoder() {
    return [](const std::string& text) { return decodePetLinkRecord<Record>(text).has_value(); };
}

std::vector<RecordShape> shapes() {
    return {
        {"PetLinkDevice",
         {{"id", "dev-1"}, {"secret", "s3cret"}},
         decoder<PetLinkDevice>(),
         {{"/id", true, 5}, {"/secret", true, false}}},
        {"PetLinkState",
         {{"petId", "p1"},
          {"serverBase", "https://example.com"},
          {"localDirId", "p1"},
          {"contentHash", hashA},
          {"files", {{"a.png", hashB}}}},
         decoder<PetLinkState>(),
         {{"/petId", true, 1},
          {"/serverBase", true, json::array()},
          {"/localDirId", true, json::object()},
          {"/contentHash", true, 1.5},
          {"/files", true, "a.png"}}},
        {"PetLinkStore",
         {{"version", 1},
          {"pairedServerBase", "https://example.com"},
          {"links",
           {{{"petId", "p1"},
             {"serverBase", "https://example.com"},
             {"localDirId", "p1"},
             {"contentHash", hashA},
             {"files", json::object()}}}}},
         decoder<PetLinkStore>(),
         {{"/version", true, "1"},
          {"/pairedServerBase", false, 3},
          {"/links", true, json::object()},
          {"/links/0/petId", true, 2}}},
        {"PetLinkPairResponse",
         {{"device", {{"id", "dev-1"}, {"secret", "s3cret"}}},
          {"pets",
           {{{"id", "p1"}, {"name", "Mochi"}, {"updatedAt", 1700000000.5}, {"sizeBytes", 1234}}}},
          {"targetPetId", "p1"}},
         decoder<PetLinkPairResponse>(),
         {{"/device", true, "dev-1"},
          {"/device/id", true, 1},
          {"/device/secret", false, 1},
          {"/pets", true, "p1"},
          {"/pets/0/id", true, json::object()},
          {"/pets/0/name", false, 1},
          {"/pets/0/updatedAt", false, "yesterday"},
          {"/pets/0/sizeBytes", false, 1.5},
          {"/targetPetId", false, json::array()}}},
        {"PetLinkCollectionsResponse",
         {{"collections",
           {{{"id", "c1"},
             {"title", "Spring"},
             {"description", "Flowers"},
             {"updatedAt", 12},
             {"items", {{{"id", "p1"}, {"name", "Mochi"}, {"position", 0}}}}}}}},
         decoder<PetLinkCollectionsResponse>(),
         {{"/collections", true, json::object()},
          {"/collections/0/id", true, 1},
          {"/collections/0/title", true, false},
          {"/collections/0/description", false, 1},
          {"/collections/0/updatedAt", false, "now"},
          {"/collections/0/items", true, "p1"},
          {"/collections/0/items/0/id", true, 1},
          {"/collections/0/items/0/name", false, 1},
          {"/collections/0/items/0/position", true, "0"}}},
        {"PetLinkIndexResponse",
         {{"petId", "p1"},
          {"name", "Mochi"},
          {"characterId", "cat"},
          {"contentHash", hashA},
          {"files", {{{"path", "manifest.json"}, {"size", 10}, {"sha256", hashB}}}}},
         decoder<PetLinkIndexResponse>(),
         {{"/petId", true, 1},
          {"/name", false, 1},
          {"/characterId", false, json::object()},
          {"/contentHash", true, json::array()},
          {"/files", true, json::object()},
          {"/files/0/path", true, 1},
          {"/files/0/size", true, "10"},
          {"/files/0/sha256", true, 1}}},
    };
}

TEST(PetLinkRecordDecoding, MissingNullAndWrongTypedMembersFollowTheirPresence) {
    for (const auto& shape : shapes()) {
        ASSERT_TRUE(shape.decodes(shape.valid.dump())) << shape.record;
        for (const auto& member : shape.members) {
            const json::json_pointer pointer(member.pointer);
            json missing = shape.valid;
            missing[pointer.parent_pointer()].erase(pointer.back());
            json null = shape.valid;
            null[pointer] = nullptr;
            json wrong = shape.valid;
            wrong[pointer] = member.wrongType;
            SCOPED_TRACE(shape.record + " " + member.pointer);
            EXPECT_EQ(shape.decodes(missing.dump()), !member.required) << "missing";
            EXPECT_EQ(shape.decodes(null.dump()), !member.required) << "null";
            EXPECT_FALSE(shape.decodes(wrong.dump())) << "wrong type";
        }
    }
}

TEST(PetLinkRecordDecoding, FileMapValuesMustBeTexts) {
    const std::string prefix =
        R"({"petId":"p","serverBase":"https://e.com","localDirId":"p","contentHash":"h","files":)";
    EXPECT_TRUE(decodePetLinkRecord<PetLinkState>(prefix + R"({"a.png":"h1","b/c.png":"h2"}})"));
    EXPECT_TRUE(decodePetLinkRecord<PetLinkState>(prefix + "{}}"));
    EXPECT_FALSE(decodePetLinkRecord<PetLinkState>(prefix + R"({"a.png":7}})"));
    EXPECT_FALSE(decodePetLinkRecord<PetLinkState>(prefix + R"({"a.png":null}})"));
    EXPECT_FALSE(decodePetLinkRecord<PetLinkState>(prefix + R"(["a.png"]})"));
}

TEST(PetLinkRecordDecoding, UnknownKeysAreIgnoredEverywhere) {
    for (const auto& shape : shapes()) {
        json extended = shape.valid;
        extended["somethingNew"] = {{"nested", true}};
        EXPECT_TRUE(shape.decodes(extended.dump())) << shape.record;
    }
    auto reply = decodePetLinkRecord<PetLinkPairResponse>(
        R"({"device":{"id":"d","extra":1},"pets":[{"id":"p","colour":"red"}],"later":null})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->device.id, "d");
    EXPECT_FALSE(reply->device.secret);
}

TEST(PetLinkRecordDecoding, TextThatIsNoJSONObjectDoesNotDecode) {
    for (const std::string text : {"", "nul", "[]", "\"id\"", "42", "{\"id\":\"a\",",
                                   "{\"id\":\"\xff\",\"secret\":\"b\"}"}) {
        EXPECT_FALSE(decodePetLinkRecord<PetLinkDevice>(text)) << text;
        EXPECT_FALSE(decodePetLinkRecord<PetLinkStore>(text)) << text;
    }
}

TEST(PetLinkRecordDecoding, IntegersAreSigned64BitWholeNumbers) {
    struct Case {
        std::string size;
        std::optional<std::int64_t> decoded;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"12.0", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12.5", std::nullopt},
        {"1e300", std::nullopt},
        {"true", std::nullopt},
        {"\"12\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto index = decodePetLinkRecord<PetLinkIndexResponse>(
            R"({"petId":"p","contentHash":"h","files":[{"path":"a","sha256":"s","size":)" + c.size +
            "}]}");
        ASSERT_EQ(index.has_value(), c.decoded.has_value()) << c.size;
        if (index) {
            EXPECT_EQ(index->files[0].size, *c.decoded) << c.size;
        }
    }
}

TEST(PetLinkRecordDecoding, ValuesArriveAsSent) {
    auto collections = decodePetLinkRecord<PetLinkCollectionsResponse>(R"({"collections":[
        {"id":"c2","title":"B","items":[{"id":"p2","position":1},{"id":"p1","position":0,"name":"Mochi"}]},
        {"id":"c1","title":"A","description":null,"updatedAt":3,"items":[]}]})");
    ASSERT_TRUE(collections);
    ASSERT_EQ(collections->collections.size(), 2u);
    EXPECT_EQ(collections->collections[0].id, "c2");
    EXPECT_EQ(collections->collections[0].items[1].name, "Mochi");
    EXPECT_EQ(collections->collections[0].items[1].position, 0);
    EXPECT_FALSE(collections->collections[1].description);
    EXPECT_EQ(collections->collections[1].updatedAt, 3.0);

    auto store =
        decodePetLinkRecord<PetLinkStore>(R"({"links":[],"pairedServerBase":null,"version":1})");
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->pairedServerBase);
}

TEST(PetLinkRecordEncoding, WritesCompactJSONInFieldOrder) {
    EXPECT_EQ((PetLinkDevice{.id = "dev-1", .secret = "s3cret"}.encoded()),
              R"({"id":"dev-1","secret":"s3cret"})");

    PetLinkState state{
        "zeta", "https://example.com", "zeta-dir", hashA, {{"b.png", hashB}, {"a/1.png", hashA}}};
    EXPECT_EQ(
        state.encoded(),
        R"({"petId":"zeta","serverBase":"https://example.com","localDirId":"zeta-dir","contentHash":")" +
            hashA + R"(","files":{"a/1.png":")" + hashA + R"(","b.png":")" + hashB + R"("}})");

    PetLinkStore unpaired{1, std::nullopt, {}};
    EXPECT_EQ(unpaired.encoded(), R"({"version":1,"links":[]})");
    PetLinkStore paired{1, "https://example.com", {state}};
    EXPECT_EQ(paired.encoded(),
              R"({"version":1,"pairedServerBase":"https://example.com","links":[)" +
                  state.encoded() + "]}");
}

TEST(PetLinkRecordEncoding, WrittenRecordsReadBackInAnyKeyOrder) {
    PetLinkState state{"p1", "http://127.0.0.1:8080", "p1", hashA, {{"x.png", hashB}}};
    PetLinkStore store{1, "http://127.0.0.1:8080", {state}};
    EXPECT_EQ(decodePetLinkRecord<PetLinkStore>(store.encoded()), store);
    EXPECT_EQ(decodePetLinkRecord<PetLinkDevice>(R"({"secret":"s","id":"i"})"),
              (PetLinkDevice{.id = "i", .secret = "s"}));
}

TEST(PetLinkRecordEncoding, TestOutputNeverShowsTheSecret) {
    std::string printed =
        ::testing::PrintToString(PetLinkDevice{.id = "dev-1", .secret = "top-secret-value"});
    EXPECT_NE(printed.find("dev-1"), std::string::npos);
    EXPECT_EQ(printed.find("top-secret-value"), std::string::npos);
}

} // namespace
} // namespace velvo
