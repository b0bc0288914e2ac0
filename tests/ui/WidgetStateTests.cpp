// Off-screen renders of the shared widgets in their states and both appearances, probing the fills,
// strokes, sizes and opacities they are fixed to draw. Every render is left in the renders folder.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractAnimation>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FileIcon.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"

using namespace ostrilan;
using namespace ostrilan::ui;

namespace {

using uitest::appearances;

using uitest::named;

// Resolves the token in the theme applied at that moment, so call it inside a ThemeScope. The
// alpha is dropped because the colour serves as the bottom layer, whose alpha uitest::over
// ignores.
QColor opaque(const Color& token) {
    QColor c = ThemeRuntime::resolve(token);
    c.setAlpha(255);
    return c;
}

// The colour a tint draws in at `opacity` over the opaque `under`.
QColor on(Tint tint, double opacity, QColor under) {
    // The opacity ends up in the alpha of the resolved colour, which the two-argument over then
    // uses to blend.
    return uitest::over(tint.resolve(opacity), under);
}

// The largest difference in a single channel, alpha left out: (10, 20, 30) and (12, 17, 30) are 3
// apart.
int distance(QColor a, QColor b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

// Draws three kinds of label and searches regions for the two inks. Glyph positions depend on the
// font, so a colour is looked for within an area instead of at one point.
TEST(LabelRender, FaintInkForLabelsAndKeysFullInkForValues) {
    for (Appearance a : appearances) {
        // The scope comes first in each round: the colours below and the widgets' own painting
        // both depend on the applied theme.
        uitest::ThemeScope scope("ostrilan", a);
        const auto& c = ThemeRuntime::colors();
        const QColor bg = opaque(c.card);
        const QColor faint = on(&ThemeColors::inkFaint, 1, bg);
        const QColor ink = on(&ThemeColors::ink, 1, bg);

        SectionLabel section("Storage", "trash.fill");
        const QSize s = section.sizeHint();
        const QImage sectionImage = uitest::render(section, s, "section-label-" + named(a), bg);
        // The symbol is sought in the first 9.5 points and the text from 14.5 on, so neither can
        // pass for the other. Both limits fall on whole device pixels, 19 and 29, so the areas are
        // not widened into the gap.
        EXPECT_TRUE(uitest::contains(sectionImage, faint, 3, QRectF(0, 0, 9.5, s.height()))) << named(a);
        EXPECT_TRUE(uitest::contains(sectionImage, faint, 3, QRectF(14.5, 0, s.width() - 14.5, s.height())));
        // With no area given the whole image is searched, so not one pixel of full ink is allowed.
        EXPECT_FALSE(uitest::contains(sectionImage, ink, 3));

        CapsLabel caps("Free space");
        const QImage capsImage = uitest::render(caps, caps.sizeHint(), "caps-label-" + named(a), bg);
        EXPECT_TRUE(uitest::contains(capsImage, faint, 3));
        EXPECT_FALSE(uitest::contains(capsImage, ink, 3));

        KeyValueRow row("Size", "1.2 GB");
        const QImage rowImage =
            uitest::render(row, QSize(240, row.sizeHint().height()), "key-value-row-" + named(a), bg);
        const double h = row.sizeHint().height();
        // The row is 240 wide and judged by thirds: the key in the left 80 points, the value in
        // the right 80, with the middle left unchecked. Each side is also searched for the other's
        // ink, which catches swapped colours.
        EXPECT_TRUE(uitest::contains(rowImage, faint, 3, QRectF(0, 0, 80, h)));
        EXPECT_FALSE(uitest::contains(rowImage, ink, 3, QRectF(0, 0, 80, h)));
        EXPECT_TRUE(uitest::contains(rowImage, ink, 3, QRectF(160, 0, 80, h)));
        EXPECT_FALSE(uitest::contains(rowImage, faint, 3, QRectF(160, 0, 80, h)));
    }
    EXPECT_EQ(capitals("Free space"), "FREE SPACE");
}

// Recomputes the tile's colours layer by layer (window, shadow, gradient) and compares them at
// points that the symbol does not cover.
TEST(IconTileRender, GradientBodyWhiteSymbolAndShadowBelow) {
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        const QColor bg = opaque(ThemeRuntime::colors().window);
        const double size = 56;
        IconTile tile("trash.fill", &ThemeColors::accent, size);
        const QImage image = uitest::render(tile, tile.sizeHint(), "icon-tile-" + named(a), bg);
        // Probes are placed relative to the tile's own rectangle, because points just above and
        // below it are read too, for the shadow.
        const QRectF t = tile.tileRect();
        const Tint tint = &ThemeColors::accent;
        // Over the shadow (the tint at 0.25, nearly unblurred this far inside), the diagonal gradient
        // from 0.95 at the top-left corner to 0.62 at the bottom-right one.
        const QColor underBody = on(tint, 0.25, bg);
        auto body = [&](double fx, double fy) {
            // Position along the diagonal, 0 at the top left and 1 at the bottom right. For (0.15,
            // 0.5) it is 0.325, giving an opacity of 0.95 - 0.33 * 0.325 = 0.843; for (0.5, 0.85)
            // it is 0.675, giving 0.727.
            const double along = (fx + fy) / 2;
            return on(tint, 0.95 + (0.62 - 0.95) * along, underBody);
        };
        // Both points avoid the symbol, which spans 0.27 to 0.73 of the tile about its centre. The
        // tolerance of 8 makes up for treating the blurred shadow as a flat 0.25.
        EXPECT_TRUE(uitest::near(uitest::probe(image, t.left() + 0.15 * size, t.top() + 0.5 * size),
                                 body(0.15, 0.5), 8))
            << named(a);
        EXPECT_TRUE(uitest::near(uitest::probe(image, t.left() + 0.5 * size, t.top() + 0.85 * size),
                                 body(0.5, 0.85), 8));
        const double symbol = IconTile::geometry(size).symbolSize;
        EXPECT_DOUBLE_EQ(symbol, 0.46 * size);
        EXPECT_TRUE(uitest::contains(
            image, Qt::white, 3,
            QRectF(t.center().x() - symbol / 2, t.center().y() - symbol / 2, symbol, symbol)));
        // A strip 10 points wide at the left edge must hold no pure white: the symbol starts at
        // about 0.27 * 56 = 15.1 points, so white here would mean that it is too large or
        // misplaced.
        EXPECT_FALSE(uitest::contains(image, Qt::white, 3, QRectF(t.left(), t.top() + 2, 10, size - 4)));
        // The shadow falls downwards: more of it under the tile than above.
        const double x = t.center().x();
        // The margin of 4 channel steps keeps a rounding difference from passing as a shadow.
        EXPECT_GT(distance(uitest::probe(image, x, t.bottom() + 2), bg),
                  distance(uitest::probe(image, x, t.top() - 2), bg) + 4);
        // The white rim is lighter than the body just inside it.
        EXPECT_GT(uitest::probe(image, x, t.top() + 0.25).lightness(),
                  uitest::probe(image, x, t.top() + 1.25).lightness());
    }
}

// Checks that a badge draws fill, stroke, symbol and text from the one tint its look names, for
// three safety levels.
TEST(PillRender, SafetyBadgesFillStrokeAndInkOfTheirTint) {
    for (Appearance a : appearances) {
        for (SafetyLevel level : {SafetyLevel::safe, SafetyLevel::review, SafetyLevel::keep}) {
            uitest::ThemeScope scope("ostrilan", a);
            const QColor bg = opaque(ThemeRuntime::colors().card);
            const SafetyBadgeLook look = safetyBadgeLook(level);
            SafetyBadge badge(level);
            const QSize s = badge.sizeHint();
            const std::string name = "safety-badge-" + look.text.toLower().toStdString() + "-" + named(a);
            const QImage image = uitest::render(badge, s, name, bg);
            const Tint tint = look.tint;
            const QColor fill = on(tint, 0.14, bg);
            // The stroke is blended over the fill, not over the card. With a tint channel of 200
            // on a background of 0, the fill is 28 and the stroke 0.22 * 200 + 0.78 * 28 = 66.
            const QColor stroke = on(tint, 0.22, fill);
            // At 3.5 points in, half way down, the probe is past the stroke and still left of the
            // symbol.
            EXPECT_TRUE(uitest::near(uitest::probe(image, 3.5, s.height() / 2.0), fill, 3)) << name;
            // A quarter point from an edge hits the outermost row of device pixels: at a height of
            // 18, 0.25 reads row 0 and 17.75 reads row 35, the last one.
            EXPECT_TRUE(uitest::near(uitest::probe(image, s.width() / 2.0, 0.25), stroke, 3)) << name;
            EXPECT_TRUE(uitest::near(uitest::probe(image, s.width() / 2.0, s.height() - 0.25), stroke, 3));
            // The symbol and text areas are derived from the pill's own constants, so they move
            // along when its spacing changes.
            const double textLeft = Pill::paddingH + Pill::symbolSize + Pill::spacing;
            // An 8.5-point glyph of thin parts ("eye.fill") has hardly a fully covered pixel.
            EXPECT_TRUE(uitest::contains(image, on(tint, 1, fill), 24,
                                         QRectF(Pill::paddingH, 0, Pill::symbolSize, s.height())))
                << name << ": symbol";
            EXPECT_TRUE(uitest::contains(image, on(tint, 1, fill), 4,
                                         QRectF(textLeft, 0, s.width() - textLeft, s.height())))
                << name << ": text";
            // The badge shows its text in capitals, while the look keeps it as written; the
            // tooltip is the help text unchanged.
            EXPECT_EQ(badge.shownText(), look.text.toUpper());
            EXPECT_EQ(badge.toolTip(), look.help);
        }
    }
}

// Draws a bar 200 points wide, so the expected end of the fill can be read straight from the
// fraction.
TEST(SizeBarRender, FillOfTheFractionAtLeastThreeWide) {
    struct Case {
        double fraction, fillEnd;
    };
    for (Appearance a : appearances) {
        // 0.25 of 200 is 50; 0 and -1 both end at the least width of 3, and 1.4 is held to the
        // full 200.
        for (const Case& k : {Case{0.25, 50}, Case{0, 3}, Case{-1, 3}, Case{1.4, 200}}) {
            uitest::ThemeScope scope("ostrilan", a);
            const QColor bg = opaque(ThemeRuntime::colors().card);
            SizeBar bar(k.fraction, &ThemeColors::accent);
            EXPECT_EQ(bar.sizeHint().height(), 4);
            // The fraction goes into the file name as a whole percentage, so the cases do not
            // overwrite each other's image.
            const QImage image = uitest::render(
                bar, QSize(200, 4), "size-bar-" + std::to_string(int(k.fraction * 100)) + "-" + named(a), bg);
            // Probes the middle of the fill, away from its ends: 25 for a fill of 50, 1.5 for one
            // of 3.
            EXPECT_TRUE(
                uitest::near(uitest::probe(image, k.fillEnd / 2, 2), on(&ThemeColors::accent, 1, bg), 4))
                << k.fraction;
            // A full bar leaves no track to look at. Otherwise the probe is half way along the
            // rest, at 125 for a fill that ends at 50.
            if (k.fillEnd < 200) {
                EXPECT_TRUE(uitest::near(uitest::probe(image, (k.fillEnd + 200) / 2, 2),
                                         on(&ThemeColors::track, 1, bg), 3))
                    << k.fraction;
            }
        }
    }
}

// Takes the expected positions from SegmentedBar::layout and probes the image there, so the
// painting is held to the layout and the layout to worked numbers.
TEST(SegmentedBarRender, SegmentsGapsHatchingAndTrack) {
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        const QColor bg = opaque(ThemeRuntime::colors().card);
        // The values add up to 100 against a total of 200, so half of the bar stays track. The
        // second segment is worth 0 and should take neither a place nor a gap.
        const std::vector<BarSegment> segments = {{"a", &ThemeColors::accent, 50, false, "Apps"},
                                                  {"z", &ThemeColors::danger, 0, false, "Empty"},
                                                  {"b", &ThemeColors::warning, 30, false, "Caches"},
                                                  {"c", &ThemeColors::success, 20, true, "Purgeable"}};
        SegmentedBar bar(segments, 200, 10);
        const QImage image = uitest::render(bar, QSize(200, 10), "segmented-bar-" + named(a), bg);
        const auto placed = SegmentedBar::layout(segments, 200, 200);
        // Stops the test here on a wrong count, since the lines below index the three entries.
        ASSERT_EQ(placed.size(), 3u);
        // `index` refers to the list passed in, where the dropped segment still counts: the second
        // one placed is the third one given.
        EXPECT_EQ(placed[1].index, 2u);
        // Three gaps of 1.5 would be two: 197 points shared out by value.
        EXPECT_DOUBLE_EQ(placed[0].width, 197 * 50 / 200.0);
        EXPECT_DOUBLE_EQ(placed[1].x, placed[0].width + 1.5);
        const QColor track = on(&ThemeColors::track, 1, bg);
        EXPECT_TRUE(
            uitest::near(uitest::probe(image, placed[0].width / 2, 5), on(&ThemeColors::accent, 1, bg)));
        // The first segment is 49.25 wide, so the gap runs to 50.75; the probe at 49.75 falls
        // inside it.
        EXPECT_TRUE(uitest::near(uitest::probe(image, placed[0].width + 0.5, 5), track, 3)) << "the gap";
        EXPECT_TRUE(uitest::near(uitest::probe(image, placed[1].x + placed[1].width / 2, 5),
                                 on(&ThemeColors::warning, 1, bg)));
        // Drawn in by a point on either side, so that pixels shared with the gap or the track stay
        // out of the search.
        const QRectF hatched(placed[2].x + 1, 0, placed[2].width - 2, 10);
        const QColor success = on(&ThemeColors::success, 1, bg);
        // Both the plain tint and the tint with white at 0.22 over it have to turn up. Searching
        // for them leaves open where the stripes run.
        EXPECT_TRUE(uitest::contains(image, success, 3, hatched));
        EXPECT_TRUE(uitest::contains(image, uitest::over(QColor(255, 255, 255), 0.22, success), 4, hatched));
        EXPECT_TRUE(uitest::near(uitest::probe(image, 150, 5), track, 3)) << "beyond the segments";
        // rfind with position 0 only matches at the start, so the help text has to begin with the
        // label and a space.
        EXPECT_EQ(SegmentedBar::helpText(segments[0]).rfind("Apps ", 0), 0u);
    }
}

