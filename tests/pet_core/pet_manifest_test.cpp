/*
 * Checks how manifest text becomes a PetManifest, and what a user is told when it cannot. JSON
 * literals go through decodePetManifest; the results are compared field by field, while failures
 * are caught and passed to describeManifestDecodingFailure so that both the kind and the Chinese
 * sentence are pinned. Two tables drive parameterized suites, one for malformed manifests and one
 * for nesting depth, and the remaining tests loop over local tables or use single literals. The
 * last tests cover the helpers beside the decoder: field paths, the schema version, the action
 * menu and trimming.
 */
#include "pet/pet_constants.h"
#include "pet/pet_manifest.h"
#include "pet/text_trimming.h"
#include "support/row_names.h"

#include <gtest/gtest.h>
#include <system_error>

namespace velvo {
namespace {

using Kind = ManifestDecodingError::Kind;

// The sentence decoding `json` fails with, or "decoded" when it does not fail.
std::string failureSentence(std::string_view json) {
    try {
        decodePetManifest(json);
    } catch (const std::exception& error) {
        // The describer takes any std::exception, so an error from outside the decoder would come
        // back here as its own text and show up in the failed comparison.
        return describeManifestDecodingFailure(error);
    }
    return "decoded";
}

TEST(PetManifestDecoding, EmptyObjectHasEveryFieldAbsent) {
    const PetManifest manifest = decodePetManifest("{}");
    // Equality alone would still pass if a default PetManifest carried values, so the checks below
    // also pin that the fields are absent in that default.
    EXPECT_EQ(manifest, PetManifest{});
    EXPECT_FALSE(manifest.name);
    EXPECT_FALSE(manifest.animations);
    EXPECT_FALSE(manifest.gazeTracking);
    EXPECT_FALSE(manifest.scenes);
}

// Unknown members, such as unknown_key at the top and extra inside wave, are skipped without an
// error. Numbers may be written either way: fps accepts 12 and 7.5, and a direction frame accepts
// 12.0.
TEST(PetManifestDecoding, DecodesEveryFieldWithSnakeCaseKeys) {
    const PetManifest manifest = decodePetManifest(R"({
        "name": "小团子", "character_id": "dumpling", "schema_version": "desktop-pet/0.1",
        "unknown_key": {"anything": [1, 2, 3]},
        "animations": {
            "idle": {"name": "待机", "fps": 12, "loop": true, "frames": ["idle/0.png", "idle/1.png"]},
            "wave": {"fps": 7.5, "loop": false, "frames": [], "hold_last_frame": true, "extra": 1}
        },
        "gaze_tracking": {
            "action": "lookaround", "anchor": {"x": 0.5, "y": 0.25}, "dead_zone": 0.1,
            "invert_x": true, "direction_frames": {"n": 0, "e": 12.0, "w": -3}
        },
        "scenes": [{"id": "beach", "name": "海边", "file": "scenes/beach.png"}, {"id": "room", "file": "room.jpg"}]
    })");
    EXPECT_EQ(manifest.name, "小团子");
    EXPECT_EQ(manifest.characterID, "dumpling");
    EXPECT_EQ(manifest.schemaVersion, "desktop-pet/0.1");
    // ASSERT ends the test here when animations is absent, because the dereferences below would be
    // undefined on an empty optional.
    ASSERT_TRUE(manifest.animations);
    ASSERT_EQ(manifest.animations->size(), 2u);
    const AnimationSpec& idle = manifest.animations->at("idle");
    EXPECT_EQ(idle.name, "待机");
    EXPECT_DOUBLE_EQ(idle.fps, 12.0);
    EXPECT_TRUE(idle.loop);
    EXPECT_EQ(idle.frames, (std::vector<std::string>{"idle/0.png", "idle/1.png"}));
    EXPECT_FALSE(idle.holdLastFrame);
    const AnimationSpec& wave = manifest.animations->at("wave");
    EXPECT_FALSE(wave.name);
    EXPECT_DOUBLE_EQ(wave.fps, 7.5);
    EXPECT_TRUE(wave.frames.empty());
    EXPECT_EQ(wave.holdLastFrame, true);

