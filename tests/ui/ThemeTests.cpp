// The theme catalogue, the contrast rules and the instrument palette: pure values.
#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "ui/theme/Hex.h"
#include "ui/theme/MissionColors.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeLibrary.h"

#include "ThemePrinters.h"

using namespace ostrilan;
using namespace ostrilan::ui;

// Pins the theme catalogue, the colour arithmetic and the palettes built on top of them, by
// comparing plain values without a widget or an event loop. ThemeLibrary gives an AppTheme, which
// holds a dark set of tokens and an optional light one; Hex blends and measures packed 0xRRGGBB
// numbers; ThemeColors, MissionPalette and MissionColors turn a theme into the colours for each
// appearance. The tests share no changing state and can run in any order. Expected colours are
// mainly literals, so an edit to a theme row, a blend fraction or the rounding shows up here as a
// changed number.
TEST(ThemeLibrary, CatalogueOrderAndIdentifiers) {
    const auto& all = ThemeLibrary::all();
    // 67 is 10 and 54 from the sibling families plus three own themes. The size is asserted rather
    // than expected because the lines below index into the list.
    ASSERT_EQ(all.size(), 67u);
    EXPECT_EQ(ThemeLibrary::vossel().size(), 10u);
    EXPECT_EQ(ThemeLibrary::quenby().size(), 54u);
    EXPECT_EQ(all[0].id, "ostrilan");
    EXPECT_EQ(all[1].id, "launch");
    EXPECT_EQ(all[2].id, "mission");
    EXPECT_EQ(all[3].id, "vossel-classic");
    EXPECT_EQ(all.back().id, "quenby-solar-punch");
    // A set drops duplicates, so equal sizes prove that no identifier occurs twice. A lookup by
    // identifier could not tell two such themes apart.
    std::set<std::string> ids;
    for (const auto& t : all)
        ids.insert(t.id);
    EXPECT_EQ(ids.size(), all.size());
    // The escape takes exactly four hex digits, so the 84 after it is plain text. The name holds a
    // typographic apostrophe, not the ASCII one.
    EXPECT_EQ(ThemeLibrary::vossel()[8].name, "Resort \u201984");
}

TEST(ThemeLibrary, DarkOnlySquareCornersAndFamilies) {
    // Both sets are compared whole, so a theme that gains or loses a light palette, or changes to
    // square corners, fails here until it is listed.
    std::set<std::string> darkOnly, square;
    for (const auto& t : ThemeLibrary::all()) {
        if (!t.light) darkOnly.insert(t.id);
        if (t.corners == CornerStyle::square) square.insert(t.id);
    }
    EXPECT_EQ(darkOnly,
              (std::set<std::string>{"launch", "mission", "vossel-night-drive", "vossel-cartridge"}));
    EXPECT_EQ(square, std::set<std::string>{"launch"});
    EXPECT_EQ(themeFamilyFromString("Quenby"), ThemeFamily::quenby);
    // The family lookup is case-sensitive and gives nothing for unknown text, unlike the theme
    // lookup, which falls back to a default.
    EXPECT_EQ(themeFamilyFromString("quenby"), std::nullopt);
    EXPECT_EQ(themeFamilyFromString(""), std::nullopt);
}

TEST(ThemeLibrary, UnknownEmptyOrMiscasedIdentifierGivesOstrilan) {
    // The last two differ from the real identifier only in case, so the lookup must not fold case:
    // they reach the same fallback as an unknown name.
    for (const char* id : {"", "no-such-theme", "Ostrilan", "OSTRILAN"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ThemeLibrary::theme(id), ThemeLibrary::all().front());
    }
    EXPECT_EQ(ThemeLibrary::theme("quenby-terminal").name, "Terminal");
}

