#include "pet/pet_manifest.h"

#include "pet/pet_constants.h"
#include "pet/text_trimming.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace velvo {

namespace {

// Keys are kept in document order so that a manifest's first problem is the one reported.
using Json = nlohmann::ordered_json;
using Kind = ManifestDecodingError::Kind;

// Far deeper than any manifest's own structure. The ordered object copies its members when it
// grows, and a copy recurses once per level: an 8 MiB manifest of nested arrays would overflow
// the stack.
constexpr int kMaximumManifestNesting = 128;

class ManifestTooDeep : public std::exception {};

// Walks one JSON document and builds the records, keeping the coding path of the value being
// decoded so that every failure names where it happened.
class ManifestDecoder {
public:
    PetManifest decodeManifest(const Json& value) {
        requireObject(value, "manifest");
        PetManifest manifest;
        manifest.name = optionalField(value, "name", &ManifestDecoder::text);
        manifest.characterID = optionalField(value, "character_id", &ManifestDecoder::text);
        manifest.schemaVersion = optionalField(value, "schema_version", &ManifestDecoder::text);
        manifest.animations = optionalField(value, "animations", &ManifestDecoder::animations);
        manifest.gazeTracking =
            optionalField(value, "gaze_tracking", &ManifestDecoder::gazeTracking);
        manifest.scenes = optionalField(value, "scenes", &ManifestDecoder::scenes);
        return manifest;
    }

private:
    ManifestCodingPath path_;

    template <typename Decode>
    using Decoded = std::invoke_result_t<Decode, ManifestDecoder*, const Json&>;

    [[noreturn]] void fail(Kind kind, const std::string& detail) const {
        throw ManifestDecodingError(kind, path_, detail);
    }

    void requireObject(const Json& value, const char* what) const {
        if (value.is_null()) {
            fail(Kind::valueNotFound, std::string("expected ") + what + ", found null");
        }
        if (!value.is_object()) {
            fail(Kind::typeMismatch,
                 std::string("expected ") + what + ", found " + value.type_name());
        }
    }

    // Decodes `value` with `decode` one level further down the coding path.
    template <typename Decode>
    Decoded<Decode> nested(ManifestCodingKey key, const Json& value, Decode decode) {
        path_.push_back(std::move(key));
        auto result = std::invoke(decode, this, value);
        path_.pop_back();
        return result;
    }

    template <typename Decode>
    Decoded<Decode> requiredField(const Json& object, const char* key, Decode decode) {
        auto found = object.find(key);
        if (found == object.end()) {
            path_.emplace_back(std::string(key));
            fail(Kind::keyNotFound, std::string("no value for key \"") + key + "\"");
        }
        return nested(std::string(key), *found, decode);
    }

    template <typename Decode>
    std::optional<Decoded<Decode>> optionalField(const Json& object, const char* key,
                                                 Decode decode) {
        auto found = object.find(key);
        if (found == object.end() || found->is_null()) {
            return std::nullopt;
        }
        return nested(std::string(key), *found, decode);
    }

    void requireValue(const Json& value) const {
        if (value.is_null()) {
            fail(Kind::valueNotFound, "found null where a value is required");
        }
    }

    std::string text(const Json& value) {
        requireValue(value);
        if (!value.is_string()) {
            fail(Kind::typeMismatch, std::string("expected text, found ") + value.type_name());
        }
        return value.get<std::string>();
    }

    bool boolean(const Json& value) {
        requireValue(value);
        if (!value.is_boolean()) {
            fail(Kind::typeMismatch, std::string("expected a boolean, found ") + value.type_name());
        }
        return value.get<bool>();
    }

    double real(const Json& value) {
        requireValue(value);
        if (!value.is_number()) {
            fail(Kind::typeMismatch, std::string("expected a number, found ") + value.type_name());
        }
        return value.get<double>();
    }

