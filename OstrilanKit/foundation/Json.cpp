/*
 * Reads typed values out of JSON objects and converts dates between clock time and seconds. A
 * keyed read goes through lookup, which treats null as absent; the require functions turn absence
 * into DecodeError, the others into an empty result. The value then passes one of the type checks,
 * which name the key when they throw. Date reads take a plain number and shift it from the 2001
 * epoch to the Unix one.
 */
#include "foundation/Json.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace ostrilan::json {

namespace {
// Null means missing or JSON null, so callers need one test for both. The pointer refers into
// `object` and holds only while that stays alive and unmodified.
const Json* lookup(const Json& object, const char* key) {
    if (!object.is_object()) throw DecodeError(fmt::format("expected an object holding \"{}\"", key));
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}
const Json& required(const Json& object, const char* key) {
    const Json* v = lookup(object, key);
    if (!v) throw DecodeError(fmt::format("missing key \"{}\"", key));
    return *v;
}
// Being noreturn lets asInt64 end in this call without a return value.
[[noreturn]] void wrongType(const char* key, const char* type) {
    throw DecodeError(fmt::format("key \"{}\" is not {}", key, type));
}
std::string asString(const Json& v, const char* key) {
    if (!v.is_string()) wrongType(key, "a string");
    return v.get<std::string>();
}
bool asBool(const Json& v, const char* key) {
    if (!v.is_boolean()) wrongType(key, "a boolean");
    return v.get<bool>();
}
int64_t asInt64(const Json& v, const char* key) {
    if (v.is_number_integer()) {
        // An unsigned value above INT64_MAX would turn negative in the conversion below: 2^63
        // would come out as -2^63.
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) wrongType(key, "a 64-bit integer");
        return v.get<int64_t>();
    }
    if (v.is_number_float()) {
        // 5.0 gives 5, while 5.5 and 1e300 throw. The limits lie just inside the int64 range
        // (about 9.22e18), since casting a double beyond it is undefined.
        double d = v.get<double>();
        // Accept integral floats (some encoders write 5.0) but nothing fractional or out of range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return int64_t(d);
    }
    wrongType(key, "an integer");
}
// Integers pass too, so a date written as 5 reads like 5.0. Beyond 2^53 an integer may be rounded.
double asDouble(const Json& v, const char* key) {
    if (!v.is_number()) wrongType(key, "a number");
    return v.get<double>();
}
} // namespace

double toReferenceSeconds(Date date) { return toUnixSeconds(date) - referenceEpochOffset; }
Date fromReferenceSeconds(double seconds) { return fromUnixSeconds(seconds + referenceEpochOffset); }
double toUnixSeconds(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}
Date fromUnixSeconds(double seconds) {
    // This has to come before the clamp, which lets NaN through. Infinities also become 0, the
    // start of 1970, instead of the nearest limit.
    if (!std::isfinite(seconds)) seconds = 0;
    // Clamp to what the clock can hold, so a hostile file cannot overflow the conversion.
    seconds = std::clamp(seconds, -9.0e9, 9.0e9);
    // The cast truncates toward zero to the clock's own tick.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string requireString(const Json& o, const char* key) { return asString(required(o, key), key); }
bool requireBool(const Json& o, const char* key) { return asBool(required(o, key), key); }
int64_t requireInt64(const Json& o, const char* key) { return asInt64(required(o, key), key); }
double requireDouble(const Json& o, const char* key) { return asDouble(required(o, key), key); }
// A stored 0 becomes Unix time 978307200. The clamp in fromUnixSeconds acts after that shift.
Date requireDate(const Json& o, const char* key) { return fromReferenceSeconds(requireDouble(o, key)); }
// Returns a reference into `o`, not a copy, so `o` must outlive its use; the same goes for
// requireArray.
const Json& requireObject(const Json& o, const char* key) {
    const Json& v = required(o, key);
    if (!v.is_object()) wrongType(key, "an object");
    return v;
}
const Json& requireArray(const Json& o, const char* key) {
    const Json& v = required(o, key);
    if (!v.is_array()) wrongType(key, "an array");
    return v;
}
std::vector<std::string> requireStringArray(const Json& o, const char* key) {
    std::vector<std::string> out;
    // An element of the wrong type is reported under the array's key, without its position. A null
    // element throws as well, because only the key itself may be null.
    for (const auto& e : requireArray(o, key)) out.push_back(asString(e, key));
    return out;
}

std::optional<std::string> optionalString(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return std::nullopt;
    return asString(*v, key);
}
std::optional<bool> optionalBool(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return std::nullopt;
    return asBool(*v, key);
}
std::optional<int64_t> optionalInt64(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return std::nullopt;
    return asInt64(*v, key);
}
std::optional<double> optionalDouble(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return std::nullopt;
    return asDouble(*v, key);
}
std::optional<Date> optionalDate(const Json& o, const char* key) {
    // A present value that is not a number throws in optionalDouble, so nothing is returned only
    // for a missing or null key.
    auto d = optionalDouble(o, key);
    if (!d) return std::nullopt;
    return fromReferenceSeconds(*d);
}
std::vector<std::string> stringArrayOrEmpty(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return {};
    if (!v->is_array()) wrongType(key, "an array");
    std::vector<std::string> out;
    for (const auto& e : *v) out.push_back(asString(e, key));
    return out;
}
std::map<std::string, std::string> stringMapOrEmpty(const Json& o, const char* key) {
    const Json* v = lookup(o, key);
    if (!v) return {};
    if (!v->is_object()) wrongType(key, "an object");
    std::map<std::string, std::string> out;
    // Values must be strings, and null is not skipped here. The error names `key`, the map's own
    // field, and not the entry inside it.
    for (auto it = v->begin(); it != v->end(); ++it) out[it.key()] = asString(it.value(), key);
    return out;
}
void requireObjectValue(const Json& value, const char* what) {
    if (!value.is_object()) throw DecodeError(fmt::format("{} is not a JSON object", what));
}

} // namespace ostrilan::json