// Fixes the mapping from values to points first, then probes the image on the line, above it and
// in the area below.
TEST(SparklineRender, LineThroughThePointsOverAFadingArea) {
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        const QColor bg = opaque(ThemeRuntime::colors().card);
        Sparkline line({0, 5, 10, 5}, 10.0, &ThemeColors::accent);
        const QImage image = uitest::render(line, QSize(120, 28), "sparkline-" + named(a), bg);
        // Four values across 120 points lie 40 apart, and height is measured from the top: 5 of 10
        // over 28 gives y = 14. The points are (0, 28), (40, 14), (80, 0) and (120, 14).
        const auto pts = Sparkline::points({0, 5, 10, 5}, 10.0, 120, 28);
        ASSERT_EQ(pts.size(), 4u);
        EXPECT_EQ(pts[1], QPointF(40, 14));
        EXPECT_EQ(pts[3], QPointF(120, 14));
        const QColor ink = on(&ThemeColors::accent, 1, bg);
        EXPECT_TRUE(uitest::near(uitest::probe(image, 40, 14), ink, 4)) << "a vertex";
        // Half way between (40, 14) and (80, 0). The tolerance is wider than at the vertex, as the
        // slanted line is antialiased.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 60, 7), ink, 6)) << "between two points";
        EXPECT_TRUE(uitest::near(uitest::probe(image, 40, 5), bg, 2)) << "above the line";
        // The area fades from 0.35 at the top to 0.02 at the bottom; pixel centres lie a quarter in.
        const double y = 24.25;
        // The probe at y = 24 reads a pixel whose centre is at 24.25, where the opacity is 0.35 -
        // 0.33 * 24.25 / 28 = 0.064.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 40, 24),
                                 on(&ThemeColors::accent, 0.35 - 0.33 * y / 28, bg), 4));
    }
}

