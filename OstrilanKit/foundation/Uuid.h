/*
 * Holds an identifier as 16 bytes, all zero until filled, and compares it byte by byte, which
 * sorts identifiers in the order of their texts.
 */
#pragma once
// Random (version 4) identifiers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // Upper-case canonical form, 8-4-4-4-12.
    std::string toString() const;
    static std::optional<Uuid> fromString(std::string_view text);
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

} // namespace ostrilan
