/*
 * Typed accessors that the record decoders use to read JSON members strictly. They look members up
 * through member() and report problems through fail(), which puts the key into the exception text,
 * as in "size: missing". The accessors that return a reference point into the caller's document,
 * so that document must outlive the result.
 */
#include "account_link/pet_link_json.h"

#include <cmath>
#include <limits>

namespace velvo::petlinkjson {

namespace {

// Because this never returns, callers can use a pointer right after its null check, and
// integerValue may end without a return.
[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw PetLinkDecodingFailure(std::string(key) + ": " + std::string(problem));
}

// The member, or null when it is missing (both count as no value).
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::int64_t integerValue(const nlohmann::json& value, const char* key) {
    // The library also counts unsigned values as integers, hence the second test. Parsed text
    // stores 12 as unsigned and -12 as signed, so only the latter returns here.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        // 9223372036854775808 is one above the signed maximum and is refused here, as the cast
        // below could not represent it.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(key, "integer out of range");
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // 12.0 is the integer 12; 12.5 or 1e300 is no integer.
        double number = value.get<double>();
        // The range is checked before the cast because converting an out-of-range double is
        // undefined. The upper bound is strict: the largest signed value has no exact double and
        // would round up to 2^63, while -2^63 is itself a valid integer.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 &&
            number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
        fail(key, "not an integer");
    }
    fail(key, "not a number");
}

} // namespace

const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) {
        fail(what, "not an object");
    }
    return value;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        fail(key, "missing");
    }
    if (!value->is_string()) {
        fail(key, "not a string");
    }
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "not a string");
    }
    return value->get<std::string>();
}

std::int64_t requiredInteger(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        fail(key, "missing");
    }
    return integerValue(*value, key);
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return integerValue(*value, key);
}

std::optional<double> optionalDouble(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    // Integers are accepted as well, so 5 reads as 5.0.
    if (!value->is_number()) {
        fail(key, "not a number");
    }
    return value->get<double>();
}

std::map<std::string, std::string> requiredStringMap(const nlohmann::json& object,
                                                     const char* key) {
    auto* value = member(object, key);
    if (!value) {
        fail(key, "missing");
    }
    if (!value->is_object()) {
        fail(key, "not an object");
    }
    std::map<std::string, std::string> result;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // A null value inside the map fails too, since these values do not go through member().
        if (!it->is_string()) {
            fail(key, "value not a string");
        }
        result[it.key()] = it->get<std::string>();
    }
    return result;
}

const nlohmann::json& requiredArray(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        fail(key, "missing");
    }
    // An empty array passes; a caller that needs entries has to check for them.
    if (!value->is_array()) {
        fail(key, "not an array");
    }
    return *value;
}

const nlohmann::json& requiredObjectMember(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) {
        fail(key, "missing");
    }
    return requireObject(*value, key);
}

nlohmann::json parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        // Translates the library's exception, so callers of this function meet the same failure
        // type as from the accessors.
        throw PetLinkDecodingFailure(error.what());
    }
}

} // namespace velvo::petlinkjson
