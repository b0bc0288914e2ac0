#pragma once
// The main window's fourteen sections, in sidebar order.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrilan {

enum class AppSection {
    overview,
    storage,
    systemData,
    developer,
    duplicates,
    apps,
    background,
    telemetry,
    memory,
    localAI,
    devices,
    review,
    history,
    assistant,
};

namespace AppSections {

// Every section, in declaration order.
const std::array<AppSection, 14>& all();
// The case name ("localAI").
std::string_view rawValue(AppSection section);
// Exact, case-sensitive match of a raw value.
std::optional<AppSection> fromRawValue(std::string_view raw);
std::string_view title(AppSection section);
std::string_view symbol(AppSection section);
// The sections that share one strip of tabs with `section`; empty when it has none.
std::vector<AppSection> tabs(AppSection section);

} // namespace AppSections
} // namespace ostrilan
