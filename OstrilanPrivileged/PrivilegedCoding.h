#pragma once
// The JSON bytes of the helper's records, written and read the same way by both programs.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrilan {

// A record of the helper's protocol could not be read from its JSON.
struct CodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace PrivilegedCoding {

// Compact JSON text with "/" written as "\/"; throws nlohmann's error for strings that are not UTF-8.
std::string jsonText(const nlohmann::json& value);

// The JSON bytes of a value with a to_json; empty bytes when encoding fails.
template <typename T> std::string encode(const T& value) {
    try {
        return jsonText(nlohmann::json(value));
    } catch (const std::exception&) {
        return {};
    }
}

// A value read from JSON bytes with its from_json; nothing when the bytes do not decode.
template <typename T> std::optional<T> decode(std::string_view bytes) {
    try {
        return nlohmann::json::parse(bytes).template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace PrivilegedCoding
} // namespace ostrilan
