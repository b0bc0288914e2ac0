// The instruments: their arithmetic without a display, then off-screen renders with probes of the
// arc ends, the series colours and the chip's tiles.
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/ChartScrub.h"
#include "ui/instruments/ChipMap.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/instruments/MissionTile.h"
#include "ui/instruments/StripChartView.h"
#include "ui/theme/ThemeRuntime.h"

using namespace ostrilan;
using namespace ostrilan::ui;

namespace {

QColor dark(const Color& c) {
    return c.resolve(Appearance::dark);
}

StripChart chartOf(std::string title, std::vector<std::vector<double>> series, int capacity = 300) {
    StripChart chart;
    chart.title = std::move(title);
    const MissionTone tones[] = {MissionTone::blue, MissionTone::orange, MissionTone::green};
    for (size_t i = 0; i < series.size(); ++i)
        chart.series.push_back(ChartSeries{"s" + std::to_string(i), InstrumentColor::of(tones[i % 3]),
                                           std::move(series[i]), false, nullptr});
    chart.capacity = capacity;
    chart.height = 120;
    return chart;
}

// The chart at 420 points wide, painted over black: its own painting, without the window
// background that a chart with no parent would get from the palette.
QImage paint(StripChartView& view) {
    view.resize(420, view.heightForWidth(420));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(InstrumentColor, ResolvesTonesTheLoadRampAndFixedColours) {
    const MissionColors m(ThemeRuntime::theme());
    EXPECT_EQ(resolve(InstrumentColor::of(MissionTone::grid), m), m.grid);
    EXPECT_EQ(resolve(InstrumentColor::of(MissionTone::red).withOpacity(0.5), m), m.red.opacity(0.5));
    EXPECT_EQ(resolve(InstrumentColor::fixed(0x123456), m), Color::rgb(0x123456));
    EXPECT_EQ(resolve(InstrumentColor::loadRamp(0.9), m),
              m.mix(&MissionPalette::yellow, &MissionPalette::red, 0.5));
    EXPECT_EQ(loadColor(0, m), m.blue);
    EXPECT_EQ(loadColor(-0.3, m), m.blue);
    EXPECT_EQ(loadColor(0.25, m), m.mix(&MissionPalette::blue, &MissionPalette::cyan, 0.5));
    EXPECT_EQ(loadColor(0.65, m), m.mix(&MissionPalette::cyan, &MissionPalette::yellow, 0.5));
    EXPECT_EQ(loadColor(0.8, m), m.yellow);
    EXPECT_EQ(loadColor(1.7, m), m.red);
    EXPECT_EQ(loadColor(std::nan(""), m), m.yellow);
}

TEST(ArcAngles, ScreenDegreesBecomeQtsCounterClockwiseSixteenths) {
    // Zero of a hundred ends at the minimum stub of 0.004 of the scale.
    EXPECT_DOUBLE_EQ(ArcGauge::valueEndAngle(0, 100), 136.08);
    const QtArc stub = qtArc(135, ArcGauge::valueEndAngle(0, 100));
    EXPECT_DOUBLE_EQ(stub.start, -135);
    EXPECT_NEAR(stub.sweep, -1.08, 1e-9);
    EXPECT_EQ(stub.start16(), -2160);
    EXPECT_EQ(stub.sweep16(), -17);
    const QtArc full = qtArc(135, 405);
    EXPECT_EQ(full.start16(), -2160);
    EXPECT_EQ(full.sweep16(), -4320); // clockwise on screen over the top
    // The point at 270° is straight above the centre (y grows downwards).
    const QPointF top = pointAt(QPointF(0, 0), 10, 270);
    EXPECT_NEAR(top.x(), 0, 1e-9);
    EXPECT_NEAR(top.y(), -10, 1e-9);
}

TEST(ArcGauge, EndAnglesPeakAndZoneColour) {
    struct Case {
        double value, maxValue, end;
    };
    const Case ends[] = {{50, 100, 270},
                         {100, 100, 405},
                         {250, 100, 405},
                         {-5, 100, 136.08},
                         {10, 0, 136.08},
                         {10, -4, 136.08},
                         {std::nan(""), 100, 136.08},
                         {0.1, 100, 136.08}};
    for (const auto& c : ends)
        EXPECT_NEAR(ArcGauge::valueEndAngle(c.value, c.maxValue), c.end, 1e-9)
            << c.value << " of " << c.maxValue;
    EXPECT_DOUBLE_EQ(ArcGauge::peakAngle(150, 100), 405);
    EXPECT_DOUBLE_EQ(ArcGauge::peakAngle(-1, 100), 135);
    EXPECT_DOUBLE_EQ(ArcGauge::peakAngle(50, 0), 135);

    const std::vector<GaugeZone> zones = {{0.85, 0.95, InstrumentColor::of(MissionTone::yellow)},
                                          {0.95, 1.0, InstrumentColor::of(MissionTone::red)}};
    EXPECT_EQ(ArcGauge::arcZone(zones, 97, 100), 1u);
    EXPECT_EQ(ArcGauge::arcZone(zones, 90, 100), 0u);
    EXPECT_EQ(ArcGauge::arcZone(zones, 50, 100), std::nullopt);
    EXPECT_EQ(ArcGauge::arcZone(zones, 400, 100), 1u); // above the scale: the zone covering the end
    const std::vector<GaugeZone> fromZero = {{0, 1, InstrumentColor::of(MissionTone::green)}, zones[0]};
    EXPECT_EQ(ArcGauge::arcZone(fromZero, 0, 100), 0u);
    EXPECT_EQ(ArcGauge::arcZone(fromZero, 50, 0), 0u); // no scale: only zones from 0
    EXPECT_EQ(ArcGauge::arcZone(zones, std::nullopt, 100), std::nullopt);

    ArcGaugeModel model;
    EXPECT_EQ(ArcGauge::valueText(model), "—");
    model.value = 41.6;
    EXPECT_EQ(ArcGauge::valueText(model), "42");
}

TEST(ArcGaugeRender, ValueArcRunsClockwiseOverTheTopInItsZoneColour) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const MissionColors& m = ThemeRuntime::mission();
    ArcGaugeModel model;
    model.title = "Memory";
    model.unit = "%";
    model.value = 50;
    model.maxValue = 100;
    model.size = 160;
    model.zones = {{0.4, 1.0, InstrumentColor::of(MissionTone::orange)}};
    model.peak = 75;
    model.caption = "peak 75 %";
    ArcGauge gauge(model);
    const QImage image = uitest::render(gauge, gauge.sizeHint(), "gauge-half", dark(m.top));
    const QPointF c(80, 80);
    const double r = 80 - 16 - std::max(0.034 * 160, 2.0) / 2; // the track's radius
    // Start, middle of the arc and just before its end are orange; past the end the track shows.
    for (double angle : {140.0, 200.0, 265.0}) {
        const QPointF at = pointAt(c, r, angle);
        EXPECT_TRUE(uitest::near(uitest::probe(image, at.x(), at.y()), dark(m.orange), 8)) << angle;
    }
    for (double angle : {290.0, 400.0}) {
        const QPointF at = pointAt(c, r, angle);
        EXPECT_TRUE(uitest::near(uitest::probe(image, at.x(), at.y()), dark(m.grid), 8)) << angle;
    }
    // Counter-clockwise from the start (the gap at the bottom) stays empty.
    const QPointF gap = pointAt(c, r, 90);
    EXPECT_TRUE(uitest::near(uitest::probe(image, gap.x(), gap.y()), dark(m.top), 3));
    // The peak mark at 0.75 of the scale, in yellow, out beyond the track.
    const QPointF peak = pointAt(c, 80 - 16 + 0.01 * 160, ArcGauge::angleOf(0.75));
    EXPECT_TRUE(uitest::contains(image, dark(m.yellow), 30, QRectF(peak - QPointF(1.5, 1.5), QSizeF(3, 3))));

    // Zero of a hundred: only the short stub at the start, in `tint`.
    model.value = 0;
    model.zones = {};
    model.peak.reset();
    gauge.setModel(model);
    const QImage zero = uitest::render(gauge, gauge.sizeHint(), "gauge-zero", dark(m.top));
    const QPointF start = pointAt(c, r, 135.5);
    EXPECT_TRUE(uitest::near(uitest::probe(zero, start.x(), start.y()), dark(m.cyan), 10));
    const QPointF after = pointAt(c, r, 150);
    EXPECT_TRUE(uitest::near(uitest::probe(zero, after.x(), after.y()), dark(m.grid), 8));
}

TEST(StripChartMath, ScaleTopGeometryAndScrubIndex) {
    using namespace StripChartMath;
    EXPECT_DOUBLE_EQ(scaleTop(chartOf("a", {})), 0.000002);
    EXPECT_DOUBLE_EQ(scaleTop(chartOf("a", {{}, {}})), 0.000002);
    EXPECT_DOUBLE_EQ(scaleTop(chartOf("a", {{10, 20, 30}})), 40);
    StripChart limited = chartOf("a", {{50, 20}});
    limited.limits = {ChartLimit{95, InstrumentColor::of(MissionTone::red), "limit"}};
    EXPECT_DOUBLE_EQ(scaleTop(limited), 200);
    limited.maxValue = 80;
    EXPECT_DOUBLE_EQ(scaleTop(limited), 80);

    const QRectF plot = plotRect(QSizeF(300, 116));
    EXPECT_EQ(plot, QRectF(0, 12, 300, 100));
    EXPECT_EQ(plotRect(QSizeF(0, 0)), QRectF(0, 12, 1, 1));
    EXPECT_DOUBLE_EQ(yOf(plot, 200, 95), 112 - 47.5);
    EXPECT_DOUBLE_EQ(yOf(plot, 40, -5), 112);
    EXPECT_DOUBLE_EQ(yOf(plot, 40, 400), 12);
    EXPECT_DOUBLE_EQ(yOf(plot, 40, std::nan("")), 112);
    EXPECT_DOUBLE_EQ(step(plot, 301), 1);
    EXPECT_DOUBLE_EQ(step(plot, 1), 300);
    EXPECT_DOUBLE_EQ(step(plot, 0), 300);

    // 300 samples across 299 points of width: one point per step.
    StripChart sixty = chartOf("a", {std::vector<double>(60, 1), std::vector<double>(20, 2)});
    const QSizeF canvas(299, 116);
    EXPECT_EQ(samplesAgoAt(0, canvas, sixty), 59); // the far left clamps to the oldest value
    EXPECT_EQ(samplesAgoAt(299, canvas, sixty), 0);
    EXPECT_EQ(samplesAgoAt(400, canvas, sixty), 0);
    EXPECT_EQ(samplesAgoAt(299 - 10.5, canvas, sixty), 11); // half a step goes to the older sample
    EXPECT_EQ(samplesAgoAt(10, canvas, chartOf("a", {})), 0);
    EXPECT_EQ(samplesAgoAt(10, QSizeF(), sixty), 0); // before any size: a 1 × 1 plot
    EXPECT_EQ(scrubbedIndex(60, 59), 0u);
    EXPECT_EQ(scrubbedIndex(20, 59), std::nullopt);
    EXPECT_EQ(scrubbedIndex(20, std::nullopt), std::nullopt);
    EXPECT_EQ(scrubbedIndex(20, 0), 19u);

    EXPECT_EQ(timeLabel(0), "NOW");
    EXPECT_EQ(timeLabel(59), "T\u22120:59");
    EXPECT_EQ(timeLabel(61), "T\u22121:01");
    EXPECT_EQ(timeLabel(300), "T\u22125:00");
    EXPECT_FALSE(stacked(chartOf("a", {{1}, {2}})));
    EXPECT_TRUE(stacked(chartOf("a", {{1}, {2}, {3}})));
}

// A limit's label stands above its line, unless it would reach the plot's top, where a trace at
// the full scale runs: "SATURATED" at 90 % of a 100 % chart goes below its line.
TEST(StripChartMath, ALimitsLabelKeepsOffTheFullScale) {
    using namespace StripChartMath;
    const QRectF plot = plotRect(QSizeF(300, 92)); // 80 high from y 12
    const double ascent = 8, descent = 2;
    const double saturated = yOf(plot, 100, 90); // 20
    EXPECT_DOUBLE_EQ(limitLabelBaseline(plot, saturated, ascent, descent), saturated + 2 + ascent);
    const double half = yOf(plot, 100, 50); // 52: room above
    EXPECT_DOUBLE_EQ(limitLabelBaseline(plot, half, ascent, descent), half - 2 - descent);
    // Exactly the room it needs above, one point clear of the top edge.
    const double fits = plot.top() + 1 + ascent + descent + 2;
    EXPECT_DOUBLE_EQ(limitLabelBaseline(plot, fits, ascent, descent), fits - 2 - descent);
    EXPECT_DOUBLE_EQ(limitLabelBaseline(plot, fits - 0.5, ascent, descent), fits - 0.5 + 2 + ascent);
}

TEST(ChartScrub, NotifiesOnChangeAndClearsOnlyItsOwnSource) {
    ChartScrub scrub;
    int changes = 0;
    QObject::connect(&scrub, &ChartScrub::changed, [&] { ++changes; });
    scrub.setSamplesAgo(3);
    scrub.setSamplesAgo(3);
    scrub.setSource("A");
    scrub.setSource("A");
    EXPECT_EQ(changes, 2);
    scrub.clear("B");
    EXPECT_EQ(scrub.samplesAgo(), 3);
    scrub.clear("A");
    EXPECT_EQ(scrub.samplesAgo(), std::nullopt);
    EXPECT_EQ(scrub.source(), std::nullopt);
    EXPECT_EQ(changes, 4);
}

TEST(ChartScrub, ChartsOfOneWindowShareTheHover) {
    QWidget window;
    auto* shared = new ChartScrub(&window);
    ChartScrub::place(&window, shared);
    auto* layout = new QVBoxLayout(&window);
    auto* a = new StripChartView(chartOf("CPU", {std::vector<double>(100, 5)}));
    auto* b = new StripChartView(chartOf("Memory", {std::vector<double>(100, 5)}));
    auto* alone = new StripChartView(chartOf("Alone", {std::vector<double>(100, 5)}));
    layout->addWidget(a);
    layout->addWidget(b);
    EXPECT_EQ(a->scrub(), shared);
    EXPECT_EQ(b->scrub(), shared);
    EXPECT_NE(alone->scrub(), shared); // no window scrub above it: its own
    window.resize(400, 600);
    layout->activate();

    const QRectF canvas = a->canvasRect();
    QMouseEvent move(QEvent::MouseMove, QPointF(canvas.right() - 1, canvas.center().y()),
                     a->mapToGlobal(QPointF(canvas.right() - 1, canvas.center().y())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(a, &move);
    EXPECT_EQ(shared->samplesAgo(), 0);
    EXPECT_EQ(shared->source(), "CPU");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave); // B never set it: nothing happens
    EXPECT_EQ(shared->source(), "CPU");
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(shared->samplesAgo(), std::nullopt);
    delete alone;
}

TEST(StripChartRender, TwoSeriesAndTheScrubLine) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const MissionColors& m = ThemeRuntime::mission();
    StripChart chart = chartOf("Network", {std::vector<double>(300, 10), std::vector<double>(200, 30)});
    chart.maxValue = 40;
    chart.series[1].fill = true;
    chart.limits = {ChartLimit{35, InstrumentColor::of(MissionTone::red), "cap"}};
    StripChartView view(chart);
    ChartScrub::place(&view, nullptr);
    view.scrub()->setSamplesAgo(150);
    view.scrub()->setSource("Network");
    const QImage image = uitest::render(view, QSize(420, view.heightForWidth(420)), "strip-chart");
    const QRectF canvas = view.canvasRect();
    const QRectF plot = StripChartMath::plotRect(canvas.size()).translated(canvas.topLeft());
    const double st = StripChartMath::step(plot, 300);
    auto lineAt = [&](double value) {
        return StripChartMath::yOf(plot.translated(0, -canvas.top()), 40, value) + canvas.top();
    };
    // Each series' line in its colour, away from the scrub line.
    const double x = plot.right() - st * 40;
    EXPECT_TRUE(uitest::contains(image, dark(m.blue), 12, QRectF(x - 1, lineAt(10) - 1, 2, 2)));
    EXPECT_TRUE(uitest::contains(image, dark(m.orange), 12, QRectF(x - 1, lineAt(30) - 1, 2, 2)));
    // The older part of the plot has only the first series.
    EXPECT_FALSE(uitest::contains(image, dark(m.orange), 12, QRectF(plot.left() + 20, lineAt(30) - 1, 2, 2)));
    // The scrub line, 150 samples back, over the tile.
    const double sx = plot.right() - st * 150;
    const QColor line = uitest::over(dark(m.dull), 0.7, dark(m.tile));
    EXPECT_TRUE(uitest::contains(image, line, 12, QRectF(sx - 1, lineAt(20) - 1, 2, 2)));
    // The markers' halo punches through the line in the top colour.
    EXPECT_TRUE(uitest::contains(image, dark(m.top), 6, QRectF(sx - 1.5, lineAt(10) - 1.5, 3, 3)));
    view.scrub()->clear("Network");
}

// The lines are kept between paints: a repaint of the same chart, a new reading and the scrub's
// dot all paint what a freshly made chart paints.
TEST(StripChartRender, KeptLinesFollowEveryChange) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    std::vector<double> before(300), after(300);
    for (size_t i = 0; i < 300; ++i) {
        before[i] = double(i % 40);
        after[i] = double((i + 7) % 40);
    }
    StripChartView kept(chartOf("CPU", {before}));
    const QImage first = paint(kept);
    EXPECT_EQ(paint(kept), first);
    kept.setChart(chartOf("CPU", {after}));
    StripChartView fresh(chartOf("CPU", {after}));
    const QImage moved = paint(kept);
    EXPECT_NE(moved, first);
    EXPECT_EQ(moved, paint(fresh));
    // Scrubbing takes the newest dot away; the kept view follows.
    kept.scrub()->setSamplesAgo(100);
    fresh.scrub()->setSamplesAgo(100);
    EXPECT_EQ(paint(kept), paint(fresh));
    kept.scrub()->setSamplesAgo(std::nullopt);
    fresh.scrub()->setSamplesAgo(std::nullopt);
    EXPECT_EQ(paint(kept), moved);
}