    ASSERT_TRUE(manifest.gazeTracking);
    EXPECT_EQ(manifest.gazeTracking->action, "lookaround");
    EXPECT_EQ(manifest.gazeTracking->anchor, (NormalizedPointSpec{0.5, 0.25}));
    EXPECT_EQ(manifest.gazeTracking->deadZone, 0.1);
    EXPECT_EQ(manifest.gazeTracking->invertX, true);
    EXPECT_FALSE(manifest.gazeTracking->invertY);
    // 12.0 arrives as the integer 12, and -3 is kept: decoding does not check that a frame index
    // is in range. Map equality also fails on a surplus direction, and the order in the JSON does
    // not matter.
    EXPECT_EQ(manifest.gazeTracking->directionFrames,
              (std::map<std::string, std::int64_t>{{"n", 0}, {"e", 12}, {"w", -3}}));

    ASSERT_TRUE(manifest.scenes);
    // The initializers are positional: id, name, file. The second scene has no name, which must
    // come out as nullopt and not as an empty string. List order is part of the comparison.
    EXPECT_EQ(*manifest.scenes, (std::vector<SceneSpec>{{"beach", "海边", "scenes/beach.png"},
                                                        {"room", std::nullopt, "room.jpg"}}));
}

// For an optional field, null means the same as leaving the key out. A required field behaves
// differently: "loop": null is a valueNotFound failure in the table below.
TEST(PetManifestDecoding, NullOptionalFieldsAreAbsent) {
    const PetManifest manifest = decodePetManifest(R"({
        "name": null, "character_id": null, "schema_version": null, "gaze_tracking": null,
        "scenes": null, "animations": {"idle": {"name": null, "fps": 1, "loop": false,
                                                "frames": ["a.png"], "hold_last_frame": null}}})");
    EXPECT_FALSE(manifest.name);
    EXPECT_FALSE(manifest.characterID);
    EXPECT_FALSE(manifest.schemaVersion);
    EXPECT_FALSE(manifest.gazeTracking);
    EXPECT_FALSE(manifest.scenes);
    EXPECT_FALSE(manifest.animations->at("idle").name);
    EXPECT_FALSE(manifest.animations->at("idle").holdLastFrame);
}

// An empty string is a present value. If the decoder turned it into an absent name, this would
// fail, since an empty optional never equals a value.
TEST(PetManifestDecoding, EmptyNameStaysEmpty) {
    EXPECT_EQ(decodePetManifest(R"({"name": ""})").name, "");
}

