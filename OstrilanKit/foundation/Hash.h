#pragma once
// Combining the hashes of a record's fields, for records used as keys of hashed sets and maps.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace ostrilan {

template <typename T> void hashCombine(size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// An absent value and a present one hash apart; a present one hashes by its value.
template <typename T> void hashCombine(size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

// A list hashes by its length and its elements in order.
template <typename T> void hashCombine(size_t& seed, const std::vector<T>& values) {
    hashCombine(seed, values.size());
    for (const auto& value : values)
        hashCombine(seed, value);
}

} // namespace ostrilan