// The tile, grid, limits and axis are kept between paints too: a new scale, another limit, another
// axis text and another theme each paint what a freshly made chart paints.
TEST(StripChartRender, KeptBackdropFollowsScaleLimitsAxisAndTheme) {
    auto limited = [](std::vector<double> values, double limit, std::string label) {
        StripChart chart = chartOf("Memory", {std::move(values)});
        chart.limits = {ChartLimit{limit, InstrumentColor::of(MissionTone::red), std::move(label)}};
        return chart;
    };
    StripChart percent = limited(std::vector<double>(300, 12), 16, "physical RAM");
    percent.axis = [](double v) { return fmt::format("{:.0f}%", v); };
    const struct {
        const char* change;
        StripChart chart;
        Appearance appearance;
    } cases[] = {
        {"first", limited(std::vector<double>(300, 12), 16, "physical RAM"), Appearance::dark},
        {"a larger scale", limited(std::vector<double>(300, 30), 16, "physical RAM"), Appearance::dark},
        {"another limit", limited(std::vector<double>(300, 30), 24, "80%"), Appearance::dark},
        {"another axis text", percent, Appearance::dark},
        {"the light theme", percent, Appearance::light},
    };
    StripChartView kept(cases[0].chart);
    QImage previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        uitest::ThemeScope scope("ostrilan", c.appearance);
        kept.setChart(c.chart);
        StripChartView fresh(c.chart);
        const QImage image = paint(kept);
        EXPECT_EQ(image, paint(fresh));
        if (!previous.isNull()) {
            EXPECT_NE(image, previous);
        }
        previous = image;
    }
}