// One malformed manifest and the failure it must give. The kind is stored beside the sentence
// because dataCorrupted has two sentences: one naming a field, and one saying the text is not
// valid JSON.
struct FailureCase {
    const char* label;
    const char* json;
    Kind kind;
    const char* sentence;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it, a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

// List positions in a path count from zero, so the third frame is frames.[2]. A number too large
// for a double is reported as dataCorrupted even where text is expected: 2e308 among the frames
// gives that, while a plain 3 gives typeMismatch. At the top level there is no field to name, so
// 1e400 gets the sentence for invalid JSON. 1e30 fits a double but not a 64-bit integer, so as a
// direction frame it fails with its path. The invalid UTF-8 row needs an ordinary literal, as a
// raw string would not turn \xff into a byte.
const FailureCase failureCases[] = {
    {"loop missing", R"({"animations": {"walk": {"fps": 8, "frames": ["a.png"]}}})",
     Kind::keyNotFound, "缺少必填字段 animations.walk.loop"},
    {"fps missing", R"({"animations": {"walk": {"loop": true, "frames": []}}})", Kind::keyNotFound,
     "缺少必填字段 animations.walk.fps"},
    {"frames missing", R"({"animations": {"idle": {"fps": 8, "loop": true}}})", Kind::keyNotFound,
     "缺少必填字段 animations.idle.frames"},
    {"loop null", R"({"animations": {"idle": {"fps": 8, "loop": null, "frames": []}}})",
     Kind::valueNotFound, "字段 animations.idle.loop 没有值"},
    {"fps as text", R"({"animations": {"idle": {"fps": "12", "loop": true, "frames": []}}})",
     Kind::typeMismatch, "字段 animations.idle.fps 的类型不正确"},
    {"fps as boolean", R"({"animations": {"idle": {"fps": true, "loop": true, "frames": []}}})",
     Kind::typeMismatch, "字段 animations.idle.fps 的类型不正确"},
    {"loop as number", R"({"animations": {"idle": {"fps": 8, "loop": 1, "frames": []}}})",
     Kind::typeMismatch, "字段 animations.idle.loop 的类型不正确"},
    {"frame not text",
     R"({"animations": {"idle": {"fps": 8, "loop": true, "frames": ["a.png", "b.png", 3]}}})",
     Kind::typeMismatch, "字段 animations.idle.frames.[2] 的类型不正确"},
    {"frame null",
     R"({"animations": {"idle": {"fps": 8, "loop": true, "frames": ["a.png", null]}}})",
     Kind::valueNotFound, "字段 animations.idle.frames.[1] 没有值"},
    {"frames not a list", R"({"animations": {"idle": {"fps": 8, "loop": true, "frames": "a"}}})",
     Kind::typeMismatch, "字段 animations.idle.frames 的类型不正确"},
    {"present optional of wrong type",
     R"({"animations": {"idle": {"fps": 8, "loop": true, "frames": [], "hold_last_frame": "yes"}}})",
     Kind::typeMismatch, "字段 animations.idle.hold_last_frame 的类型不正确"},
    {"animation not an object", R"({"animations": {"idle": []}})", Kind::typeMismatch,
     "字段 animations.idle 的类型不正确"},
    {"animation null", R"({"animations": {"idle": null}})", Kind::valueNotFound,
     "字段 animations.idle 没有值"},
    {"animations not an object", R"({"animations": ["idle"]})", Kind::typeMismatch,
     "字段 animations 的类型不正确"},
    {"name as number", R"({"name": 5})", Kind::typeMismatch, "字段 name 的类型不正确"},
    {"schema version as number", R"({"schema_version": 0.1})", Kind::typeMismatch,
     "字段 schema_version 的类型不正确"},
    {"scene without file", R"({"scenes": [{"id": "beach"}]})", Kind::keyNotFound,
     "缺少必填字段 scenes.[0].file"},
    {"second scene without id", R"({"scenes": [{"id": "a", "file": "a.png"}, {"file": "b.png"}]})",
     Kind::keyNotFound, "缺少必填字段 scenes.[1].id"},
    {"scene not an object", R"({"scenes": ["beach.png"]})", Kind::typeMismatch,
     "字段 scenes.[0] 的类型不正确"},
    {"scenes not a list", R"({"scenes": {"id": "a", "file": "a.png"}})", Kind::typeMismatch,
     "字段 scenes 的类型不正确"},
    {"gaze without direction frames",
     R"({"gaze_tracking": {"action": "lookaround", "anchor": {"x": 0.5, "y": 0.5}}})",
     Kind::keyNotFound, "缺少必填字段 gaze_tracking.direction_frames"},
    {"gaze anchor without y",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0.5}, "direction_frames": {}}})",
     Kind::keyNotFound, "缺少必填字段 gaze_tracking.anchor.y"},
    {"gaze anchor null",
     R"({"gaze_tracking": {"action": "a", "anchor": null, "direction_frames": {}}})",
     Kind::valueNotFound, "字段 gaze_tracking.anchor 没有值"},
    {"gaze dead zone as text",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0, "y": 0}, "dead_zone": "0.1",
             "direction_frames": {}}})",
     Kind::typeMismatch, "字段 gaze_tracking.dead_zone 的类型不正确"},
    {"direction frame is a fraction",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0, "y": 0},
             "direction_frames": {"n": 1.5}}})",
     Kind::dataCorrupted, "字段 gaze_tracking.direction_frames.n 的内容无法解析"},
    {"direction frame beyond 64 bits",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0, "y": 0},
             "direction_frames": {"ne": 9223372036854775808}}})",
     Kind::dataCorrupted, "字段 gaze_tracking.direction_frames.ne 的内容无法解析"},
    {"direction frame far beyond 64 bits",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0, "y": 0},
             "direction_frames": {"e": 1e30}}})",
     Kind::dataCorrupted, "字段 gaze_tracking.direction_frames.e 的内容无法解析"},
    {"direction frame as text",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": 0, "y": 0},
             "direction_frames": {"s": "3"}}})",
     Kind::typeMismatch, "字段 gaze_tracking.direction_frames.s 的类型不正确"},
    {"top level is a list", "[]", Kind::typeMismatch, "字段 根对象 的类型不正确"},
    {"top level is a number", "3", Kind::typeMismatch, "字段 根对象 的类型不正确"},
    {"top level is null", "null", Kind::valueNotFound, "字段 根对象 没有值"},
    {"empty text", "", Kind::dataCorrupted, "不是合法的 JSON"},
    {"not JSON", "name: pet", Kind::dataCorrupted, "不是合法的 JSON"},
    {"trailing garbage", "{} {}", Kind::dataCorrupted, "不是合法的 JSON"},
    {"number overflowing a double", R"({"animations": {"idle": {"fps": 1e400}}})",
     Kind::dataCorrupted, "字段 animations.idle.fps 的内容无法解析"},
    {"negative number overflowing a double",
     R"({"gaze_tracking": {"action": "a", "anchor": {"x": -1e400, "y": 0}}})", Kind::dataCorrupted,
     "字段 gaze_tracking.anchor.x 的内容无法解析"},
    {"number overflowing a double in a list",
     R"({"animations": {"idle": {"fps": 1, "loop": true, "frames": ["a.png", 2e308]}}})",
     Kind::dataCorrupted, "字段 animations.idle.frames.[1] 的内容无法解析"},
    {"number overflowing a double after a record in a list",
     R"({"scenes": [{"id": "a", "file": "a.png"}, {"id": "b", "file": 1e999}]})",
     Kind::dataCorrupted, "字段 scenes.[1].file 的内容无法解析"},
    {"top level overflowing a double", "1e400", Kind::dataCorrupted, "不是合法的 JSON"},
    {"invalid UTF-8", "{\"name\": \"\xff\"}", Kind::dataCorrupted, "不是合法的 JSON"},
};

class PetManifestDecodingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PetManifestDecodingFailure, IsDescribedWithItsFieldPath) {
    const FailureCase& c = GetParam();
    try {
        decodePetManifest(c.json);
        // Without this line a manifest that decodes by mistake would pass, since the checks sit in
        // the catch block. An exception of another type leaves the test body and fails the row as
        // well.
        ADD_FAILURE() << "decoded";
    } catch (const ManifestDecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(describeManifestDecodingFailure(error), c.sentence);
    }
}

// GoogleTest refuses duplicate test names within a suite, so the labels must stay distinct.
INSTANTIATE_TEST_SUITE_P(Manifests, PetManifestDecodingFailure, ::testing::ValuesIn(failureCases),
                         testing::RowNamedBy<&FailureCase::label>());

// Nested containers, built at test time: `depth` in all, the root object included, in an
// unknown member followed by another member (the case that once overflowed the stack).
std::string manifestNestedTo(std::size_t depth, char open, char close) {
    // The root object counts as one level, so both loops start at 1 and add depth - 1 containers.
    // Depth 3 with brackets gives {"extra": [[1]], "name": "Mochi"}. Depths 0 and 1 both add none.
    std::string inner;
    for (std::size_t i = 1; i < depth; ++i) {
        // An object level needs a key before its value and an array level does not. The choice
        // looks at open alone, so close has to be the matching character or the text is malformed
        // for another reason.
        inner += open == '{' ? "{\"a\":" : "[";
    }
    inner += "1";
    for (std::size_t i = 1; i < depth; ++i) {
        inner += close;
    }
    // name comes after the nested member, so reading it back proves that the decoder skipped the
    // whole nest and carried on from the right place.
    return "{\"extra\": " + inner + ", \"name\": \"Mochi\"}";
}

enum class NestingVerdict { decodes, notJson };

// One depth to try with one bracket pair. depth counts containers with the root included, so 128
// means 127 inside extra.
struct NestingCase {
    const char* label;
    std::size_t depth;
    char open;
    char close;
    NestingVerdict verdict;
};

void PrintTo(const NestingCase& c, std::ostream* os) {
    *os << c.label;
}

