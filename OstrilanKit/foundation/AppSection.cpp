/*
 * Serves the facts about the window's sections from one constant table, whose rows hold a
 * section's raw value, title and symbol together. Lookups by section index the table directly,
 * while the lookup by raw value scans it. Tab groups stand apart from the table, in a switch.
 */
#include "foundation/AppSection.h"

namespace ostrilan::AppSections {
namespace {

struct Row {
    AppSection section;
    std::string_view raw, title, symbol;
};

// Row order must match the enum's declaration order, because row() uses the enum value as the
// index: devices is 10, so it must stay the eleventh row.
constexpr std::array<Row, 14> rows{{
    {AppSection::overview, "overview", "Home", "house"},
    {AppSection::storage, "storage", "Storage", "internaldrive"},
    {AppSection::systemData, "systemData", "System Data", "questionmark.folder"},
    {AppSection::developer, "developer", "Developer", "hammer"},
    {AppSection::duplicates, "duplicates", "Duplicates", "square.on.square"},
    {AppSection::apps, "apps", "Apps", "app.dashed"},
    {AppSection::background, "background", "Background", "arrow.triangle.2.circlepath"},
    {AppSection::telemetry, "telemetry", "Telemetry", "waveform.path.ecg"},
    {AppSection::memory, "memory", "Memory", "memorychip"},
    {AppSection::localAI, "localAI", "Local AI", "brain.head.profile"},
    {AppSection::devices, "devices", "iPhone & iPad", "ipad.and.iphone"},
    {AppSection::review, "review", "Review", "checklist"},
    {AppSection::history, "history", "History", "clock.arrow.circlepath"},
    {AppSection::assistant, "assistant", "Ask Ostrilan", "sparkles"},
}};

const Row& row(AppSection section) {
    return rows[static_cast<size_t>(section)];
}

} // namespace

const std::array<AppSection, 14>& all() {
    // Built on the first call and kept from then on, so the returned reference stays valid.
    static const std::array<AppSection, 14> sections = [] {
        std::array<AppSection, 14> out{};
        for (size_t i = 0; i < rows.size(); ++i)
            out[i] = rows[i].section;
        return out;
    }();
    return sections;
}

std::string_view rawValue(AppSection section) {
    return row(section).raw;
}
std::string_view title(AppSection section) {
    return row(section).title;
}
std::string_view symbol(AppSection section) {
    return row(section).symbol;
}

std::optional<AppSection> fromRawValue(std::string_view raw) {
    for (const Row& r : rows)
        if (r.raw == raw) return r.section;
    return std::nullopt;
}

std::vector<AppSection> tabs(AppSection section) {
    using S = AppSection;
    switch (section) {
    case S::storage:
    case S::systemData:
    case S::developer:
    case S::duplicates:
        // Each section of a group gets the same list, itself included, so the strip keeps its
        // order whichever tab is open.
        return {S::storage, S::systemData, S::developer, S::duplicates};
    case S::apps:
    case S::background:
        return {S::apps, S::background};
    case S::review:
    case S::history:
        return {S::review, S::history};
    default:
        return {};
    }
}

} // namespace ostrilan::AppSections
