/*
 * Answers lookups about a settings tab from one constant table, going from enum to text by index
 * and from text to enum by a linear search.
 */
#include "ui/windows/SettingsTab.h"

namespace ostrilan::ui::SettingsTabs {

namespace {

struct Row {
    SettingsTab tab;
    std::string_view raw, title, symbol;
};

constexpr Row rows[] = {
    {SettingsTab::general, "general", "General", "gearshape"},
    {SettingsTab::themes, "themes", "Themes", "paintpalette"},
    {SettingsTab::localAI, "localAI", "Local AI", "brain.head.profile"},
    {SettingsTab::assistant, "assistant", "Assistant", "sparkles"},
};

// Uses the enum's integer value as the index, so `rows` must keep the declaration order of
// `SettingsTab`: localAI is 2 and finds the third entry.
const Row& row(SettingsTab tab) {
    return rows[size_t(tab)];
}

} // namespace

const std::array<SettingsTab, 4>& all() {
    static const std::array<SettingsTab, 4> tabs = {SettingsTab::general, SettingsTab::themes,
                                                    SettingsTab::localAI, SettingsTab::assistant};
    return tabs;
}

std::string_view rawValue(SettingsTab tab) {
    return row(tab).raw;
}

std::optional<SettingsTab> fromRawValue(std::string_view raw) {
    for (const Row& r : rows)
        if (r.raw == raw) return r.tab;
    // An unknown string gives no tab, not a default one.
    return std::nullopt;
}

std::string_view title(SettingsTab tab) {
    return row(tab).title;
}

std::string_view symbol(SettingsTab tab) {
    return row(tab).symbol;
}

} // namespace ostrilan::ui::SettingsTabs