// Runs four kinds through four states in each appearance, checking the look's opacity first and
// then that the image shows its fill and text at that opacity.
TEST(ButtonRender, EveryKindInItsStates) {
    struct State {
        const char* name;
        bool enabled, hovered, pressed;
    };
    const State states[] = {{"normal", true, false, false},
                            {"hover", true, true, false},
                            {"pressed", true, false, true},
                            {"disabled", false, false, false}};
    const std::pair<HButton::Kind, const char*> kinds[] = {{HButton::Kind::primary, "primary"},
                                                           {HButton::Kind::secondary, "secondary"},
                                                           {HButton::Kind::ghost, "ghost"},
                                                           {HButton::Kind::danger, "danger"}};
    for (Appearance a : appearances) {
        for (const auto& [kind, kindName] : kinds) {
            for (const State& st : states) {
                uitest::ThemeScope scope("ostrilan", a);
                const QColor bg = opaque(ThemeRuntime::colors().card);
                HButton button("Review", kind, false);
                // The states are set directly, without mouse events, so the result does not hang
                // on a pointer position or timing.
                button.setEnabled(st.enabled);
                button.setHovered(st.hovered);
                button.setDown(st.pressed);
                const std::string name = std::string("button-") + kindName + "-" + st.name + "-" + named(a);
                const QSize s = button.sizeHint();
                const QImage image = uitest::render(button, s, name, bg);
                const HButton::Look l = HButton::look(kind, false, st.enabled, st.hovered, st.pressed);
                // Disabled is decided before pressed, so a button that is both would be expected
                // at 0.45, not at 0.8.
                const double opacity = !st.enabled ? 0.45 : st.pressed ? 0.8 : 1.0;
                EXPECT_DOUBLE_EQ(l.opacity, opacity) << name;
                const QColor fillColour = ThemeRuntime::resolve(l.fill);
                // The state's opacity multiplies the alpha the fill already has: an opaque fill
                // pressed is blended at 0.8, while a clear one stays at alpha 0 and leaves the
                // card colour.
                const QColor fill = uitest::over(fillColour, fillColour.alphaF() * opacity, bg);
                // Four points from the left edge is inside the horizontal padding, so the label
                // cannot touch the probe.
                EXPECT_TRUE(uitest::near(uitest::probe(image, 4, s.height() / 2.0), fill, 3)) << name;
                const QColor text = ThemeRuntime::resolve(l.text);
                // The label is blended over the composed fill with the same opacity, and searched
                // for only between the paddings.
                EXPECT_TRUE(uitest::contains(image, uitest::over(text, text.alphaF() * opacity, fill), 4,
                                             QRectF(l.paddingH, 0, s.width() - 2 * l.paddingH, s.height())))
                    << name << ": label";
            }
        }
    }
    // Opened after the loops because each inner scope resets the theme when it ends, which would
    // undo one opened earlier.
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const auto& c = ThemeRuntime::colors();
    // Two looks pinned without rendering: a hovered primary is the accent fill at 0.88, and a
    // ghost at rest has no fill at all.
    EXPECT_EQ(HButton::look(HButton::Kind::primary, false, true, true, false).fill,
              c.accentFill.opacity(0.88));
    EXPECT_EQ(HButton::look(HButton::Kind::ghost, false, true, false, false).fill, Color::clear());
}

