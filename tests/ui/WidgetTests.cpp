// Off-screen renders of the widgets at device pixel ratio 2, with probes of the fills and strokes,
// and the flow layout's arithmetic.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "UiTestSupport.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Painting.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"

using namespace ostrilan::ui;

// The expected colours are read from the runtime while each scheme is pinned, then resolved for
// that same appearance, so the card and the expectation come from one theme.
TEST(CardRender, FillAndHairlineInBothAppearances) {
    ThemeRuntime::apply(ThemeLibrary::theme("ostrilan"));
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        ThemeRuntime::setColorScheme(appearance);
        Card card;
        const QImage image =
            uitest::render(card, QSize(120, 80), appearance == Appearance::dark ? "card-dark" : "card-light");
        const auto& c = ThemeRuntime::colors();
        EXPECT_TRUE(uitest::near(uitest::probe(image, 60, 40), c.card.resolve(appearance)));
        // The 1-point line lies inside the edge: two device pixels at ratio 2.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 60, 0.25), c.line.resolve(appearance)));
        // Probes are in points, and the quarter steps aim at the middle of a device row: 0.25 x 2
        // = 0.5 is in row 0, 0.75 x 2 = 1.5 in row 1, and 1.25 x 2 = 2.5 in row 2, the first row
        // past the line.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 60, 0.75), c.line.resolve(appearance)));
        EXPECT_TRUE(uitest::near(uitest::probe(image, 60, 1.25), c.card.resolve(appearance)));
    }
    // The scheme is shared state that outlives the test, so the pin is dropped for whatever runs
    // next. An ASSERT that failed above would return before reaching this; the EXPECTs carry on.
    ThemeRuntime::setColorScheme(std::nullopt);
}

TEST(MeterRender, FillWidthFollowsTheFraction) {
    ThemeRuntime::setColorScheme(Appearance::dark);
    MeterBar meter(0.5, Color::rgb(0xFF0000), 6);
    const QImage image = uitest::render(meter, QSize(200, 6), "meter-half");
    // Half of 200 ends the fill at x = 100; 95 and 110 lie on either side, clear of the blended
    // edge.
    EXPECT_GT(uitest::probe(image, 95, 3).red(), 200);
    EXPECT_TRUE(
        uitest::near(uitest::probe(image, 110, 3), ThemeRuntime::colors().track.resolve(Appearance::dark)));
    // An empty bar still shows a stub as long as the bar is high, 6. Fractions above 1 stop at the
    // full width, and NaN counts as 0; a clamp has to handle it explicitly, since every ordered
    // comparison with NaN is false.
    EXPECT_DOUBLE_EQ(MeterBar::fillWidth(0, 200, 6), 6);
    EXPECT_DOUBLE_EQ(MeterBar::fillWidth(1.5, 200, 6), 200);
    EXPECT_DOUBLE_EQ(MeterBar::fillWidth(std::nan(""), 200, 6), 6);
    ThemeRuntime::setColorScheme(std::nullopt);
}

TEST(ButtonRender, DisabledButtonAtPointFourFive) {
    ThemeRuntime::setColorScheme(Appearance::dark);
    HButton button("Scan", HButton::Kind::primary, false);
    button.setEnabled(false);
    // Disabled and pressed at once: the disabled opacity must still win.
    button.setDown(true);
    const QColor black(0, 0, 0);
    const QImage image = uitest::render(button, button.sizeHint(), "button-primary-disabled", black);
    const QColor fill = ThemeRuntime::colors().accentFill.resolve(Appearance::dark);
    // Over black, an opacity of 0.45 leaves 0.45 of each channel, so 200 becomes 90. The tolerance
    // of 3 absorbs rounding.
    EXPECT_TRUE(uitest::near(uitest::probe(image, 4, button.sizeHint().height() / 2.0),
                             uitest::over(fill, 0.45, black), 3));
    EXPECT_DOUBLE_EQ(HButton::look(HButton::Kind::primary, false, false, false, true).opacity, 0.45);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    ThemeRuntime::setColorScheme(std::nullopt);
}