TEST(ChipMap, TilingOfCoresAndGraphics) {
    ChipMapModel model;
    model.cores = std::vector<double>(10, 0.5);
    model.efficiencyCores = 4;
    ChipFace face = ChipMap::face(model, 200, 200);
    EXPECT_EQ(face.efficiency.loads.size(), 4u);
    EXPECT_EQ(face.efficiency.columns, 1);
    EXPECT_EQ(face.performance.loads.size(), 6u);
    EXPECT_EQ(face.performance.columns, 3);
    // Six tiles in three columns: two rows.
    EXPECT_EQ(face.performance.tiles[0].top(), face.performance.tiles[2].top());
    EXPECT_LT(face.performance.tiles[2].top(), face.performance.tiles[3].top());
    EXPECT_EQ(face.performance.tiles[0].left(), face.performance.tiles[3].left());

    struct Gpu {
        int cores;
        size_t tiles;
        int columns;
    };
    // No graphics processor: no graphics block at all.
    for (const Gpu g : {Gpu{0, 0, 1}, Gpu{8, 8, 4}, Gpu{10, 10, 5}, Gpu{40, 40, 20}}) {
        model.gpuCores = g.cores;
        face = ChipMap::face(model, 200, 200);
        EXPECT_EQ(face.graphics.tiles.size(), g.tiles) << g.cores;
        EXPECT_EQ(face.graphics.columns, g.columns) << g.cores;
        // Tiles stay inside their block.
        for (const QRectF& tile : face.graphics.tiles)
            EXPECT_TRUE(face.graphics.outline.contains(tile)) << g.cores;
    }

    // One kind of core: a single "CPU" block, with no efficiency tiles that never light.
    model.cores = {};
    model.efficiencyCores = 0;
    face = ChipMap::face(model, 200, 200);
    EXPECT_TRUE(face.efficiency.loads.empty());
    EXPECT_EQ(face.performance.loads, (std::vector<double>{0, 0}));
    EXPECT_EQ(face.performance.label.toStdString(), "CPU");
    model.cores = {0.1, 0.2, 0.3};
    model.efficiencyCores = 5;
    face = ChipMap::face(model, 200, 200);
    EXPECT_EQ(face.efficiency.loads.size(), 3u);
    EXPECT_EQ(face.performance.loads.size(), 3u);
    EXPECT_EQ(face.performance.columns, 2);

    const ChipGauge full = ChipMap::gauge(QRectF(0, 0, 20, 40), 1.3, "MEM");
    EXPECT_EQ(full.bar, QRectF(3, 3, 14, 34));
    EXPECT_EQ(ChipMap::gauge(QRectF(0, 0, 20, 40), -0.2, "MEM").bar.height(), 0);
    EXPECT_EQ(ChipMap::gauge(QRectF(0, 0, 20, 40), std::nan(""), "MEM").bar.height(), 0);
}

