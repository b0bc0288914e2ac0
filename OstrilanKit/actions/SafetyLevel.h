#pragma once
// The three safety levels every finding and item carries.
#include <array>
#include <optional>
#include <string_view>

#include "foundation/Json.h"

namespace ostrilan {

enum class SafetyLevel { safe, review, keep };

namespace SafetyLevels {
inline constexpr std::array<SafetyLevel, 3> allCases{SafetyLevel::safe, SafetyLevel::review, SafetyLevel::keep};
}

std::string_view toString(SafetyLevel level);
std::optional<SafetyLevel> safetyLevelFromString(std::string_view raw);
// The enumerators are declared in rank order, so the built-in comparisons compare ranks:
// safe < review < keep, and the greater level is the more cautious one.
inline SafetyLevel moreCautious(SafetyLevel a, SafetyLevel b) { return a < b ? b : a; }

void to_json(Json& j, SafetyLevel level);
void from_json(const Json& j, SafetyLevel& level); // throws DecodeError

} // namespace ostrilan
