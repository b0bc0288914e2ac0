#pragma once
// The current theme's palette as colours that follow the appearance, plus the accent fill that
// carries `onAccent` text readably; and the fixed storage-category colours.
#include "scan/StorageCategory.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Color.h"

namespace ostrilan::ui {

struct ThemeColors {
    Color window, sidebar, panel, card, cardRaised, hover, selected, line, lineStrong, track, ink, inkDull,
        inkFaint, accent, onAccent, accentFill, secondary, success, warning, danger;

    // Each token dynamic over the dark palette and the light one (the dark one again for a
    // dark-only theme); `accentFill` is the accent nudged until `onAccent` reaches 4.5 on it.
    // The colours texts are drawn in (the three inks, the accent, the secondary and the three
    // states) are nudged until they reach `textContrast` on every surface (window to selected).
    explicit ThemeColors(const AppTheme& theme);
    static constexpr double textContrast = 4.5;
    bool operator==(const ThemeColors&) const = default;
};

// The colour of a storage category: the same in every theme and appearance.
Color categoryColor(StorageCategory category);

} // namespace ostrilan::ui
