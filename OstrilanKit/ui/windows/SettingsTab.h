#pragma once
// The Settings window's tabs, in the order of its tab row: General, Themes, Local AI and Assistant.
// The raw value of a tab is its case name; a tab is known only by exactly that string.
#include <array>
#include <optional>
#include <string_view>

namespace ostrilan::ui {

enum class SettingsTab { general, themes, localAI, assistant };

namespace SettingsTabs {

const std::array<SettingsTab, 4>& all();
std::string_view rawValue(SettingsTab tab);                    // "localAI"
std::optional<SettingsTab> fromRawValue(std::string_view raw); // case-sensitive
std::string_view title(SettingsTab tab);                       // "Local AI": the button and the window title
std::string_view symbol(SettingsTab tab);                      // "brain.head.profile"

} // namespace SettingsTabs
} // namespace ostrilan::ui
