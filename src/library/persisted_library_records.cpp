/*
 * Converts the persisted library index between JSON text and records. Decoding descends from the
 * index to its entries and their stamps through small typed getters, which carry the path of the
 * current member so that an error names the exact place. Any violation throws
 * PersistedRecordDecodingError and abandons the whole decode, so no partial index is returned.
 * Encoding mirrors this with ordered JSON, which keeps members in the order they are assigned.
 */
#include "library/persisted_library_records.h"

#include "library/library_orderings.h"

#include <cmath>
#include <limits>

namespace velvo {

namespace {

using json = nlohmann::json;

// Being noreturn lets the getters use a call to this as their last statement. A message reads like
// "entries[2].stamp.id: key not found".
[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw PersistedRecordDecodingError(path + ": " + why);
}

// An empty container stands for the top level: "" and "version" give "version", while "entries[2]"
// and "stamp" give "entries[2].stamp".
std::string keyPath(const std::string& container, const char* key) {
    return container.empty() ? std::string(key) : container + "." + key;
}

// A missing key and an explicit null both fail, with different texts. The result refers into
// object, which must outlive it. Callers check with requireObject first, because find on a value
// that is not an object reports the key as missing instead of the wrong type.
const json& required(const json& object, const char* key, const std::string& container) {
    auto found = object.find(key);
    if (found == object.end()) {
        fail(keyPath(container, key), "key not found");
    }
    if (found->is_null()) {
        fail(keyPath(container, key), "value not found");
    }
    return *found;
}

void requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) {
        fail(path.empty() ? "root" : path, "expected an object");
    }
}

std::string requiredString(const json& object, const char* key, const std::string& container) {
    const json& value = required(object, key, container);
    if (!value.is_string()) {
        fail(keyPath(container, key), "expected a string");
    }
    return value.get<std::string>();
}

// Missing and null both read as absent, but a value of another type still fails rather than being
// dropped.
std::optional<std::string> optionalString(const json& object, const char* key,
                                          const std::string& container) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        fail(keyPath(container, key), "expected a string");
    }
    return found->get<std::string>();
}

// Whole numbers are accepted too, so 12 reads as 12.0.
double requiredDouble(const json& object, const char* key, const std::string& container) {
    const json& value = required(object, key, container);
    if (!value.is_number()) {
        fail(keyPath(container, key), "expected a number");
    }
    return value.get<double>();
}

// An integer: a JSON number without a fraction that fits 64 bits ("12.0" is 12, "12.5" fails).
std::int64_t requiredInteger(const json& object, const char* key, const std::string& container) {
    const json& value = required(object, key, container);
    if (value.is_number_integer()) {
        // The parser stores non-negative whole literals as unsigned, so one can exceed the signed
        // range: 9223372036854775807 passes, and 9223372036854775808 is rejected here because the
        // conversion below would turn it negative.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(keyPath(container, key), "number out of range");
        }
        return value.get<std::int64_t>();
    }
    // Literals with a fraction or exponent, and whole ones too large for 64 bits, arrive as
    // doubles. 1e3 gives 1000; 1e19 is whole but past the range and fails. The range must be
    // checked before the cast, which is undefined for values that do not fit.
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 is the first double past the range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 &&
            number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
        fail(keyPath(container, key), "number does not fit an integer");
    }
    fail(keyPath(container, key), "expected a number");
}

bool requiredBoolean(const json& object, const char* key, const std::string& container) {
    const json& value = required(object, key, container);
    if (!value.is_boolean()) {
        fail(keyPath(container, key), "expected a boolean");
    }
    return value.get<bool>();
}

PetLibraryStamp decodeStamp(const json& object, const std::string& path) {
    requireObject(object, path);
    PetLibraryStamp stamp;
    stamp.id = requiredString(object, "id", path);
    stamp.directoryModifiedAt = requiredDouble(object, "directoryModifiedAt", path);
    stamp.manifestModifiedAt = requiredDouble(object, "manifestModifiedAt", path);
    stamp.manifestSize = requiredInteger(object, "manifestSize", path);
    return stamp;
}

