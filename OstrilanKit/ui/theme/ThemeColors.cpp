/*
 * Turns a theme's palettes into colours resolved at paint time, and gives storage categories
 * constant colours. Each token takes one of two routes: copied as it is, or nudged until it reads
 * on the surfaces; the accent also yields a separate fill, adjusted against the text that sits on
 * it.
 */
#include "ui/theme/ThemeColors.h"

#include <array>

#include "ui/theme/Hex.h"

namespace ostrilan::ui {

ThemeColors::ThemeColors(const AppTheme& theme) {
    const ThemeTokens& d = theme.dark;
    // For a dark-only theme this is the dark palette again, so both sides of each colour come out
    // equal though still marked dynamic.
    const ThemeTokens& l = theme.lightOrDark();
    auto token = [&](uint32_t ThemeTokens::*field) { return Color::dynamic(d.*field, l.*field); };
    // A colour that texts are drawn in reads at 4.5:1 on every surface a text stands on, nudged
    // toward black or white where the palette falls short (faint captions in light palettes do).
    auto surfaces = [](const ThemeTokens& t) {
        // The mean luminance of these seven also decides whether texts move toward black or white,
        // so adding a surface can change every text colour, not just tighten the limit.
        return std::array{t.window, t.sidebar, t.panel, t.card, t.cardRaised, t.hover, t.selected};
    };
    const auto darkSurfaces = surfaces(d), lightSurfaces = surfaces(l);
    auto text = [&](uint32_t ThemeTokens::*field) {
        return Color::dynamic(Hex::readableOn(d.*field, darkSurfaces, textContrast),
                              Hex::readableOn(l.*field, lightSurfaces, textContrast));
    };
    window = token(&ThemeTokens::window);
    sidebar = token(&ThemeTokens::sidebar);
    panel = token(&ThemeTokens::panel);
    card = token(&ThemeTokens::card);
    cardRaised = token(&ThemeTokens::cardRaised);
    hover = token(&ThemeTokens::hover);
    selected = token(&ThemeTokens::selected);
    line = token(&ThemeTokens::line);
    lineStrong = token(&ThemeTokens::lineStrong);
    track = token(&ThemeTokens::track);
    ink = text(&ThemeTokens::ink);
    inkDull = text(&ThemeTokens::inkDull);
    inkFaint = text(&ThemeTokens::inkFaint);
    accent = text(&ThemeTokens::accent);
    onAccent = token(&ThemeTokens::onAccent);
    // Starts from the raw accent, not the nudged one, and moves the fill while onAccent stays put.
    // With white on 0xFF0000 the contrast is about 4.0; four 2 % steps toward black give 0xEB0000
    // at about 4.6.
    accentFill = Color::dynamic(Hex::readableFill(d.accent, d.onAccent, 4.5),
                                Hex::readableFill(l.accent, l.onAccent, 4.5));
    secondary = text(&ThemeTokens::secondary);
    success = text(&ThemeTokens::success);
    warning = text(&ThemeTokens::warning);
    danger = text(&ThemeTokens::danger);
}

Color categoryColor(StorageCategory category) {
    // With no default case, a compiler that warns about switches can point out a category added
    // without a colour.
    switch (category) {
    case StorageCategory::apps:
        return Color::rgb(0x2499FF);
    case StorageCategory::userFiles:
        return Color::rgb(0x36C9B0);
    case StorageCategory::appData:
        return Color::rgb(0x8B87F7);
    case StorageCategory::developer:
        return Color::rgb(0xB07CFF);
    case StorageCategory::aiModels:
        return Color::rgb(0xF472B6);
    case StorageCategory::virtualMachines:
        return Color::rgb(0x5B7CFA);
    case StorageCategory::caches:
        return Color::rgb(0xF6B73C);
    case StorageCategory::temporary:
        return Color::rgb(0xF28A48);
    case StorageCategory::logs:
        return Color::rgb(0xC8A97E);
    case StorageCategory::backups:
        return Color::rgb(0x56C2F0);
    case StorageCategory::trash:
        return Color::rgb(0xF26B6B);
    case StorageCategory::macOS:
        return Color::rgb(0x5F6378);
    case StorageCategory::systemManaged:
        return Color::rgb(0x7C8198);
    case StorageCategory::other:
        return Color::rgb(0x9EA0B3);
    case StorageCategory::unmeasured:
        return Color::rgb(0x4A4C5E);
    }
    // Reached only by a value outside the cases above, which gets the same colour as `other`.
    return Color::rgb(0x9EA0B3);
}

} // namespace ostrilan::ui