TEST(ChipMapRender, TilesInTheirLoadColours) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const MissionColors& m = ThemeRuntime::mission();
    ChipMapModel model;
    model.cores = {0.1, 0.2, 0.3, 0.4, 1, 1, 1, 1, 1, 1};
    model.efficiencyCores = 4;
    model.gpu = 0.65;
    model.gpuCores = 10;
    model.memory = 1.3;
    model.disk = 0.4;
    model.side = 220;
    ChipMap chip(model);
    const QImage image = uitest::render(chip, chip.sizeHint(), "chip-map", dark(m.top));
    EXPECT_EQ(chip.sizeHint(), QSize(330, 231));
    // Full-load performance tiles are red at 0.96 over the die; the memory gauge above its top is
    // filled red at 0.75; the graphics tiles take the colour of their load.
    const QColor die = dark(m.chipDie);
    EXPECT_TRUE(uitest::contains(image, uitest::over(dark(m.red), 0.96, die), 4));
    EXPECT_TRUE(uitest::contains(image, uitest::over(dark(m.red), 0.75, die), 4));
    EXPECT_TRUE(uitest::contains(image, uitest::over(dark(loadColor(0.65, m)), 0.18 + 0.78 * 0.65, die), 4));
    EXPECT_FALSE(uitest::contains(image, uitest::over(dark(m.blue), 0.96, die), 4)); // no tile at full blue
}

