#pragma once
// The themes' records field by name in a failed comparison (FieldPrinters.h holds the kit's own;
// these live here as only the screens' tests reach the theme headers).
#include "ui/theme/AppTheme.h"

namespace ostrilan::ui {
OSTRILAN_FIELD_PRINTER(ThemeTokens, window, sidebar, panel, card, cardRaised, hover, selected, line,
                       lineStrong, track, ink, inkDull, inkFaint, accent, onAccent, secondary, success,
                       warning, danger)
OSTRILAN_FIELD_PRINTER(AppTheme, id, name, family, note, dark, light, font, corners)
} // namespace ostrilan::ui
