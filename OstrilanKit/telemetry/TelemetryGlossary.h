#pragma once
// One-sentence explanations of the live figures' labels, shown as their tooltips.
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::TelemetryGlossary {

// The explanation of a label as shown ("CPU", "Swap out"), matched exactly after lower-casing;
// nothing for a label without one. Pure; any thread.
std::optional<std::string> text(std::string_view label);

} // namespace ostrilan::TelemetryGlossary