// The gauge's dial and the chip's loads are kept between paints: after a change each paints what a
// freshly made one paints, and the change shows.
TEST(InstrumentRender, KeptDialAndLoadsFollowEveryChange) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    auto paint = [](QWidget& widget) {
        widget.resize(widget.sizeHint());
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        widget.render(&image);
        return image;
    };
    ArcGaugeModel gauge;
    gauge.title = "Memory";
    gauge.value = 50;
    gauge.size = 160;
    gauge.zones = {{0.4, 1.0, InstrumentColor::of(MissionTone::orange)}};
    ArcGauge keptGauge(gauge);
    const QImage gaugeBefore = paint(keptGauge);
    EXPECT_EQ(paint(keptGauge), gaugeBefore);
    gauge.zones = {{0.6, 1.0, InstrumentColor::of(MissionTone::red)}};
    keptGauge.setModel(gauge);
    ArcGauge freshGauge(gauge);
    const QImage gaugeAfter = paint(keptGauge);
    EXPECT_NE(gaugeAfter, gaugeBefore);
    EXPECT_EQ(gaugeAfter, paint(freshGauge));

    ChipMapModel chip;
    chip.cores = {0.1, 0.2, 0.3, 0.4};
    chip.side = 220;
    ChipMap keptChip(chip);
    const QImage chipBefore = paint(keptChip);
    EXPECT_EQ(paint(keptChip), chipBefore);
    chip.cores = {0.9, 0.2, 0.3, 0.4};
    chip.memory = 0.5;
    keptChip.setModel(chip);
    ChipMap freshChip(chip);
    const QImage chipAfter = paint(keptChip);
    EXPECT_NE(chipAfter, chipBefore);
    EXPECT_EQ(chipAfter, paint(freshChip));
}

