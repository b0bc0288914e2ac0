#pragma once
// A colour theme: its identity, family, note, dark palette, optional light palette, type style and
// corner style. Plain values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::ui {

// One palette: 19 colours, each 0x00RRGGBB.
struct ThemeTokens {
    uint32_t window = 0, sidebar = 0, panel = 0, card = 0, cardRaised = 0, hover = 0, selected = 0, line = 0,
             lineStrong = 0, track = 0, ink = 0, inkDull = 0, inkFaint = 0, accent = 0, onAccent = 0,
             secondary = 0, success = 0, warning = 0, danger = 0;
    bool operator==(const ThemeTokens&) const = default;
};
// The 19 values in field order.
size_t hashValue(const ThemeTokens& tokens);

enum class ThemeFamily { ostrilan, vossel, quenby };
std::string_view toString(ThemeFamily family); // "Ostrilan", "Vossel", "Quenby"
// Exactly those three texts; nothing for any other (case-sensitive).
std::optional<ThemeFamily> themeFamilyFromString(std::string_view raw);

enum class FontStyleKind { standard, rounded, serif, monospaced };
enum class CornerStyle { rounded, square };

struct AppTheme {
    std::string id;
    std::string name;
    ThemeFamily family = ThemeFamily::ostrilan;
    std::string note;
    ThemeTokens dark;
    std::optional<ThemeTokens> light; // absent: dark only
    FontStyleKind font = FontStyleKind::standard;
    CornerStyle corners = CornerStyle::rounded;

    bool operator==(const AppTheme&) const = default;
    // The light palette, or the dark one for a dark-only theme.
    const ThemeTokens& lightOrDark() const { return light ? *light : dark; }
};
// id, name, family's raw value, note, dark colours, a presence marker (0, or 1 and the light
// colours), font and corners.
size_t hashValue(const AppTheme& theme);

// The 13-colour palette of a Quenby row.
struct QuenbyTokens {
    uint32_t canvas = 0, surface = 0, surface2 = 0, ink = 0, inkSoft = 0, muted = 0, faint = 0, line = 0,
             lineStrong = 0, accent = 0, accentTint = 0, good = 0, bad = 0;
    bool operator==(const QuenbyTokens&) const = default;
};

struct QuenbyThemeSpec {
    std::string_view id;
    std::string_view name;
    std::string_view note; // empty: "From Quenby."
    FontStyleKind font = FontStyleKind::standard;
    QuenbyTokens dark;
    QuenbyTokens light;
};

// A Quenby row's palette blended into the 19 tokens (`dark` picks the dark fractions).
ThemeTokens quenbyTokens(const QuenbyTokens& source, bool dark);
// A Quenby row as a theme.
AppTheme quenbyTheme(const QuenbyThemeSpec& row);

} // namespace ostrilan::ui