    // A whole number that fits a signed 64-bit integer; 12.0 counts as 12.
    std::int64_t integer(const Json& value) {
        requireValue(value);
        if (!value.is_number()) {
            fail(Kind::typeMismatch,
                 std::string("expected an integer, found ") + value.type_name());
        }
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            return value.get<std::int64_t>();
        }
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<std::uint64_t>();
            if (unsignedValue >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(Kind::dataCorrupted, "number does not fit a 64-bit integer");
            }
            return static_cast<std::int64_t>(unsignedValue);
        }
        const double floating = value.get<double>();
        // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(floating) || std::trunc(floating) != floating || floating >= limit ||
            floating < -limit) {
            fail(Kind::dataCorrupted, "number does not fit a 64-bit integer");
        }
        return static_cast<std::int64_t>(floating);
    }

    // A JSON array whose elements are decoded one by one, each at its own position.
    template <typename Decode>
    std::vector<Decoded<Decode>> list(const Json& value, const char* what, Decode decode) {
        requireValue(value);
        if (!value.is_array()) {
            fail(Kind::typeMismatch,
                 std::string("expected ") + what + ", found " + value.type_name());
        }
        std::vector<Decoded<Decode>> result;
        result.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            result.push_back(nested(index, value[index], decode));
        }
        return result;
    }

    std::vector<std::string> textList(const Json& value) {
        return list(value, "a list", &ManifestDecoder::text);
    }

    AnimationSpec animation(const Json& value) {
        requireObject(value, "an animation");
        AnimationSpec spec;
        spec.name = optionalField(value, "name", &ManifestDecoder::text);
        spec.fps = requiredField(value, "fps", &ManifestDecoder::real);
        spec.loop = requiredField(value, "loop", &ManifestDecoder::boolean);
        spec.frames = requiredField(value, "frames", &ManifestDecoder::textList);
        spec.holdLastFrame = optionalField(value, "hold_last_frame", &ManifestDecoder::boolean);
        return spec;
    }

    // A JSON object whose members are decoded one by one, each under its own key.
    template <typename Decode>
    std::map<std::string, Decoded<Decode>> map(const Json& value, const char* what, Decode decode) {
        requireObject(value, what);
        std::map<std::string, Decoded<Decode>> result;
        for (const auto& [key, entry] : value.items()) {
            result.insert_or_assign(key, nested(key, entry, decode));
        }
        return result;
    }

    std::map<std::string, AnimationSpec> animations(const Json& value) {
        return map(value, "a map of animations", &ManifestDecoder::animation);
    }

    NormalizedPointSpec point(const Json& value) {
        requireObject(value, "a point");
        NormalizedPointSpec spec;
        spec.x = requiredField(value, "x", &ManifestDecoder::real);
        spec.y = requiredField(value, "y", &ManifestDecoder::real);
        return spec;
    }

    std::map<std::string, std::int64_t> integerMap(const Json& value) {
        return map(value, "a map of frame indices", &ManifestDecoder::integer);
    }

    GazeTrackingSpec gazeTracking(const Json& value) {
        requireObject(value, "a gaze-tracking block");
        GazeTrackingSpec spec;
        spec.action = requiredField(value, "action", &ManifestDecoder::text);
        spec.anchor = requiredField(value, "anchor", &ManifestDecoder::point);
        spec.deadZone = optionalField(value, "dead_zone", &ManifestDecoder::real);
        spec.invertX = optionalField(value, "invert_x", &ManifestDecoder::boolean);
        spec.invertY = optionalField(value, "invert_y", &ManifestDecoder::boolean);
        spec.directionFrames =
            requiredField(value, "direction_frames", &ManifestDecoder::integerMap);
        return spec;
    }

    SceneSpec scene(const Json& value) {
        requireObject(value, "a scene");
        SceneSpec spec;
        spec.id = requiredField(value, "id", &ManifestDecoder::text);
        spec.name = optionalField(value, "name", &ManifestDecoder::text);
        spec.file = requiredField(value, "file", &ManifestDecoder::text);
        return spec;
    }

    std::vector<SceneSpec> scenes(const Json& value) {
        return list(value, "a list of scenes", &ManifestDecoder::scene);
    }
};

// Follows a parse up to its failure and keeps the coding path of the value being read then. The
// parser refuses a number that does not fit a double only once it has read it; this names the
// field it belongs to.
class FailurePathFinder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return place(); }
    bool boolean(bool) { return place(); }
    bool number_integer(number_integer_t) { return place(); }
    bool number_unsigned(number_unsigned_t) { return place(); }
    bool number_float(number_float_t, const string_t&) { return place(); }
    bool string(string_t&) { return place(); }
    bool binary(binary_t&) { return place(); }
    bool start_object(std::size_t) {
        place();
        frames_.push_back({});
        return true;
    }
    bool key(string_t& key) {
        frames_.back().key = key;
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        place();
        frames_.push_back({.isArray = true, .key = {}, .count = 0});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    // The path of the value that was being read when the parse stopped.
    ManifestCodingPath failurePath() const {
        ManifestCodingPath path;
        for (std::size_t level = 0; level < frames_.size(); ++level) {
            const Frame& frame = frames_[level];
            if (!frame.isArray) {
                path.emplace_back(frame.key);
            } else {
                // Enclosing lists already hold the container being read; the innermost one does
                // not hold the failing value yet.
                const bool innermost = level + 1 == frames_.size();
                path.emplace_back(innermost ? frame.count : frame.count - 1);
            }
        }
        return path;
    }

private:
    struct Frame {
        bool isArray = false;
        std::string key;
        std::size_t count = 0;
    };

    bool place() {
        if (!frames_.empty() && frames_.back().isArray) {
            ++frames_.back().count;
        }
        return true;
    }

    std::vector<Frame> frames_;
};

} // namespace

