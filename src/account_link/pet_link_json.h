#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// The coding rules shared by every account-link record: a required member that is missing, null
// or of the wrong JSON type fails the whole decode; an optional member may be missing or null but
// not of the wrong type; members a record does not name are ignored.
class PetLinkDecodingFailure : public std::runtime_error {
public:
    explicit PetLinkDecodingFailure(const std::string& what) : std::runtime_error(what) {}
};

namespace petlinkjson {

const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what);

std::string requiredString(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
// Signed 64-bit integers; a number with a fraction or out of range fails. Booleans are not
// numbers.
std::int64_t requiredInteger(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key);
std::optional<double> optionalDouble(const nlohmann::json& object, const char* key);
std::map<std::string, std::string> requiredStringMap(const nlohmann::json& object, const char* key);
const nlohmann::json& requiredArray(const nlohmann::json& object, const char* key);
const nlohmann::json& requiredObjectMember(const nlohmann::json& object, const char* key);

// Parses text as JSON; throws PetLinkDecodingFailure when it is not JSON (invalid UTF-8
// included).
nlohmann::json parse(std::string_view text);

} // namespace petlinkjson

// Decodes one record from JSON text: absent when the text is not JSON or does not follow the
// record's rules. Record::decode(const nlohmann::json&) does the work.
template <typename Record> std::optional<Record> decodePetLinkRecord(std::string_view text) {
    try {
        return Record::decode(petlinkjson::parse(text));
    } catch (const PetLinkDecodingFailure&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace velvo
