// The in-memory model of a pet pack's manifest.json and its decoder.
//
// Decoding follows fixed rules for every field: an absent or null optional field is none, an
// absent required field is a key-not-found failure, a null required value a value-not-found
// failure, a value of the wrong JSON type a type-mismatch failure, a number that does not fit
// its field a data-corrupted failure, and text that is not JSON a data-corrupted failure at the
// root. Decoding yields the whole record or fails; it never repairs a manifest. What a manifest
// must contain to be accepted is the validator's business, not the decoder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velvo {

// A point in picture coordinates from 0 to 1.
struct NormalizedPointSpec {
    double x = 0;
    double y = 0;

    bool operator==(const NormalizedPointSpec&) const = default;
};

// One action of the pet.
struct AnimationSpec {
    std::optional<std::string> name;
    double fps = 0;
    bool loop = false;
    // Paths relative to the pet directory, in play order.
    std::vector<std::string> frames;
    std::optional<bool> holdLastFrame;

    bool operator==(const AnimationSpec&) const = default;
};

// The manifest's gaze block: which frames of `action` look in which compass direction.
struct GazeTrackingSpec {
    std::string action;
    NormalizedPointSpec anchor;
    std::optional<double> deadZone;
    std::optional<bool> invertX;
    std::optional<bool> invertY;
    // Direction name ("n", "ne", ... "nw") to frame index of `action`.
    std::map<std::string, std::int64_t> directionFrames;

    bool operator==(const GazeTrackingSpec&) const = default;
};

// One background scene.
struct SceneSpec {
    std::string id;
    std::optional<std::string> name;
    // The picture, relative to the pet directory.
    std::string file;

    bool operator==(const SceneSpec&) const = default;
};

// The whole manifest.json; every field is optional.
struct PetManifest {
    std::optional<std::string> name;
    std::optional<std::string> characterID;
    std::optional<std::string> schemaVersion;
    std::optional<std::map<std::string, AnimationSpec>> animations;
    std::optional<GazeTrackingSpec> gazeTracking;
    std::optional<std::vector<SceneSpec>> scenes;

    bool operator==(const PetManifest&) const = default;
};

// One step of the path from the manifest's root to a failing value: an object key or an array
// position (from 0).
using ManifestCodingKey = std::variant<std::string, std::size_t>;
using ManifestCodingPath = std::vector<ManifestCodingKey>;

// Why a manifest could not be decoded, with the path of the failing value. For a missing key
// the path is the container's path with the missing key appended.
class ManifestDecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    ManifestDecodingError(Kind kind, ManifestCodingPath codingPath, const std::string& detail);

    Kind kind() const { return kind_; }
    const ManifestCodingPath& codingPath() const { return codingPath_; }

private:
    Kind kind_;
    ManifestCodingPath codingPath_;
};

// Decodes the bytes of manifest.json; throws ManifestDecodingError.
PetManifest decodePetManifest(std::string_view bytes);

// The coding path written as a field name: keys as they are, positions as "[n]", joined by
// "."; the empty path is "根对象".
std::string manifestFieldName(const ManifestCodingPath& codingPath);

// The sentence the user sees for a failure to read or decode a manifest. Errors other than a
// ManifestDecodingError give their own description.
std::string describeManifestDecodingFailure(const std::exception& error);
std::string describeManifestDecodingFailure(const std::exception_ptr& error);

// The major version of a schema-version text of the form "desktop-pet/<major>.<minor>" (trimmed
// of white space and line breaks, ASCII digits, each part a signed 64-bit number); none when the
// text is not such a version.
std::optional<std::int64_t> parsedPetPackSchemaMajor(std::string_view schemaVersion);

} // namespace velvo