// A shadow is blurred once and then drawn from what was kept: the kept one has the shape, the
// colour and the pixel ratio asked for, wherever it is drawn.
TEST(ShadowPaint, KeptShadowsMatchTheirShapeColourAndRatio) {
    auto draw = [](const QRectF& rect, const QColor& colour, double ratio) {
        QImage image(int(220 * ratio), int(120 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised memory, so without this the exact image comparisons
        // below would be meaningless.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Painting::shadow(painter, rect, 8, colour, 12, 0, 4);
        return image;
    };
    const QColor grey(0, 0, 0, 64);
    const QImage first = draw({40, 30, 100, 40}, grey, 1);
    // The rect's centre is (90, 50), and the shadow sits 4 lower. The colour's alpha of 64 is the
    // ceiling here. x = 175 is 35 past the right edge at 140, beyond the blur.
    EXPECT_GT(qAlpha(first.pixel(90, 54)), 40);
    EXPECT_EQ(qAlpha(first.pixel(175, 54)), 0);
    EXPECT_EQ(draw({40, 30, 100, 40}, grey, 1), first);
    // Moved by (10, 10): the same pixels, moved.
    const QImage moved = draw({50, 40, 100, 40}, grey, 1);
    EXPECT_EQ(moved.copy(10, 10, 200, 100), first.copy(0, 0, 200, 100));
    // Wider, another colour, another ratio: each its own shadow.
    EXPECT_GT(qAlpha(draw({40, 30, 140, 40}, grey, 1).pixel(175, 54)), 40);
    // A grey shadow reused for this colour would leave red at 0.
    const QRgb red = draw({40, 30, 100, 40}, QColor(255, 0, 0, 64), 1).pixel(90, 54);
    EXPECT_GT(qRed(red), 40);
    EXPECT_EQ(qGreen(red), 0);
    const QImage sharp = draw({40, 30, 100, 40}, grey, 2);
    EXPECT_EQ(sharp.size(), QSize(440, 240));
    // Device pixel (180, 108) is point (90, 54) at ratio 2, and (350, 108) is (175, 54).
    EXPECT_NEAR(qAlpha(sharp.pixel(180, 108)), qAlpha(first.pixel(90, 54)), 3);
    EXPECT_EQ(qAlpha(sharp.pixel(350, 108)), 0);
}

TEST(Sparkline, PointsOnTheCanvas) {
    // Three values over a width of 100 stand 50 apart. y grows downwards, so 5 of 10 lands at 20 -
    // 10 = 10 and the maximum at 0.
    const auto pts = Sparkline::points({0, 5, 10}, 10.0, 100, 20);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], QPointF(0, 20));
    EXPECT_EQ(pts[1], QPointF(50, 10));
    EXPECT_EQ(pts[2], QPointF(100, 0));
    // With no maximum given and all values zero there is nothing to scale by; the points stay on
    // the baseline.
    const auto flat = Sparkline::points({0, 0}, std::nullopt, 100, 20);
    EXPECT_EQ(flat[1], QPointF(100, 20));
}

TEST(FlowLayout, MeasureAndPlace) {
    EXPECT_EQ(FlowLayout::measure({}, 300.0, 12, std::nullopt), QSizeF(300, 0));
    // Without a proposed width the result is 600 wide, not the item's 100.
    EXPECT_EQ(FlowLayout::measure({{100, 10}}, std::nullopt, 12, std::nullopt), QSizeF(600, 10));
    // 100 + 12 + 188 = 300 fits exactly; its own trailing gap does not count.
    EXPECT_EQ(FlowLayout::measure({{100, 10}, {188, 14}}, 300.0, 12, std::nullopt), QSizeF(300, 14));
    // 100 + 12 + 189 = 301 is one too many, so the second item wraps. With no line gap given, the
    // item gap of 12 also separates the lines.
    EXPECT_EQ(FlowLayout::measure({{100, 10}, {189, 14}}, 300.0, 12, std::nullopt),
              QSizeF(300, 10 + 12 + 14));
    EXPECT_EQ(FlowLayout::measure({{100, 10}, {189, 14}}, 300.0, 12, 6.0), QSizeF(300, 10 + 6 + 14));
    const auto pts = FlowLayout::place({{400, 10}, {50, 8}, {50, 8}}, QRectF(0, 0, 300, 100), 12, 6.0);
    EXPECT_EQ(pts[0], QPointF(0, 0)); // wider than the line, never moved down
    // The second line starts at 10 + 6 = 16, and its second item at 50 + 12 = 62.
    EXPECT_EQ(pts[1], QPointF(0, 16));
    EXPECT_EQ(pts[2], QPointF(62, 16));
}