// Covers the three flags singly or combined; the last case sets them together, to show that the
// pressed opacity applies to the hover fill and the symbol alike.
TEST(IconButtonRender, ActiveHoverAndPressed) {
    struct Case {
        const char* name;
        bool active, hovered, pressed;
    };
    for (Appearance a : appearances) {
        for (const Case& k :
             {Case{"normal", false, false, false}, Case{"active", true, false, false},
              Case{"hover", false, true, false}, Case{"active-hover-pressed", true, true, true}}) {
            uitest::ThemeScope scope("ostrilan", a);
            const auto& c = ThemeRuntime::colors();
            const QColor bg = opaque(c.card);
            IconButton button("trash.fill", "Move to Trash", k.active, nullptr);
            button.setHovered(k.hovered);
            button.setDown(k.pressed);
            const std::string name = std::string("icon-button-") + k.name + "-" + named(a);
            EXPECT_EQ(button.sizeHint(), QSize(28, 28));
            const QImage image = uitest::render(button, QSize(28, 28), name, bg);
            const double opacity = k.pressed ? 0.7 : 1.0;
            const QColor hover = ThemeRuntime::resolve(c.hover);
            // Only hovering puts a fill under the symbol, and pressing dims it: its alpha is
            // multiplied by 0.7 in the combined case. Without hover the card shows through.
            const QColor under = k.hovered ? uitest::over(hover, hover.alphaF() * opacity, bg) : bg;
            // Three points in at half height is beside the symbol, so only the fill or the card is
            // read.
            EXPECT_TRUE(uitest::near(uitest::probe(image, 3, 14), under, 3)) << name;
            // The active flag alone picks the ink; hover and press leave the choice as it is.
            const QColor symbol = ThemeRuntime::resolve(k.active ? c.accent : c.inkDull);
            // A 13-point square in the middle of the 28-point button: 7.5 + 13 + 7.5 = 28.
            EXPECT_TRUE(uitest::contains(image, uitest::over(symbol, symbol.alphaF() * opacity, under), 4,
                                         QRectF(7.5, 7.5, 13, 13)))
                << name;
            EXPECT_EQ(button.toolTip(), "Move to Trash");
        }
    }
}