TEST(ThemeLibrary, FamilyRulesHoldInEveryPalette) {
    for (const auto& t : ThemeLibrary::all()) {
        if (t.family == ThemeFamily::ostrilan) continue;
        SCOPED_TRACE(t.id);
        for (bool dark : {true, false}) {
            // A dark-only theme has an empty optional here, and dereferencing it below would be
            // undefined behaviour.
            if (!dark && !t.light) continue;
            const ThemeTokens& p = dark ? t.dark : *t.light;
            EXPECT_EQ(p.sidebar, p.window);
            EXPECT_EQ(p.secondary, p.accent);
            // The text colour on the accent is worked out from the accent, not chosen per row, so
            // an accent edited in a palette must bring its text colour along.
            EXPECT_EQ(p.onAccent, Hex::readableText(p.accent));
            EXPECT_EQ(p.warning, dark ? 0xF6B73Cu : 0xB97800u);
        }
        // The own themes were skipped at the top of the loop, so the other branch holds the quenby
        // rows. They must all have a light palette, which other tests here rely on when they
        // dereference it without a check.
        if (t.family == ThemeFamily::vossel) {
            EXPECT_EQ(t.dark.success, 0x3DD68Cu);
            EXPECT_EQ(t.dark.danger, 0xF26B6Bu);
            if (t.light) {
                EXPECT_EQ(t.light->danger, 0xD7383Au);
            }
        } else {
            EXPECT_TRUE(t.light.has_value());
            EXPECT_EQ(t.corners, CornerStyle::rounded);
        }
    }
}

TEST(ThemeLibrary, VosselClassicAsWritten) {
    const AppTheme t = ThemeLibrary::theme("vossel-classic");
    EXPECT_EQ(t.dark.card, 0x1C1C1Eu);
    // The same theme needs near-black text on its dark accent and white on its light one, since
    // each palette has an accent of its own.
    EXPECT_EQ(t.dark.onAccent, 0x0A0A0Au);
    ASSERT_TRUE(t.light);
    EXPECT_EQ(t.light->selected, 0xEAE4FCu);
    EXPECT_EQ(t.light->onAccent, 0xFFFFFFu);
    EXPECT_EQ(ThemeLibrary::theme("vossel-night-drive").dark.onAccent, 0x0A0A0Au);
}

// The sibling family's blend, on the two rows whose results are fixed.
TEST(ThemeLibrary, QuenbyBlendGivesTheTokens) {
    struct Case {
        const char* id;
        bool dark;
        uint32_t cardRaised, hover, selected, track, onAccent;
    };
    // In a dark palette cardRaised, hover and track grow lighter in that order (0x2F, 0x32, 0x35
    // for the first row); in a light one they grow darker (0xF5, 0xF0, 0xE9).
    for (const Case& c : {Case{"quenby-neon-citron", true, 0x2F2F2F, 0x323232, 0x4E5522, 0x353535, 0x0A0A0A},
                          Case{"quenby-neon-citron", false, 0xF5F5F5, 0xF0F0F0, 0xE9EADE, 0xE9E9E9, 0xFFFFFF},
                          Case{"quenby-terminal", true, 0x0F2115, 0x122719, 0x164224, 0x152E1E, 0x0A0A0A},
                          Case{"quenby-terminal", false, 0xE9EFE8, 0xE2E9E2, 0xD9EADE, 0xD8E1D8, 0xFFFFFF}}) {
        SCOPED_TRACE(std::string(c.id) + (c.dark ? " dark" : " light"));
        const AppTheme t = ThemeLibrary::theme(c.id);
        const ThemeTokens& p = c.dark ? t.dark : *t.light;
        EXPECT_EQ(p.cardRaised, c.cardRaised);
        EXPECT_EQ(p.hover, c.hover);
        EXPECT_EQ(p.selected, c.selected);
        EXPECT_EQ(p.track, c.track);
        EXPECT_EQ(p.onAccent, c.onAccent);
    }
    const AppTheme terminal = ThemeLibrary::theme("quenby-terminal");
    EXPECT_EQ(terminal.font, FontStyleKind::monospaced);
    EXPECT_EQ(terminal.dark.inkDull, 0x79A584u);  // muted
    EXPECT_EQ(terminal.dark.inkFaint, 0x61886Bu); // faint
    EXPECT_EQ(terminal.dark.success, 0x42E879u);  // good
    EXPECT_EQ(terminal.light->danger, 0xB43C32u); // bad
}