TEST(InstrumentRows, StatusTonesReadoutBarAndTooltip) {
    EXPECT_EQ(statusDotTone(StatusLevel::nominal), statusDotTone(StatusLevel::good));
    EXPECT_EQ(statusDotTone(StatusLevel::good), MissionTone::green);
    EXPECT_EQ(statusDotTone(StatusLevel::attention), MissionTone::orange);
    EXPECT_EQ(statusDotTone(StatusLevel::critical), MissionTone::red);
    EXPECT_EQ(statusDotTone(StatusLevel::off), MissionTone::faint);
    EXPECT_EQ(statusDetailTone(StatusLevel::good), MissionTone::faint);
    EXPECT_EQ(statusDetailTone(StatusLevel::critical), MissionTone::red);
    struct Case {
        double fraction, width;
    };
    for (const Case c : {Case{0, 2}, Case{0.5, 56}, Case{1.4, 112}, Case{-1, 2}, Case{std::nan(""), 2}})
        EXPECT_DOUBLE_EQ(ReadoutRow::barWidth(c.fraction), c.width) << c.fraction;
    EXPECT_FALSE(ReadoutRow("CPU", "12 %", 0.12, InstrumentColor::of(MissionTone::cyan)).toolTip().isEmpty());
    EXPECT_TRUE(
        ReadoutRow("No such reading", "1", 0.1, InstrumentColor::of(MissionTone::cyan)).toolTip().isEmpty());

    StatusRow narrow("Swap",
                     std::string(400, 'x').replace(50, 1, " ").replace(150, 1, " ").replace(300, 1, " "),
                     StatusLevel::attention);
    EXPECT_GT(narrow.heightForWidth(200), narrow.heightForWidth(2000)); // grows instead of cutting
}

