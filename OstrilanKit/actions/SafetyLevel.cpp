/*
 * Converts safety levels to and from their JSON strings; parsing compares against toString's
 * table, so both directions share one spelling.
 */
#include "actions/SafetyLevel.h"

#include <string>

namespace ostrilan {

namespace {
// Indexed by the enumerator's value, so its order must match the enum's declaration: review has
// the value 1 and yields "review".
constexpr std::string_view safetyRaw[] = {"safe", "review", "keep"};
}

std::string_view toString(SafetyLevel level) { return safetyRaw[static_cast<size_t>(level)]; }
std::optional<SafetyLevel> safetyLevelFromString(std::string_view raw) {
    for (auto l : SafetyLevels::allCases)
        if (toString(l) == raw) return l;
    return std::nullopt;
}
void to_json(Json& j, SafetyLevel level) { j = std::string(toString(level)); }
void from_json(const Json& j, SafetyLevel& level) {
    if (!j.is_string()) throw DecodeError("a safety level is not a string");
    auto parsed = safetyLevelFromString(j.get_ref<const std::string&>());
    if (!parsed) throw DecodeError("unknown safety level \"" + j.get<std::string>() + "\"");
    level = *parsed;
}

} // namespace ostrilan