// Mostly checks the geometry of the laid-out children, with two searches of the image to show that
// tile and title were painted.
TEST(EmptyStateRender, CentredTileTitleAndNarrowMessage) {
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        const auto& c = ThemeRuntime::colors();
        const QColor bg = opaque(c.window);
        EmptyState empty("trash", "Nothing cleaned yet",
                         "Items you move to the Trash from Ostrilan show up here, with a way to put each one "
                         "back where it was.",
                         new HButton("Scan", HButton::Kind::primary, false));
        // render also resizes the widget and settles its layouts, so the positions below mean
        // something only after this call.
        const QImage image = uitest::render(empty, QSize(640, 420), "empty-state-" + named(a), bg);
        IconTile* tile = empty.tile();
        // tileRect is in the tile widget's own coordinates; adding its position brings it into
        // those of the whole state and of the image.
        const QRectF t = tile->tileRect().translated(tile->pos());
        // The centre of 640 is 320. One point of tolerance covers positions being rounded to whole
        // points.
        EXPECT_NEAR(t.center().x(), 320, 1);
        EXPECT_EQ(t.width(), 56);
        // The 14 points are measured from the drawn tile, not from the bottom of its widget.
        EXPECT_NEAR(empty.titleLabel()->y(), t.bottom() + 14, 1);
        // As wide as it may be, centred, and tall enough for every line.
        const QRect message = empty.messageLabel()->geometry();
        EXPECT_EQ(message.width(), EmptyState::messageWidth);
        EXPECT_NEAR(message.center().x(), 320, 1);
        EXPECT_GE(message.height(), empty.messageLabel()->heightForWidth(message.width()));
        // Two line heights can only be reached if the message really broke into lines, which keeps
        // the check above from passing on a single one.
        EXPECT_GE(message.height(), 2 * empty.messageLabel()->fontMetrics().lineSpacing()) << "it wraps";
        // The inks are compared in the palette, which is exact where antialiased glyphs would need
        // a tolerance.
        EXPECT_EQ(empty.titleLabel()->palette().color(QPalette::WindowText), ThemeRuntime::resolve(c.ink));
        EXPECT_EQ(empty.messageLabel()->palette().color(QPalette::WindowText),
                  ThemeRuntime::resolve(c.inkDull));
        EXPECT_TRUE(uitest::contains(image, Qt::white, 3, t));
        const QRect title = empty.titleLabel()->geometry();
        EXPECT_TRUE(uitest::contains(image, on(&ThemeColors::ink, 1, bg), 3, QRectF(title)));
    }
}

