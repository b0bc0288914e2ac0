/*
 * Derives one palette per appearance from a theme, then pairs their fields into colours that
 * choose a side at paint time. In derived palettes the neutral tones come from the theme's tokens,
 * while the eight hues are constants for each appearance. The constructor stores the paired
 * colours, whereas mix() reads the two palettes at each call, so changing a palette later would
 * affect mix() but not the stored colours.
 */
#include "ui/theme/MissionColors.h"

#include <cmath>

#include "ui/theme/Hex.h"

namespace ostrilan::ui {

namespace {

// Measured on the card because both derived palettes use it as the tile. The colour moves toward
// the ink, and becomes the ink itself if no earlier step reaches the minimum.
uint32_t readable(const ThemeTokens& t, uint32_t colour, double minimum) {
    return Hex::ensureContrast(colour, t.card, t.ink, minimum);
}

MissionPalette fromDark(const ThemeTokens& t) {
    using Hex::blend;
    MissionPalette p;
    p.top = t.window;
    p.bottom = blend(t.cardRaised, t.accent, 0.08);
    p.tile = t.card;
    p.tileBorder = blend(t.line, t.lineStrong, 0.5);
    p.grid = blend(t.line, t.lineStrong, 0.35);
    p.ink = t.ink;
    p.dull = readable(t, t.inkDull, 4.5);
    p.faint = readable(t, t.inkFaint, 3);
    p.glow = blend(t.accent, t.window, 0.45);
    // Slab, base and die lie 25, 60 and 70 % of the way from window to card; the face goes beyond
    // the card toward the strong line.
    p.chipSlab = blend(t.window, t.card, 0.25);
    p.chipBase = blend(t.window, t.card, 0.6);
    p.chipFace = blend(t.card, t.lineStrong, 0.75);
    p.chipFaceShade = t.card;
    p.chipDie = blend(t.window, t.card, 0.7);
    p.blue = 0x5AA9FF;
    p.cyan = 0x39D0C4;
    p.green = 0x3DDC84;
    p.yellow = 0xFFB020;
    p.orange = 0xFF8A3D;
    p.red = 0xFF4D4D;
    p.violet = 0x9A96FF;
    p.pink = 0xF472B6;
    return p;
}

MissionPalette fromLight(const ThemeTokens& t) {
    using Hex::blend;
    MissionPalette p;
    p.top = blend(t.window, 0xFFFFFF, 0.35);
    p.bottom = blend(t.window, t.accent, 0.07);
    p.tile = t.card;
    p.tileBorder = t.lineStrong;
    p.grid = blend(t.lineStrong, t.inkFaint, 0.25);
    p.ink = t.ink;
    p.dull = readable(t, t.inkDull, 4.5);
    p.faint = readable(t, t.inkFaint, 3);
    p.glow = blend(t.accent, t.window, 0.55);
    // Here the chip parts start from the card instead and move toward the ink, the slab furthest
    // at 20 %, the face shade least at 3 %.
    p.chipSlab = blend(t.card, t.ink, 0.2);
    p.chipBase = blend(t.card, t.ink, 0.1);
    p.chipFace = blend(t.card, t.accent, 0.14);
    p.chipFaceShade = blend(t.card, t.ink, 0.03);
    p.chipDie = blend(t.card, t.ink, 0.06);
    p.blue = 0x1D6FE0;
    p.cyan = 0x0B8FB3;
    p.green = 0x14925A;
    p.yellow = 0xB7860B;
    p.orange = 0xD9620F;
    p.red = 0xD92D3F;
    p.violet = 0x6B5CE7;
    p.pink = 0xD1307F;
    return p;
}

} // namespace

MissionPalette MissionPalette::fixed() {
    // Values are matched to fields by position, so reordering the fields in the struct would
    // silently reassign them. The last eight equal the hues in fromDark.
    return MissionPalette{0x04060A, 0x04060A, 0x080B11, 0x23272E, 0x1D2128, 0xEEF2F6, 0x989EA6, 0x6A7078,
                          0x04060A, 0x07090D, 0x0C1016, 0x1B2028, 0x0A0D13, 0x07090D, 0x5AA9FF, 0x39D0C4,
                          0x3DDC84, 0xFFB020, 0xFF8A3D, 0xFF4D4D, 0x9A96FF, 0xF472B6};
}

MissionPalette MissionPalette::make(const AppTheme& theme, bool dark) {
    if (theme.family == ThemeFamily::ostrilan) {
        // Without a light palette both appearances get the fixed one, which makes them equal and
        // the colours plain. This family's dark tokens are not read here.
        if (dark || !theme.light) return fixed();
        return fromLight(*theme.light);
    }
    if (!dark && theme.light) return fromLight(*theme.light);
    return fromDark(theme.dark);
}

MissionColors::MissionColors(const AppTheme& theme)
    : dark(MissionPalette::make(theme, true)), light(MissionPalette::make(theme, false)) {
    using P = MissionPalette;
    top = color(&P::top);
    bottom = color(&P::bottom);
    tile = color(&P::tile);
    tileBorder = color(&P::tileBorder);
    grid = color(&P::grid);
    ink = color(&P::ink);
    dull = color(&P::dull);
    faint = color(&P::faint);
    glow = color(&P::glow);
    chipSlab = color(&P::chipSlab);
    chipBase = color(&P::chipBase);
    chipFace = color(&P::chipFace);
    chipFaceShade = color(&P::chipFaceShade);
    chipDie = color(&P::chipDie);
    blue = color(&P::blue);
    cyan = color(&P::cyan);
    green = color(&P::green);
    yellow = color(&P::yellow);
    orange = color(&P::orange);
    red = color(&P::red);
    violet = color(&P::violet);
    pink = color(&P::pink);
}

Color MissionColors::color(uint32_t MissionPalette::*field) const {
    // Whole palettes are compared, not this field, so a value that happens to match on both sides
    // still gives a dynamic colour when other fields differ.
    if (dark == light) return Color::rgb(dark.*field);
    return Color::dynamic(dark.*field, light.*field);
}

Color MissionColors::mix(uint32_t MissionPalette::*from, uint32_t MissionPalette::*to, double t) const {
    // Not a number fails both comparisons, so without its own test it would pass through into the
    // blend. A t of 1.7 becomes 1.
    const double f = std::isnan(t) || t < 0 ? 0.0 : (t > 1 ? 1.0 : t);
    const uint32_t darkValue = Hex::blend(dark.*from, dark.*to, f);
    if (dark == light) return Color::rgb(darkValue);
    return Color::dynamic(darkValue, Hex::blend(light.*from, light.*to, f));
}

} // namespace ostrilan::ui