TEST(InstrumentRowsRender, DotsBarsAndLinks) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const MissionColors& m = ThemeRuntime::mission();
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* status = new StatusRow("Memory", "Plenty free.", StatusLevel::critical);
    auto* readout = new ReadoutRow("CPU", "12 %", 0.5, InstrumentColor::of(MissionTone::cyan));
    auto* links = new LinksTable({{"Helper", "online", true}, {"Model", "offline", false}});
    layout->addWidget(new MissionTile(8, status));
    layout->addWidget(readout);
    layout->addWidget(links);
    const QImage image = uitest::render(panel, QSize(300, 200), "instrument-rows", dark(m.top));
    const QPoint dot = status->mapTo(&panel, QPoint(0, 0));
    EXPECT_TRUE(uitest::near(uitest::probe(image, dot.x() + 3.5, dot.y() + 7.5), dark(m.red), 6));
    const QPoint bar = readout->mapTo(&panel, QPoint(0, readout->height() - 1));
    EXPECT_TRUE(uitest::near(uitest::probe(image, bar.x() + 50, bar.y() + 0.5), dark(m.cyan), 6));
    EXPECT_TRUE(uitest::near(uitest::probe(image, bar.x() + 80, bar.y() + 0.5), dark(m.grid), 6));
    EXPECT_TRUE(uitest::contains(image, dark(m.green), 6));
}