// Runs under two themes, because the corner radius belongs to the theme and not to the banner.
TEST(BannerRender, TintedFillStrokeAndCornerOfTheTheme) {
    struct Case {
        const char* theme;
        double radius;
    };
    for (Appearance a : appearances) {
        for (const Case& k : {Case{"ostrilan", 10}, Case{"launch", 3}}) {
            uitest::ThemeScope scope(k.theme, a);
            const QColor bg = opaque(ThemeRuntime::colors().window);
            const Tint tint = &ThemeColors::warning;
            Banner banner("exclamationmark.triangle.fill", tint, "Access needed",
                          "Ostrilan can't read some folders of this computer.",
                          new HButton("Open Settings", HButton::Kind::secondary, true));
            // radius() takes no argument and follows the applied theme, so it has to be read while
            // the scope is alive.
            EXPECT_DOUBLE_EQ(Banner::radius(), k.radius);
            // The text may wrap at a width of 420, so the height is asked for that width where the
            // layout supports it; the plain size hint is the fallback.
            const int h =
                banner.hasHeightForWidth() ? banner.heightForWidth(420) : banner.sizeHint().height();
            const std::string name = std::string("banner-") + k.theme + "-" + named(a);
            const QImage image = uitest::render(banner, QSize(420, h), name, bg);
            const QColor fill = on(tint, 0.09, bg);
            // Six points in is between the stroke and the symbol, which is searched for from 12
            // points on.
            EXPECT_TRUE(uitest::near(uitest::probe(image, 6, h / 2.0), fill, 3)) << name;
            // The middle of the top edge and, next, of the left edge, both far from the corners,
            // where the stroke bends away.
            EXPECT_TRUE(uitest::near(uitest::probe(image, 210, 0.25), on(tint, 0.25, fill), 3)) << name;
            EXPECT_TRUE(uitest::near(uitest::probe(image, 0.25, h / 2.0), on(tint, 0.25, fill), 3)) << name;
            // A point and a quarter in from the corner: inside the square corner, outside the round one.
            const QColor corner = uitest::probe(image, 1, 1);
            if (k.radius == 3)
                EXPECT_GT(distance(corner, bg), 10) << name;
            else
                EXPECT_LE(distance(corner, bg), 3) << name;
            EXPECT_TRUE(uitest::contains(image, on(tint, 1, fill), 4, QRectF(12, 0, 16, h)))
                << name << ": symbol";
            EXPECT_TRUE(uitest::contains(image, on(&ThemeColors::ink, 1, fill), 3)) << name << ": title";
        }
    }
}

// Stops the animation at a chosen time instead of waiting for it, so the frame drawn does not
// depend on the machine's speed.
TEST(ProgressLineRender, TransitionAtAFixedTime) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const QColor bg = opaque(ThemeRuntime::colors().card);
    ProgressLine line(0.2, &ThemeColors::accent);
    line.resize(200, 6);
    // The line has to be visible before the change, since a hidden one takes the new fraction
    // without a transition.
    line.show();
    line.setFraction(0.8);
    QVariantAnimation* transition = line.transition();
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 250);
    // Paused first, so that the running clock cannot move the time set next, nor the frame while
    // it is being rendered.
    transition->pause();
    transition->setCurrentTime(125);
    // Half the time: an ease-out curve is past half the way.
    const double shown = line.shownFraction();
    // The bound is 0.2 + 0.6 * 0.55 = 0.53. A linear transition would stand at 0.5 and fail.
    EXPECT_GT(shown, 0.2 + 0.6 * 0.55);
    EXPECT_LT(shown, 0.8);
    const QImage image = uitest::render(line, QSize(200, 6), "progress-line-transition", bg);
    // The image is checked against the fraction actually shown: fill 5 points before its end,
    // track 3 points after it.
    const double end = ProgressLine::fillWidth(shown, 200);
    EXPECT_TRUE(uitest::near(uitest::probe(image, end - 5, 3), on(&ThemeColors::accent, 1, bg), 3));
    EXPECT_TRUE(uitest::near(uitest::probe(image, end + 3, 3), on(&ThemeColors::track, 1, bg), 3));
    // At the full duration the value must land on the target itself, without a remainder from the
    // easing curve.
    transition->setCurrentTime(250);
    EXPECT_DOUBLE_EQ(line.shownFraction(), 0.8);
    line.hide();
    // Hidden, a change shows at once.
    line.setFraction(0.1);
    EXPECT_DOUBLE_EQ(line.shownFraction(), 0.1);
    // The fill does not get narrower than 6 points, which is also the height of the line here; a
    // fraction that is not a number gives that least width too.
    EXPECT_DOUBLE_EQ(ProgressLine::fillWidth(0, 200), 6);
    EXPECT_DOUBLE_EQ(ProgressLine::fillWidth(std::nan(""), 200), 6);
}