TEST(ThemeLibrary, QuenbyRowWithoutNoteSaysFromQuenby) {
    // A copy, so that clearing the note leaves the library's own row alone for the comparison
    // below.
    QuenbyThemeSpec row = ThemeLibrary::quenbySpecs().front();
    row.note = "";
    EXPECT_EQ(quenbyTheme(row).note, "From Quenby.");
    EXPECT_EQ(quenbyTheme(ThemeLibrary::quenbySpecs().front()).note, ThemeLibrary::quenby().front().note);
}

TEST(ThemeLibrary, HashFollowsEqualityAndTheLightPalette) {
    const AppTheme a = ThemeLibrary::theme("ostrilan");
    AppTheme b = a;
    EXPECT_EQ(hashValue(a), hashValue(b));
    // The two themes now differ in the light palette alone. Hashes of unequal values may collide
    // in general; this pair must not, which shows that the light palette enters the hash.
    b.light.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
}

TEST(Hex, ContrastBoundsAndSymmetry) {
    EXPECT_DOUBLE_EQ(Hex::contrast(0x777777, 0x777777), 1.0);
    // Contrast is the lighter luminance plus 0.05 over the darker plus 0.05, so white on black is
    // 1.05 / 0.05 = 21, the highest value there is.
    EXPECT_DOUBLE_EQ(Hex::contrast(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(Hex::contrast(0x2499FF, 0x0B0B0E), Hex::contrast(0x0B0B0E, 0x2499FF));
}

TEST(Hex, LinearisationThresholdAt0_03928) {
    // 10/255 ≈ 0.0392 is at or below the threshold: divided by 12.92. 11/255 takes the power.
    EXPECT_DOUBLE_EQ(Hex::luminance(0x0A0A0A), (10.0 / 255.0) / 12.92);
    // For a grey the three channel weights add up to one, so the luminance is the linearised
    // channel itself. 11/255 is about 0.0431, past the threshold.
    EXPECT_DOUBLE_EQ(Hex::luminance(0x0B0B0B), std::pow((11.0 / 255.0 + 0.055) / 1.055, 2.4));
}

TEST(Hex, BlendRoundsHalvesAwayFromZero) {
    EXPECT_EQ(Hex::blend(0x000000, 0x010101, 0.5), 0x010101u); // 0.5 rounds up
    EXPECT_EQ(Hex::blend(0x123456, 0xABCDEF, 0), 0x123456u);
    EXPECT_EQ(Hex::blend(0x123456, 0xABCDEF, 1), 0xABCDEFu);
    // Each channel is rounded by itself: 237 + 18 × 0.35 = 243.3 gives 0xF3, and 242 + 13 × 0.35 =
    // 246.55 gives 0xF7.
    EXPECT_EQ(Hex::blend(0xEDEDF2, 0xFFFFFF, 0.35), 0xF3F3F7u);
}

TEST(Hex, ReadableTextTieGivesWhite) {
    EXPECT_EQ(Hex::readableText(0xDFFF00), 0x0A0A0Au);
    // White reaches about 6.9:1 on this colour and 0x0A0A0A only about 2.9:1, so white is taken.
    EXPECT_EQ(Hex::readableText(0x526000), 0xFFFFFFu);
    EXPECT_EQ(Hex::readableText(0xFFFFFF), 0x0A0A0Au);
    EXPECT_EQ(Hex::readableText(0x000000), 0xFFFFFFu);
}

TEST(Hex, ReadableFillWorkedValues) {
    // Each step goes 2 % further from the original colour. Step 11 is the first to reach 4.5: at
    // 22 % toward black 0x99 becomes 153 × 0.78 = 119.34, which is 0x77.
    EXPECT_EQ(Hex::readableFill(0x2499FF, 0xFFFFFF, 4.5), 0x1C77C7u);
    EXPECT_GE(Hex::contrast(0x1C77C7, 0xFFFFFF), 4.5);
    EXPECT_LT(Hex::contrast(Hex::blend(0x2499FF, 0x000000, 0.2), 0xFFFFFF), 4.5); // step 10 falls short
    EXPECT_EQ(Hex::readableFill(0x1A7FE6, 0xFFFFFF, 4.5), 0x1875D4u);
    // Already readable: untouched, though a darker fill would read better still.
    EXPECT_EQ(Hex::readableFill(0x5AA9FF, 0x04060A, 4.5), 0x5AA9FFu);
    // Unreachable: the 40th step, 80 % toward white, returned without a test.
    EXPECT_EQ(Hex::readableFill(0x777777, 0x777777, 4.5), 0xE4E4E4u);
    EXPECT_LT(Hex::contrast(0xE4E4E4, 0x777777), 4.5);
    // Exactly at the target counts as reached.
    const double exact = Hex::contrast(0x1C77C7, 0xFFFFFF);
    EXPECT_EQ(Hex::readableFill(0x1C77C7, 0xFFFFFF, exact), 0x1C77C7u);
}

TEST(Hex, EnsureContrastStepsOrGivesTheTarget) {
    // The result lies about a twentieth of the way to the third argument: 150 - 121 × 0.05 =
    // 143.95 gives 0x90.
    EXPECT_EQ(Hex::ensureContrast(0x96969B, 0xFFFFFF, 0x1D1D1F, 3), 0x909095u);
    EXPECT_EQ(Hex::ensureContrast(0x6E6E73, 0xFFFFFF, 0x1D1D1F, 4.5), 0x6E6E73u);
    // Even 0xEEEEEE reaches only about 1.16:1 on white, so no step can pass and the target colour
    // itself comes back.
    EXPECT_EQ(Hex::ensureContrast(0xFFFFFF, 0xFFFFFF, 0xEEEEEE, 3), 0xEEEEEEu);
}

TEST(ThemeColors, DynamicTokensAndAccentFill) {
    const ThemeColors c(ThemeLibrary::theme("ostrilan"));
    // The same numbers as readableFill gives for 0x2499FF and 0x1A7FE6 against white in the Hex
    // tests.
    EXPECT_EQ(c.accentFill.dark(), 0x1C77C7u);
    EXPECT_EQ(c.accentFill.light(), 0x1875D4u);
    EXPECT_EQ(c.card.dark(), 0x18181Fu);
    EXPECT_EQ(c.card.light(), 0xFFFFFFu);
    EXPECT_EQ(c.card.resolve(Appearance::light), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(c.card.resolve(Appearance::dark), QColor(0x18, 0x18, 0x1F));
}

// Every colour a text is drawn in reads at 4.5:1 or better on every surface a text stands on, in
// every theme and both appearances; text on the accent fill too.
TEST(ThemeColors, EveryTextRoleReadsOnEverySurfaceInEveryTheme) {
    struct Role {
        const char* name;
        // A pointer to member, so one table of roles serves every theme: it is applied to a
        // ThemeColors only inside the loop.
        Color ThemeColors::*token;
    };
    // onAccent is absent because it stands on accentFill and not on these surfaces; that pair is
    // measured separately in the loop.
    const Role texts[] = {{"ink", &ThemeColors::ink},
                          {"inkDull", &ThemeColors::inkDull},
                          {"inkFaint", &ThemeColors::inkFaint},
                          {"accent", &ThemeColors::accent},
                          {"secondary", &ThemeColors::secondary},
                          {"success", &ThemeColors::success},
                          {"warning", &ThemeColors::warning},
                          {"danger", &ThemeColors::danger}};
    const Role surfaces[] = {{"window", &ThemeColors::window},         {"sidebar", &ThemeColors::sidebar},
                             {"panel", &ThemeColors::panel},           {"card", &ThemeColors::card},
                             {"cardRaised", &ThemeColors::cardRaised}, {"hover", &ThemeColors::hover},
                             {"selected", &ThemeColors::selected}};
    for (const AppTheme& theme : ThemeLibrary::all()) {
        const ThemeColors c(theme);
        for (const bool dark : {true, false}) {
            auto value = [&](const Color& colour) { return dark ? colour.dark() : colour.light(); };
            for (const Role& text : texts)
                for (const Role& surface : surfaces)
                    EXPECT_GE(Hex::contrast(value(c.*text.token), value(c.*surface.token)),
                              ThemeColors::textContrast)
                        << theme.id << (dark ? " dark: " : " light: ") << text.name << " on " << surface.name;
            // readableFill can stop short of its target, so the finished pair is measured here.
            EXPECT_GE(Hex::contrast(value(c.onAccent), value(c.accentFill)), 4.5) << theme.id;
        }
    }
    // A palette that already reads keeps its inks as written; one that falls short moves only as
    // far as it must (the own light palette's faint ink, 2.85:1 on its window as written).
    const ThemeColors own(ThemeLibrary::theme("ostrilan"));
    EXPECT_EQ(own.ink.light(), 0x16161Du);
    EXPECT_EQ(own.ink.dark(), 0xEDEEF2u);
    EXPECT_NE(own.inkFaint.light(), 0x8A8C9Du);
    // 21 is the highest contrast possible, so the first surface measured can only lower it or
    // leave it as it is.
    double least = 21;
    for (const Color* surface :
         {&own.window, &own.sidebar, &own.panel, &own.card, &own.cardRaised, &own.hover, &own.selected})
        least = std::min(least, Hex::contrast(own.inkFaint.light(), surface->light()));
    EXPECT_GE(least, 4.5);
    EXPECT_LT(least, 4.8); // one step less would fall short
}

TEST(Hex, ReadableOnMovesTowardTheFarEndOnlyAsFarAsItMust) {
    const uint32_t light[] = {0xFFFFFF, 0xEDEDF2};
    EXPECT_EQ(Hex::readableOn(0x16161D, light, 4.5), 0x16161Du);
    // 0x8A8C9D stands at about 2.85:1 on 0xEDEDF2 and has to move. Only the darker surface is
    // measured, as it is the harder one for dark text.
    const uint32_t nudged = Hex::readableOn(0x8A8C9D, light, 4.5);
    EXPECT_GE(Hex::contrast(nudged, 0xEDEDF2), 4.5);
    EXPECT_LT(Hex::luminance(nudged), Hex::luminance(0x8A8C9D)); // darker on light surfaces
    const uint32_t dark[] = {0x000000, 0x202020};
    EXPECT_GT(Hex::luminance(Hex::readableOn(0x404040, dark, 4.5)), Hex::luminance(0x404040));
    // With no surface there is nothing to fall short on, so the colour comes back unchanged.
    EXPECT_EQ(Hex::readableOn(0x808080, std::span<const uint32_t>{}, 4.5), 0x808080u);
    // A colour's contrasts with white and with black multiply to 21, so both reach 4.5 only in a
    // narrow band of luminance, about 0.175 to 0.183. 0x808080 lies above it at about 0.216.
    const uint32_t impossible[] = {0xFFFFFF, 0x000000};
    const uint32_t between = Hex::readableOn(0x808080, impossible, 4.5); // a grey that reads on both
    EXPECT_GE(std::min(Hex::contrast(between, 0xFFFFFF), Hex::contrast(between, 0x000000)), 4.5);
}

TEST(ThemeColors, DarkOnlyThemeIsTheSameInBothAppearances) {
    const ThemeColors c(ThemeLibrary::theme("launch"));
    for (const Color* token : {&c.window, &c.card, &c.ink, &c.accent, &c.accentFill, &c.onAccent, &c.danger})
        EXPECT_EQ(token->dark(), token->light());
    EXPECT_EQ(c.accentFill.dark(), 0x5AA9FFu);
}

TEST(ThemeColors, CategoryColoursAreFixed) {
    EXPECT_EQ(categoryColor(StorageCategory::apps), Color::rgb(0x2499FF));
    EXPECT_EQ(categoryColor(StorageCategory::unmeasured), Color::rgb(0x4A4C5E));
    // Going through allCases holds a category added later to the same rule.
    for (auto category : StorageCategories::allCases) {
        const Color c = categoryColor(category);
        EXPECT_FALSE(c.isDynamic());
        EXPECT_EQ(c.resolve(Appearance::dark), c.resolve(Appearance::light));
    }
}

TEST(MissionPalette, OwnFamily) {
    const AppTheme ostrilanTheme = ThemeLibrary::theme("ostrilan");
    EXPECT_EQ(MissionPalette::make(ostrilanTheme, true), MissionPalette::fixed());
    const MissionPalette light = MissionPalette::make(ostrilanTheme, false);
    // This is the blend of 0xEDEDF2 toward white by 0.35 that the Hex tests work out.
    EXPECT_EQ(light.top, 0xF3F3F7u);
    EXPECT_EQ(light.bottom, 0xDEE5F1u);
    EXPECT_EQ(light.grid, 0xC0C1CCu);
    EXPECT_EQ(light.tile, 0xFFFFFFu);
    EXPECT_EQ(light.dull, 0x555768u);
    // The faint ink as the theme writes it; ThemeColors moves this same ink further to make it
    // readable.
    EXPECT_EQ(light.faint, 0x8A8C9Du);
    EXPECT_EQ(light.blue, 0x1D6FE0u);
    for (const char* id : {"launch", "mission"}) {
        const MissionColors m(ThemeLibrary::theme(id));
        EXPECT_EQ(m.dark, MissionPalette::fixed());
        EXPECT_EQ(m.light, MissionPalette::fixed());
        EXPECT_FALSE(m.blue.isDynamic());
        // Mixing happens once per appearance, so two colours that are the same in both must give a
        // result that is too.
        EXPECT_FALSE(m.mix(&MissionPalette::green, &MissionPalette::red, 0.5).isDynamic());
    }
    EXPECT_TRUE(MissionColors(ostrilanTheme).tile.isDynamic());
}

TEST(MissionPalette, DerivedForTheSiblingFamilies) {
    const AppTheme classic = ThemeLibrary::theme("vossel-classic");
    const MissionPalette dark = MissionPalette::make(classic, true);
    EXPECT_EQ(dark.bottom, 0x2E2B37u);
    EXPECT_EQ(dark.tileBorder, 0x353537u);
    EXPECT_EQ(dark.grid, 0x333335u);
    EXPECT_EQ(dark.glow, 0x55438Cu);
    EXPECT_EQ(dark.chipSlab, 0x070708u);
    EXPECT_EQ(dark.chipBase, 0x111112u);
    EXPECT_EQ(dark.chipFace, 0x313133u);
    EXPECT_EQ(dark.chipDie, 0x141415u);
    EXPECT_EQ(dark.cyan, 0x39D0C4u);
    const MissionPalette light = MissionPalette::make(classic, false);
    // The same values as the ensureContrast examples: the faint ink is nudged to reach 3:1, while
    // the dull one already reads and stays.
    EXPECT_EQ(light.faint, 0x909095u);
    EXPECT_EQ(light.dull, 0x6E6E73u);
    EXPECT_EQ(light.red, 0xD92D3Fu);

    const AppTheme nightDrive = ThemeLibrary::theme("vossel-night-drive");
    // Asked for the light appearance, a theme without a light palette must use its dark one
    // instead of reading the empty optional.
    EXPECT_EQ(MissionPalette::make(nightDrive, false), MissionPalette::make(nightDrive, true));
    EXPECT_EQ(MissionPalette::make(nightDrive, true).tile, nightDrive.dark.card);
}

TEST(MissionColors, MixClampsItsFraction) {
    const MissionColors m(ThemeLibrary::theme("ostrilan"));
    using P = MissionPalette;
    // NaN has to count as 0. Comparisons with NaN are false, so a plain clamp would let it through
    // to the channel arithmetic.
    for (double t : {0.0, -0.5, std::nan("")}) {
        const Color c = m.mix(&P::green, &P::red, t);
        EXPECT_EQ(c.dark(), m.dark.green);
        EXPECT_EQ(c.light(), m.light.green);
    }
    for (double t : {1.0, 2.0}) {
        const Color c = m.mix(&P::green, &P::red, t);
        EXPECT_EQ(c.dark(), m.dark.red);
        EXPECT_EQ(c.light(), m.light.red);
    }
    EXPECT_EQ(m.mix(&P::green, &P::red, 0.5).dark(), Hex::blend(m.dark.green, m.dark.red, 0.5));
}
