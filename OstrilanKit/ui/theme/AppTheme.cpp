/*
 * Turns Quenby palettes into themes, converts theme families to and from text, and hashes themes.
 * quenbyTheme passes a row's dark and light palettes through quenbyTokens, which copies some
 * colours and mixes others. Both hashes share one mixing step, so their results depend on the
 * order of the fields.
 */
#include "ui/theme/AppTheme.h"

#include <functional>

#include "ui/theme/Hex.h"

namespace ostrilan::ui {

namespace {

void combine(size_t& seed, size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

void combineTokens(size_t& seed, const ThemeTokens& t) {
    // A token missing from this list would let two themes that differ only in it hash alike.
    for (uint32_t v : {t.window, t.sidebar, t.panel, t.card, t.cardRaised, t.hover, t.selected, t.line,
                       t.lineStrong, t.track, t.ink, t.inkDull, t.inkFaint, t.accent, t.onAccent, t.secondary,
                       t.success, t.warning, t.danger})
        combine(seed, v);
}

} // namespace

size_t hashValue(const ThemeTokens& tokens) {
    size_t seed = 0;
    combineTokens(seed, tokens);
    return seed;
}

size_t hashValue(const AppTheme& theme) {
    size_t seed = 0;
    const std::hash<std::string_view> text;
    combine(seed, text(theme.id));
    combine(seed, text(theme.name));
    combine(seed, text(toString(theme.family)));
    combine(seed, text(theme.note));
    combineTokens(seed, theme.dark);
    // Whether there is a light variant is mixed in before its colours.
    combine(seed, theme.light ? 1 : 0);
    if (theme.light) combineTokens(seed, *theme.light);
    combine(seed, size_t(theme.font));
    combine(seed, size_t(theme.corners));
    return seed;
}

std::string_view toString(ThemeFamily family) {
    switch (family) {
    case ThemeFamily::ostrilan:
        return "Ostrilan";
    case ThemeFamily::vossel:
        return "Vossel";
    case ThemeFamily::quenby:
        return "Quenby";
    }
    // Reached only by a value outside the enumeration; without a default case the compiler can
    // warn when a family is added.
    return "Ostrilan";
}

std::optional<ThemeFamily> themeFamilyFromString(std::string_view raw) {
    // Comparing with toString keeps both directions in step, and case counts: "quenby" gives
    // nothing. A new family has to join this list too.
    for (auto family : {ThemeFamily::ostrilan, ThemeFamily::vossel, ThemeFamily::quenby})
        if (toString(family) == raw) return family;
    return std::nullopt;
}

ThemeTokens quenbyTokens(const QuenbyTokens& q, bool dark) {
    ThemeTokens t;
    t.window = t.sidebar = q.canvas;
    t.panel = q.surface2;
    t.card = q.surface;
    t.cardRaised = Hex::blend(q.surface, q.line, dark ? 0.35 : 0.4);
    // In both modes hover takes a larger fraction than the raised card: 0.55 against 0.35 in dark,
    // 0.6 against 0.4 in light.
    t.hover = Hex::blend(q.surface, q.line, dark ? 0.55 : 0.6);
    t.selected = Hex::blend(q.surface, q.accent, dark ? 0.2 : 0.13);
    t.line = q.line;
    t.lineStrong = q.lineStrong;
    t.track = Hex::blend(q.surface2, q.line, 0.85);
    t.ink = q.ink;
    t.inkDull = q.muted;
    t.inkFaint = q.faint;
    t.accent = q.accent;
    t.onAccent = Hex::readableText(q.accent);
    t.secondary = q.accent;
    t.success = q.good;
    // Not taken from the palette: all themes built here share one warning colour per mode.
    t.warning = dark ? 0xF6B73C : 0xB97800;
    t.danger = q.bad;
    return t;
}

AppTheme quenbyTheme(const QuenbyThemeSpec& row) {
    AppTheme theme;
    theme.id = row.id;
    theme.name = row.name;
    theme.family = ThemeFamily::quenby;
    // The explicit std::string gives both branches of the choice one type.
    theme.note = row.note.empty() ? "From Quenby." : std::string(row.note);
    theme.dark = quenbyTokens(row.dark, true);
    theme.light = quenbyTokens(row.light, false);
    theme.font = row.font;
    theme.corners = CornerStyle::rounded;
    return theme;
}

} // namespace ostrilan::ui