ManifestDecodingError::ManifestDecodingError(Kind kind, ManifestCodingPath codingPath,
                                             const std::string& detail)
    : std::runtime_error(detail), kind_(kind), codingPath_(std::move(codingPath)) {}

PetManifest decodePetManifest(std::string_view bytes) {
    Json document;
    // Stops the parse at the first container that opens too deep, before it is built.
    auto limitNesting = [](int depth, Json::parse_event_t event, Json&) {
        if (depth >= kMaximumManifestNesting && (event == Json::parse_event_t::object_start ||
                                                 event == Json::parse_event_t::array_start)) {
            throw ManifestTooDeep();
        }
        return true;
    };
    try {
        document = Json::parse(bytes.begin(), bytes.end(), limitNesting);
    } catch (const Json::out_of_range& error) {
        // The parse stopped at this number, so following it again reads no deeper.
        FailurePathFinder finder;
        Json::sax_parse(bytes.begin(), bytes.end(), &finder);
        throw ManifestDecodingError(ManifestDecodingError::Kind::dataCorrupted,
                                    finder.failurePath(),
                                    std::string("number out of range: ") + error.what());
    } catch (const Json::exception& error) {
        throw ManifestDecodingError(ManifestDecodingError::Kind::dataCorrupted, {},
                                    std::string("not valid JSON: ") + error.what());
    } catch (const ManifestTooDeep&) {
        throw ManifestDecodingError(ManifestDecodingError::Kind::dataCorrupted, {},
                                    "not valid JSON: nested deeper than " +
                                        std::to_string(kMaximumManifestNesting) + " levels");
    }
    return ManifestDecoder().decodeManifest(document);
}

std::string manifestFieldName(const ManifestCodingPath& codingPath) {
    if (codingPath.empty()) {
        return "根对象";
    }
    std::string name;
    for (const auto& key : codingPath) {
        if (!name.empty()) {
            name += '.';
        }
        if (const auto* position = std::get_if<std::size_t>(&key)) {
            name += "[" + std::to_string(*position) + "]";
        } else {
            name += std::get<std::string>(key);
        }
    }
    return name;
}

std::string describeManifestDecodingFailure(const std::exception& error) {
    const auto* failure = dynamic_cast<const ManifestDecodingError*>(&error);
    if (!failure) {
        return error.what();
    }
    const std::string field = manifestFieldName(failure->codingPath());
    switch (failure->kind()) {
    case ManifestDecodingError::Kind::typeMismatch:
        return "字段 " + field + " 的类型不正确";
    case ManifestDecodingError::Kind::valueNotFound:
        return "字段 " + field + " 没有值";
    case ManifestDecodingError::Kind::keyNotFound:
        return "缺少必填字段 " + field;
    case ManifestDecodingError::Kind::dataCorrupted:
        if (failure->codingPath().empty()) {
            return "不是合法的 JSON";
        }
        return "字段 " + field + " 的内容无法解析";
    }
    return error.what();
}

std::string describeManifestDecodingFailure(const std::exception_ptr& error) {
    if (!error) {
        return "未知错误";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describeManifestDecodingFailure(caught);
    } catch (...) {
        return "未知错误";
    }
}

std::optional<std::int64_t> parsedPetPackSchemaMajor(std::string_view schemaVersion) {
    const std::string trimmed = trimmingWhitespaceAndNewlines(schemaVersion);
    std::string_view rest = trimmed;
    if (!rest.starts_with(petPackSchemaVersionPrefix)) {
        return std::nullopt;
    }
    rest.remove_prefix(petPackSchemaVersionPrefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view pieces[] = {rest.substr(0, dot), rest.substr(dot + 1)};
    if (pieces[1].find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t numbers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string_view piece = pieces[i];
        if (piece.empty()) {
            return std::nullopt;
        }
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        const auto [end, error] =
            std::from_chars(piece.data(), piece.data() + piece.size(), numbers[i]);
        if (error != std::errc() || end != piece.data() + piece.size()) {
            return std::nullopt;
        }
    }
    return numbers[0];
}

} // namespace velvo