// Sets the phase by hand and checks points on and off the stripe. The expected points fit a stripe
// that begins at the phase and is 0.3 of the width long: at 0.35 it reaches 0.65, so 0.6 is on it
// and 0.8 is not.
TEST(ProgressLineRender, StripeAtASetPhase) {
    struct Case {
        double phase;
        std::vector<double> onStripe, offStripe; // in fractions of the width
    };
    const Case cases[] = {
        {-0.3, {}, {0.01, 0.5, 0.99}}, {0.35, {0.4, 0.5, 0.6}, {0.2, 0.8}}, {0.85, {0.95}, {0.5, 0.8}}};
    for (Appearance a : appearances) {
        for (const Case& k : cases) {
            uitest::ThemeScope scope("ostrilan", a);
            const QColor bg = opaque(ThemeRuntime::colors().card);
            // Without a fraction the line shows the moving stripe. It starts at -0.3, wholly left
            // of the bar, so the first case finds only track.
            ProgressLine line(std::nullopt, &ThemeColors::accent);
            EXPECT_DOUBLE_EQ(line.stripePhase(), -0.3);
            line.setStripePhase(k.phase);
            // Rounded rather than cut off, because a product such as 0.29 * 100 comes out just
            // below the whole number.
            const std::string name =
                "progress-stripe-" + std::to_string(int(std::lround(k.phase * 100))) + "-" + named(a);
            const QImage image = uitest::render(line, QSize(200, 6), name, bg);
            for (double x : k.onStripe)
                EXPECT_TRUE(
                    uitest::near(uitest::probe(image, 200 * x, 3), on(&ThemeColors::accent, 1, bg), 3))
                    << name << " at " << x;
            for (double x : k.offStripe)
                EXPECT_TRUE(uitest::near(uitest::probe(image, 200 * x, 3), on(&ThemeColors::track, 1, bg), 3))
                    << name << " at " << x;
        }
    }
    // Out to the right in the first half of a cycle, back in the second.
    EXPECT_DOUBLE_EQ(ProgressLine::phaseAt(0), -0.3);
    EXPECT_NEAR(ProgressLine::phaseAt(0.5), 1.0, 1e-9);
    EXPECT_NEAR(ProgressLine::phaseAt(1), -0.3, 1e-9);
    // A quarter of the cycle is half of the way out: the middle of -0.3 and 1.0 is 0.35.
    EXPECT_NEAR(ProgressLine::phaseAt(0.25), 0.35, 1e-9);
    EXPECT_GT(ProgressLine::phaseAt(0.75), -0.3);
}

// Counts the cache's lookups around a few requests, then compares the images. The counter runs on
// across tests, so only differences from `before` are used.
TEST(FileIconRender, BundledIconsOffScreenOnceLookedUpPerPath) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const QColor bg = opaque(ThemeRuntime::colors().card);
    IconCache& cache = IconCache::shared();
    // The cache lives for the process: paths of their own on each run of the test.
    const std::string photo = "/srv/photos/" + std::to_string(cache.lookups()) + "/beach.png";
    const size_t before = cache.lookups();
    FileIcon first(photo, 32);
    FileIcon second(photo, 32);
    const QImage a = uitest::render(first, first.sizeHint(), "file-icon-image", bg);
    const QImage b = uitest::render(second, second.sizeHint(), "file-icon-image-again", bg);
    // Two icons for one path, both rendered, cost one lookup together, and their images are equal
    // pixel by pixel.
    EXPECT_EQ(cache.lookups(), before + 1);
    EXPECT_EQ(a, b);
    cache.icon(photo + "/");
    // "beach.png" has 9 characters, so this swaps the file name for one that differs only in case.
    // With the slash before it, that makes two more lookups.
    cache.icon(photo.substr(0, photo.size() - 9) + "Beach.png");
    EXPECT_EQ(cache.lookups(), before + 3) << "a trailing slash or another case is another path";
    EXPECT_EQ(first.sizeHint(), QSize(32, 32));
    // The bundled glyphs are grey, and differ by kind.
    EXPECT_TRUE(uitest::contains(a, uitest::over(QColor(0x8A, 0x8C, 0x9D), bg), 4));
    FileIcon archive("/srv/backup.tar.gz", 32);
    const QImage c = uitest::render(archive, archive.sizeHint(), "file-icon-archive", bg);
    // Both icons are 32 points in size, so the images can only differ in what is drawn.
    EXPECT_NE(a, c);
}

// Checks the mapping from path to kind, and that an icon exists for each kind listed here.
TEST(FileIcon, BundledKindByName) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ostrilan-ui-fileicon-kind";
    // The folder case needs a real directory, as its name has no extension to go by. Creating one
    // that is left over from an earlier run does no harm.
    std::filesystem::create_directories(folder);
    // Includes a double extension (.tar.gz), a capitalised one (.AppImage) and an unknown one,
    // which falls back to "generic".
    const std::pair<std::string, std::string> cases[] = {{folder.string(), "folder"},
                                                         {"/x/photo.png", "image"},
                                                         {"/x/song.mp3", "audio"},
                                                         {"/x/film.mp4", "video"},
                                                         {"/x/holiday.jpg", "image"},
                                                         {"/x/debian-12.iso", "disc"},
                                                         {"/x/paper.pdf", "pdf"},
                                                         {"/x/backup.tar.gz", "archive"},
                                                         {"/x/main.cpp", "code"},
                                                         {"/x/notes.txt", "text"},
                                                         {"/x/org.app.desktop", "application"},
                                                         {"/x/Tool.AppImage", "application"},
                                                         {"/x/blob.qqqzz", "generic"}};
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(IconCache::bundledKind(path), kind) << path;
        EXPECT_FALSE(IconCache::bundledIcon(kind).isNull()) << kind;
    }
    std::filesystem::remove_all(folder);
}