PersistedPetLibraryEntry decodeEntry(const json& object, const std::string& path) {
    requireObject(object, path);
    PersistedPetLibraryEntry entry;
    // The stamp's path is extended here so that errors inside it name the entry as well.
    entry.stamp = decodeStamp(required(object, "stamp", path), keyPath(path, "stamp"));
    entry.name = optionalString(object, "name", path);
    entry.characterID = optionalString(object, "characterID", path);
    entry.libraryWarning = optionalString(object, "libraryWarning", path);
    entry.isDegraded = requiredBoolean(object, "isDegraded", path);
    entry.canActivate = requiredBoolean(object, "canActivate", path);
    return entry;
}

} // namespace

// The path starts empty, so errors are relative to the object passed in: "id: key not found", or
// "root: expected an object".
PetLibraryStamp decodePetLibraryStamp(const json& object) {
    return decodeStamp(object, "");
}

PersistedPetLibraryEntry decodePersistedPetLibraryEntry(const json& object) {
    return decodeEntry(object, "");
}

PersistedPetLibraryIndex decodePersistedPetLibraryIndex(const json& object) {
    requireObject(object, "");
    PersistedPetLibraryIndex index;
    // Any integer is accepted as the version at this level; it is handed on for the caller to
    // judge.
    index.version = requiredInteger(object, "version", "");
    const json& entries = required(object, "entries", "");
    if (!entries.is_array()) {
        fail("entries", "expected an array");
    }
    index.entries.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        // The position goes into the path, so a bad third entry is reported under "entries[2]".
        index.entries.push_back(
            decodeEntry(entries[position], "entries[" + std::to_string(position) + "]"));
    }
    return index;
}

PersistedPetLibraryIndex parsePersistedPetLibraryIndex(std::string_view bytes) {
    // With exceptions turned off, malformed text yields a discarded value, so it is reported
    // through the same error type as a wrong member.
    json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded()) {
        fail("root", "not valid JSON");
    }
    return decodePersistedPetLibraryIndex(parsed);
}

nlohmann::ordered_json encodePetLibraryStamp(const PetLibraryStamp& stamp) {
    nlohmann::ordered_json object;
    object["id"] = stamp.id;
    object["directoryModifiedAt"] = stamp.directoryModifiedAt;
    object["manifestModifiedAt"] = stamp.manifestModifiedAt;
    object["manifestSize"] = stamp.manifestSize;
    return object;
}

nlohmann::ordered_json encodePersistedPetLibraryEntry(const PersistedPetLibraryEntry& entry) {
    nlohmann::ordered_json object;
    object["stamp"] = encodePetLibraryStamp(entry.stamp);
    // Absent optional members are left out rather than written as null; optionalString reads a
    // missing key back as absent, so the round trip keeps them.
    if (entry.name) {
        object["name"] = *entry.name;
    }
    if (entry.characterID) {
        object["characterID"] = *entry.characterID;
    }
    if (entry.libraryWarning) {
        object["libraryWarning"] = *entry.libraryWarning;
    }
    // The two flags are written even when false, because decoding requires them.
    object["isDegraded"] = entry.isDegraded;
    object["canActivate"] = entry.canActivate;
    return object;
}

nlohmann::ordered_json encodePersistedPetLibraryIndex(const PersistedPetLibraryIndex& index) {
    nlohmann::ordered_json object;
    object["version"] = index.version;
    // Made an array explicitly: a default value is null, so an index without entries would be
    // written as null and then refused by required on reading.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // Entries are written in the order they are held; sorting them is up to the caller.
    for (const PersistedPetLibraryEntry& entry : index.entries) {
        entries.push_back(encodePersistedPetLibraryEntry(entry));
    }
    object["entries"] = std::move(entries);
    return object;
}

// Strict order by id in plain order, so ids that differ only in Unicode composition count as equal
// and neither sorts before the other.
bool indexOrderLess(const PersistedPetLibraryEntry& a, const PersistedPetLibraryEntry& b) {
    return plainOrderLess(a.stamp.id, b.stamp.id);
}

} // namespace velvo
