#pragma once
// The instruments' palette (gauges, strip charts, the chip map, instrument tiles): 22 colours
// derived from a theme, fixed for the own family in dark appearance.
#include <cstdint>

#include "ui/theme/AppTheme.h"
#include "ui/theme/Color.h"

namespace ostrilan::ui {

struct MissionPalette {
    uint32_t top = 0, bottom = 0, tile = 0, tileBorder = 0, grid = 0, ink = 0, dull = 0, faint = 0, glow = 0,
             chipSlab = 0, chipBase = 0, chipFace = 0, chipFaceShade = 0, chipDie = 0, blue = 0, cyan = 0,
             green = 0, yellow = 0, orange = 0, red = 0, violet = 0, pink = 0;
    bool operator==(const MissionPalette&) const = default;

    // The palette of `theme` in dark (`dark` true) or light appearance.
    static MissionPalette make(const AppTheme& theme, bool dark);
    // The own family's fixed palette.
    static MissionPalette fixed();
};

class MissionColors {
  public:
    explicit MissionColors(const AppTheme& theme);

    MissionPalette dark;
    MissionPalette light;

    // The palette field as a colour: plain when both palettes are equal, else dynamic.
    Color color(uint32_t MissionPalette::*field) const;
    // `from` blended toward `to` by t, clamped to 0…1 (not a number counts as 0), per appearance.
    Color mix(uint32_t MissionPalette::*from, uint32_t MissionPalette::*to, double t) const;

    Color top, bottom, tile, tileBorder, grid, ink, dull, faint, glow, chipSlab, chipBase, chipFace,
        chipFaceShade, chipDie, blue, cyan, green, yellow, orange, red, violet, pink;
};

} // namespace ostrilan::ui