// Compares three things that must agree: the height the host asks for, the positions computed by
// FlowLayout::place, and where the pills end up in the image.
TEST(FlowLayoutRender, PillsWrapWhereTheLayoutPlacesThem) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    const QColor bg = opaque(ThemeRuntime::colors().card);
    QWidget host;
    // Gaps of 8 between pills and 6 between rows; measure and place below have to be given the
    // same values.
    auto* flow = new FlowLayout(8, 6.0, &host);
    // Without margins the layout's area is the host's whole rectangle, which is what place is
    // given further down.
    flow->setContentsMargins(0, 0, 0, 0);
    std::vector<Pill*> pills;
    for (const char* text : {"Caches", "Logs", "Developer", "Trash", "Downloads", "Mail"}) {
        pills.push_back(new Pill(text, &ThemeColors::accent));
        flow->addWidget(pills.back());
    }
    std::vector<QSizeF> sizes;
    for (Pill* p : pills)
        sizes.emplace_back(p->sizeHint());
    const int width = 180;
    // Without this the height asked for next would be -1 and the rest of the test meaningless.
    ASSERT_TRUE(host.hasHeightForWidth());
    const int height = host.heightForWidth(width);
    // measure may return a fraction while a widget's height is whole, so it is rounded up to keep
    // the last row from being cut.
    EXPECT_EQ(height, int(std::ceil(FlowLayout::measure(sizes, double(width), 8, 6.0).height())));
    const QImage image = uitest::render(host, QSize(width, height), "flow-layout-pills", bg);
    const auto points = FlowLayout::place(sizes, QRectF(0, 0, width, height), 8, 6.0);
    for (size_t i = 0; i < pills.size(); ++i) {
        // place works in fractions and widgets sit on whole points, so the expected corner is
        // rounded; the size must be the pill's hint, neither stretched nor squeezed.
        EXPECT_EQ(pills[i]->geometry(),
                  QRect(QPoint(int(std::lround(points[i].x())), int(std::lround(points[i].y()))),
                        pills[i]->sizeHint()))
            << i;
        // QRect::right() is the last column inside, so a pill that just fits in 180 ends at 179.
        EXPECT_LE(pills[i]->geometry().right(), width - 1) << i;
        EXPECT_TRUE(
            uitest::near(uitest::probe(image, pills[i]->x() + 3.5, pills[i]->y() + pills[i]->height() / 2.0),
                         on(&ThemeColors::accent, 0.14, bg), 3))
            << i;
    }
    EXPECT_GT(pills.back()->y(), pills.front()->y()) << "the pills wrap";
    // Stronger than the line before: the last pill is at least one whole row and the row gap below
    // the top.
    EXPECT_GE(pills.back()->y(), pills.front()->height() + 6);
}

// Works the layout through by numbers alone, with no widget or theme.
TEST(SegmentedBar, LayoutEdges) {
    auto seg = [](std::string id, int64_t value) {
        return BarSegment{std::move(id), &ThemeColors::accent, value, false, ""};
    };
    // Values of zero and below take no place, so nothing is left to share the width and the result
    // is empty.
    EXPECT_TRUE(SegmentedBar::layout({seg("a", 0), seg("b", -5)}, std::nullopt, 400).empty());
    auto one = SegmentedBar::layout({seg("a", 250)}, 1000, 400);
    ASSERT_EQ(one.size(), 1u);
    // With a given total of 1000 the segment gets 250 / 1000 of 400 points; a single segment needs
    // no gap.
    EXPECT_DOUBLE_EQ(one[0].width, 100);
    auto two = SegmentedBar::layout({seg("a", 300), seg("b", 100)}, std::nullopt, 401.5);
    ASSERT_EQ(two.size(), 2u);
    // Without a total the sum, 400, takes its place. One gap of 1.5 leaves 400 of the 401.5
    // points, hence widths of 300 and 100, the second starting at 300 + 1.5.
    EXPECT_DOUBLE_EQ(two[0].width, 300);
    EXPECT_DOUBLE_EQ(two[1].x, 301.5);
    EXPECT_DOUBLE_EQ(two[1].width, 100);
    // One part in 400 * 2^30 would be far too thin to see, so it is raised to 2 points. The shift
    // is done in 64 bits, as the value does not fit an int.
    auto tiny = SegmentedBar::layout({seg("a", 1), seg("b", int64_t{400} << 30)}, std::nullopt, 400);
    EXPECT_DOUBLE_EQ(tiny[0].width, 2);
}

// The expected numbers are fixed shares of the size: 0.3, 0.46, 0.18 and 0.06 times 40.
TEST(IconTile, GeometryOfASize40Tile) {
    const auto g = IconTile::geometry(40);
    EXPECT_DOUBLE_EQ(g.radius, 12);
    EXPECT_DOUBLE_EQ(g.symbolSize, 18.4);
    EXPECT_DOUBLE_EQ(g.shadowRadius, 7.2);
    EXPECT_DOUBLE_EQ(g.shadowOffset, 2.4);
}