// 128 is the deepest nesting accepted and 129 the first refused, for arrays and objects alike. The
// 200'000 rows make sure that depth is limited before recursion can exhaust the stack; the object
// one is about 1.2 MB of text.
const NestingCase nestingCases[] = {
    {"arrays at the limit", 128, '[', ']', NestingVerdict::decodes},
    {"objects at the limit", 128, '{', '}', NestingVerdict::decodes},
    {"arrays one past the limit", 129, '[', ']', NestingVerdict::notJson},
    {"objects one past the limit", 129, '{', '}', NestingVerdict::notJson},
    {"arrays far past the limit", 200'000, '[', ']', NestingVerdict::notJson},
    {"objects far past the limit", 200'000, '{', '}', NestingVerdict::notJson},
};

class PetManifestNesting : public ::testing::TestWithParam<NestingCase> {};

// The limit holds even though the nest sits in a member the manifest does not know, so skipping
// unknown content must count levels too.
TEST_P(PetManifestNesting, DeepNestingIsRefusedAsNotJson) {
    const NestingCase& c = GetParam();
    const std::string json = manifestNestedTo(c.depth, c.open, c.close);
    // An accepted row returns early. If decoding throws here, the exception leaves the test body
    // and the row fails.
    if (c.verdict == NestingVerdict::decodes) {
        EXPECT_EQ(decodePetManifest(json).name, "Mochi");
        return;
    }
    try {
        decodePetManifest(json);
        ADD_FAILURE() << "decoded";
    } catch (const ManifestDecodingError& error) {
        // Text nested too deeply is well-formed JSON, yet it is reported with the same kind and
        // sentence as malformed text, without a field path.
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(describeManifestDecodingFailure(error), "不是合法的 JSON");
    }
}

INSTANTIATE_TEST_SUITE_P(Manifests, PetManifestNesting, ::testing::ValuesIn(nestingCases),
                         testing::RowNamedBy<&NestingCase::label>());

// Which failure is reported follows the decoder's own field order and not the order in the text:
// in the second manifest the broken animations stand before name, but name is reported.
TEST(PetManifestDecoding, RequiredFieldsAreCheckedInTableOrder) {
    // fps comes before loop and frames, so a record missing all three names fps.
    EXPECT_EQ(failureSentence(R"({"animations": {"idle": {}}})"),
              "缺少必填字段 animations.idle.fps");
    // name is decoded before animations, so its failure wins.
    EXPECT_EQ(failureSentence(R"({"animations": {"idle": {}}, "name": 1})"),
              "字段 name 的类型不正确");
}

// Whole numbers must not pass through a double: 9223372036854775807 would round up to 2^63 and no
// longer fit. Fraction and exponent forms are accepted when the value is whole, so 3.0 gives 3,
// 1e2 gives 100 and -0.0 gives 0. Compare the failure rows for 1.5 and 9223372036854775808.
TEST(PetManifestDecoding, ExactNumbersFitIntegerFrameIndices) {
    const PetManifest manifest = decodePetManifest(R"({"gaze_tracking": {"action": "a",
        "anchor": {"x": 0, "y": 1}, "direction_frames": {"n": 9223372036854775807,
        "s": -9223372036854775808, "e": 3.0, "w": 1e2, "nw": -0.0}}})");
    const auto& frames = manifest.gazeTracking->directionFrames;
    EXPECT_EQ(frames.at("n"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(frames.at("s"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(frames.at("e"), 3);
    EXPECT_EQ(frames.at("w"), 100);
    EXPECT_EQ(frames.at("nw"), 0);
}

// An error that is not a decoding failure is described by its what() text, whether it is passed by
// reference or as an exception_ptr. The expected text is taken from the error itself because the
// wording of system errors depends on the standard library.
TEST(PetManifestDecoding, OtherErrorsGiveTheirOwnDescription) {
    const std::system_error readError(std::make_error_code(std::errc::no_such_file_or_directory),
                                      "manifest.json");
    EXPECT_EQ(describeManifestDecodingFailure(readError), readError.what());
    EXPECT_EQ(describeManifestDecodingFailure(std::make_exception_ptr(readError)),
              readError.what());
    // Holds the decoder's real exception, so the last check shows that a decoding error keeps its
    // own sentence when it is passed as a pointer. The unclosed bracket makes parsing fail.
    std::exception_ptr decoding;
    try {
        decodePetManifest("[");
    } catch (...) {
        decoding = std::current_exception();
    }
    EXPECT_EQ(describeManifestDecodingFailure(decoding), "不是合法的 JSON");
}

// A path mixes keys and list positions. The elements are built as std::string and std::size_t to
// make clear which one each is; a position is put in brackets and still joined with a dot. The
// empty path stands for the root object, as in the top-level failure rows.
TEST(PetManifestFieldName, WritesPositionsInBrackets) {
    EXPECT_EQ(manifestFieldName({}), "根对象");
    EXPECT_EQ(manifestFieldName({std::string("animations"), std::string("idle"),
                                 std::string("frames"), std::size_t{2}}),
              "animations.idle.frames.[2]");
    EXPECT_EQ(manifestFieldName({std::string("scenes"), std::size_t{0}, std::string("file")}),
              "scenes.[0].file");
}

struct SchemaCase {
    const char* text;
    // nullopt means that the text is not accepted as a schema version, which is different from
    // major version 0.
    std::optional<std::int64_t> major;
};

// White space around the text is dropped, but none is allowed inside. What remains must be the
// exact lower-case prefix, ASCII digits, one dot and ASCII digits: "desktop-pet/12.345" gives 12.
// Signs and hexadecimal are refused, leading zeros are not. The second run is not returned but
// still has to be acceptable, so twenty nines there reject the whole text, just as
// 9223372036854775808 does in the first.
TEST(PetPackSchemaMajor, ParsesOnlyPrefixAndTwoDigitRuns) {
    const SchemaCase cases[] = {
        {"desktop-pet/0.1", 0},
        {" desktop-pet/0.1\n", 0},
        {"\t\r\ndesktop-pet/0.1\u3000\u00a0", 0},
        {"desktop-pet/00.7", 0},
        {"desktop-pet/1.0", 1},
        {"desktop-pet/12.345", 12},
        {"desktop-pet/9223372036854775807.0", std::numeric_limits<std::int64_t>::max()},
        {"desktop-pet/9223372036854775808.0", std::nullopt},
        {"desktop-pet/0", std::nullopt},
        {"desktop-pet/0.1.2", std::nullopt},
        {"desktop-pet/0.", std::nullopt},
        {"desktop-pet/.1", std::nullopt},
        {"desktop-pet/", std::nullopt},
        {"Desktop-Pet/0.1", std::nullopt},
        {"desktop-pet/+0.1", std::nullopt},
        {"desktop-pet/-1.0", std::nullopt},
        {"desktop-pet/0.+1", std::nullopt},
        {"desktop-pet/0.99999999999999999999", std::nullopt},
        {"desktop-pet/0 .1", std::nullopt},
        {"desktop-pet/\u0661.0", std::nullopt}, // Arabic-Indic digit one
        {"desktop-pet/0x1.0", std::nullopt},
        {"pet/0.1", std::nullopt},
        {"", std::nullopt},
    };
    // The rows share one check, so the quoted text in the message tells which one failed. EXPECT
    // lets the remaining rows run.
    for (const SchemaCase& c : cases) {
        EXPECT_EQ(parsedPetPackSchemaMajor(c.text), c.major) << '"' << c.text << '"';
    }
}

TEST(PetActionMenuDefinitions, ListsTheWellKnownActionsInOrder) {
    const char* ids[] = {"idle",    "lookaround", "sleep",  "react", "walk",
                         "greet",   "observe",    "pickup", "land",  "petted",
                         "stretch", "kiss",       "hug",    "hoist", "propose"};
    // A length mismatch must stop the test here, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(petActionMenuDefinitions.size(), std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(petActionMenuDefinitions[i].id, ids[i]);
        EXPECT_FALSE(petActionMenuDefinitions[i].title.empty());
    }
    // Exact titles are pinned at the first and last of the 15 entries; those between just have to
    // be non-empty.
    EXPECT_EQ(petActionMenuDefinitions[0].title, "待机眨眼");
    EXPECT_EQ(petActionMenuDefinitions[14].title, "求婚");
    // The slash belongs to the prefix, so the digits of the major version follow it directly.
    EXPECT_EQ(petPackSchemaVersionPrefix, "desktop-pet/");
}

struct TrimCase {
    const char* text;
    const char* trimmed;
};

// White space between words stays, and text made up of nothing else becomes empty. U+200B has no
// width but does not count as white space, so it is kept. An invalid byte is kept as well and does
// not hinder trimming on either side of it.
TEST(TextTrimming, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    const TrimCase cases[] = {
        {"  小团子 ", "小团子"},
        {"\n\t\v\f\r名字\u0085", "名字"},
        {"\u2003\u2028\u2029\u202f\u205f\u3000\u1680a b\u200a", "a b"},
        {"   ", ""},
        {"", ""},
        {"\u200bzero-width\u200b", "\u200bzero-width\u200b"}, // not white space
        {" \xff ", "\xff"},                                   // invalid bytes stay
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace velvo
