// The records of the persisted library index (library-index-v1.json) and their strict JSON
// coding: a missing required key, a null where a value is due, or a value of the wrong type
// makes the whole record, and with it the whole index, undecodable. Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velvo {

// The change detector of one pet directory.
struct PetLibraryStamp {
    std::string id;
    double directoryModifiedAt = -1;
    double manifestModifiedAt = -1;
    std::int64_t manifestSize = -1;

    bool operator==(const PetLibraryStamp&) const = default;
};

// One pet directory as last scanned.
struct PersistedPetLibraryEntry {
    PetLibraryStamp stamp;
    std::optional<std::string> name;
    std::optional<std::string> characterID;
    std::optional<std::string> libraryWarning;
    bool isDegraded = false;
    bool canActivate = false;

    bool operator==(const PersistedPetLibraryEntry&) const = default;
};

// The root object of the index file.
struct PersistedPetLibraryIndex {
    std::int64_t version = 1;
    std::vector<PersistedPetLibraryEntry> entries;

    bool operator==(const PersistedPetLibraryIndex&) const = default;
};

// Why a record did not decode; what() names the key path, e.g. "entries[2].stamp.id".
class PersistedRecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PetLibraryStamp decodePetLibraryStamp(const nlohmann::json& object);
PersistedPetLibraryEntry decodePersistedPetLibraryEntry(const nlohmann::json& object);
PersistedPetLibraryIndex decodePersistedPetLibraryIndex(const nlohmann::json& object);
// Parses and decodes the bytes of the index file; a JSON syntax error is a decoding error too.
PersistedPetLibraryIndex parsePersistedPetLibraryIndex(std::string_view bytes);

// Encodings with the record's own keys; absent optional fields are left out.
nlohmann::ordered_json encodePetLibraryStamp(const PetLibraryStamp& stamp);
nlohmann::ordered_json encodePersistedPetLibraryEntry(const PersistedPetLibraryEntry& entry);
nlohmann::ordered_json encodePersistedPetLibraryIndex(const PersistedPetLibraryIndex& index);

// Index order: by stamp id in plain order.
bool indexOrderLess(const PersistedPetLibraryEntry& a, const PersistedPetLibraryEntry& b);

} // namespace velvo
