#pragma once
// Helpers for the JSON forms of records: required keys throw DecodeError, optional keys
// that are missing or null give their default, a present key of the wrong type throws.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrilan {

using Json = nlohmann::json;
using Date = std::chrono::system_clock::time_point;

// A record could not be decoded: a required key is missing or a value has the wrong type.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
inline constexpr double referenceEpochOffset = 978307200.0;
double toReferenceSeconds(Date date);
Date fromReferenceSeconds(double seconds);
double toUnixSeconds(Date date);
Date fromUnixSeconds(double seconds);

// Accessors; `key` names the field in error messages.
std::string requireString(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
int64_t requireInt64(const Json& object, const char* key);
double requireDouble(const Json& object, const char* key);
Date requireDate(const Json& object, const char* key);
const Json& requireObject(const Json& object, const char* key);
const Json& requireArray(const Json& object, const char* key);
std::vector<std::string> requireStringArray(const Json& object, const char* key);

std::optional<std::string> optionalString(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
std::optional<int64_t> optionalInt64(const Json& object, const char* key);
std::optional<double> optionalDouble(const Json& object, const char* key);
std::optional<Date> optionalDate(const Json& object, const char* key);
// Missing or null gives an empty list / map.
std::vector<std::string> stringArrayOrEmpty(const Json& object, const char* key);
std::map<std::string, std::string> stringMapOrEmpty(const Json& object, const char* key);

// A required key decoded with the type's own from_json (which throws DecodeError on bad values).
template <typename T>
T requireValue(const Json& object, const char* key) {
    if (!object.is_object()) throw DecodeError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw DecodeError(std::string("missing key \"") + key + "\"");
    return it->template get<T>();
}
// An optional key: missing or null gives nothing.
template <typename T>
std::optional<T> optionalValue(const Json& object, const char* key) {
    if (!object.is_object()) throw DecodeError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->template get<T>();
}

// Throws DecodeError unless `value` is a JSON object.
void requireObjectValue(const Json& value, const char* what);

} // namespace json
} // namespace ostrilan
