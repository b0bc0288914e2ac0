#pragma once
// The catalogue of the 67 themes: the three own ones, the ten Vossel ones and the 54 Quenby ones.
// Built once on first use (thread-safe) and immutable afterwards.
#include <string_view>
#include <vector>

#include "ui/theme/AppTheme.h"

namespace ostrilan::ui::ThemeLibrary {

const std::vector<AppTheme>& all();    // catalogue order: own, Vossel, Quenby
const std::vector<AppTheme>& vossel(); // 10
const std::vector<AppTheme>& quenby(); // 54
// The 54 Quenby rows as written.
const std::vector<QuenbyThemeSpec>& quenbySpecs();

// The first theme whose id equals `id` (case-sensitive); the own `ostrilan` theme when none does.
AppTheme theme(std::string_view id);

} // namespace ostrilan::ui::ThemeLibrary
