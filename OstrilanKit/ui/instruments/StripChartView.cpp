/*
 * Paints a strip chart on a tile and lets the pointer pick a past sample. setChart stores new data
 * and asks for a repaint; paintEvent then derives the plot, the sample step and the top of the
 * scale, and hands the same values to the backdrop and the series so that their coordinates agree.
 * Backdrop and series each live in a pixmap beside a key of what they were drawn from, and are
 * painted directly when the painter's transform rules out a pixel copy. The pointer writes a
 * sample offset and this chart's title to a ChartScrub, whose change signal repaints the charts
 * that follow it.
 */
#include "ui/instruments/StripChartView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <fmt/format.h>

#include "foundation/Mission.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Labels.h"
#include "ui/components/ShapedText.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/MissionTile.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace StripChartMath {

size_t sampleCount(const StripChart& chart) {
    size_t n = 0;
    for (const ChartSeries& s : chart.series)
        n = std::max(n, s.values.size());
    return n;
}

// The result is relative to the canvas corner, so painters translate there first. A canvas of 336
// × 116 gives a plot from y 12 to y 112. The floors of 1 keep later divisions by the step away
// from zero.
QRectF plotRect(QSizeF canvas) {
    return QRectF(0, 12, std::max(canvas.width(), 1.0), std::max(canvas.height() - 16, 1.0));
}

// A plot 300 wide with a capacity of 301 puts samples 1 point apart; a capacity of 1 or less
// divides by 1.
double step(const QRectF& plot, int capacity) {
    return plot.width() / double(std::max(capacity - 1, 1));
}

double scaleTop(const StripChart& chart) {
    // A fixed maximum is returned as it is, neither rounded nor raised to the limits.
    if (chart.maxValue) return *chart.maxValue;
    double largest = 0;
    bool any = false;
    for (const ChartSeries& s : chart.series)
        for (double v : s.values)
            if (!std::isnan(v)) {
                // The first number replaces the starting 0, so data that is all negative yields
                // its own largest value.
                largest = any ? std::max(largest, v) : v;
                any = true;
            }
    // With a largest reading of 50 and a limit at 80, this gives 55, the limit raises it to 80,
    // and 80 goes to niceAxisTop.
    double t = any ? 1.1 * largest : 0;
    for (const ChartLimit& limit : chart.limits)
        t = std::max(t, limit.value);
    // Without data, or with nothing above zero, the tiny floor still hands niceAxisTop a positive
    // number.
    if (!(t > 0.000001)) t = 0.000001;
    return Mission::niceAxisTop(t);
}

double yOf(const QRectF& plot, double top, double value) {
    // With a plot from y 12 to y 112 and a top of 80, a value of 20 gives 0.25 and y 87; a value
    // of 100 gives 1.25, is held at 1 and lands on y 12.
    const double ratio = value / top;
    const double c = ratio >= 0 ? std::min(ratio, 1.0) : 0; // NaN fails the test
    return plot.bottom() - plot.height() * c;
}

double limitLabelBaseline(const QRectF& plot, double y, double ascent, double descent) {
    // Above its line, unless that reaches the plot's top, where a trace at the full scale runs.
    const double above = y - 2 - descent;
    // With the plot's top at 12, an ascent of 8 and a descent of 2, a line at y 50 has its label's
    // baseline at 46. A line at y 12 would put the text's top at 0, so the baseline drops to 22.
    if (above - ascent >= plot.top() + 1) return above;
    return y + 2 + ascent;
}

int samplesAgoAt(double x, QSizeF canvas, const StripChart& chart) {
    const QRectF plot = plotRect(canvas);
    // Rounds to the nearest sample: in a plot 300 wide with a step of 1, x 240.4 is 59.6 steps
    // from the right edge and reads 60 samples ago.
    const double raw = std::round((plot.right() - x) / step(plot, chart.capacity));
    // The count becomes signed before 1 is taken off, since an unsigned zero would wrap to a huge
    // number. An empty chart yields 0.
    const double newest = double(std::max<ptrdiff_t>(ptrdiff_t(sampleCount(chart)) - 1, 0));
    // Clamping happens while the value is still a double, so the conversion to int gets a number
    // within the data. The bound is the longest series; shorter ones may have no sample there.
    return int(std::min(newest, std::max(raw, 0.0)));
}

std::optional<size_t> scrubbedIndex(size_t count, std::optional<int> samplesAgo) {
    // Of 10 values, 3 samples ago is index 6, while 10 samples ago lies before the first value and
    // gives none. An empty series gives none for every offset, which keeps the subtraction below
    // from wrapping.
    if (!samplesAgo || *samplesAgo < 0 || size_t(*samplesAgo) >= count) return std::nullopt;
    return count - 1 - size_t(*samplesAgo);
}

std::string timeLabel(int samplesAgo) {
    if (samplesAgo == 0) return "NOW";
    // 75 samples give 1:15 and 5 give 0:05, counting one sample as one second.
    return fmt::format("T\u2212{}:{:02}", samplesAgo / 60, samplesAgo % 60);
}

bool stacked(const StripChart& chart) {
    return chart.stackedHeader.value_or(chart.series.size() > 2);
}

} // namespace StripChartMath

namespace {

constexpr double padding = 12;
constexpr double rowSpacing = 8;
constexpr double swatchWidth = 10;
constexpr double itemSpacing = 5;

QFont titleFont() {
    return MissionLabel::font(10.5);
}
QFont idFont() {
    return UiFont::tracked(9, QFont::Medium, 1.1);
}
QFont legendValueFont() {
    return UiFont::font(11.5);
}
QFont axisFont() {
    return UiFont::tracked(8.5, QFont::Medium, 1);
}
QFont gridFont() {
    return UiFont::font(8.5);
}
QFont limitFont() {
    return UiFont::font(8, QFont::Bold);
}
QFont timeFont() {
    return UiFont::tracked(8.5, QFont::DemiBold, 1);
}

// Scales the colour's own alpha instead of replacing it: an alpha of 0.5 at opacity 0.7 asks for
// 0.35.
QColor paint(const Color& c, double opacity = 1.0) {
    return ThemeRuntime::resolve(c.opacity(c.alpha() * opacity));
}

// One series' entry in the header. The text widths are kept so that paintEvent can step from
// swatch to id to value without measuring again.
struct LegendItem {
    QString id, value;
    double idWidth, valueWidth;
    QSizeF size;
};

std::vector<LegendItem> legend(const StripChart& chart, std::optional<int> samplesAgo) {
    const QFontMetricsF idMetrics(idFont()), valueMetrics(legendValueFont());
    std::vector<LegendItem> items;
    items.reserve(chart.series.size());
    for (const ChartSeries& s : chart.series) {
        LegendItem item;
        item.id = capitals(QString::fromStdString(s.id));
        // An empty series has no last value to fall back on, and size() − 1 would wrap, so it is
        // handled before any indexing.
        if (s.values.empty()) {
            item.value = QStringLiteral("—");
        } else {
            // A series too short for the scrubbed offset shows its newest value: with 10 values
            // and a scrub of 30, index 9 is read.
            const size_t i =
                StripChartMath::scrubbedIndex(s.values.size(), samplesAgo).value_or(s.values.size() - 1);
            const double v = s.values[i];
            item.value = QString::fromStdString(s.format ? s.format(v) : defaultChartAxis(v));
        }
        // Measured with ShapedText, which also draws these strings, so that widths and drawn text
        // agree.
        item.idWidth = ShapedText::width(idFont(), item.id);
        item.valueWidth = ShapedText::width(legendValueFont(), item.value);
        // Swatch, gap, id, gap, value: an id 20 wide and a value 30 wide make 10 + 5 + 20 + 5 + 30
        // = 70.
        item.size = QSizeF(swatchWidth + itemSpacing + item.idWidth + itemSpacing + item.valueWidth,
                           std::max(idMetrics.height(), valueMetrics.height()));
        items.push_back(std::move(item));
    }
    return items;
}

// Keeps the order of the items, because paintEvent matches the origins computed from these sizes
// to items by index.
std::vector<QSizeF> sizesOf(const std::vector<LegendItem>& items) {
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (const auto& item : items)
        sizes.push_back(item.size);
    return sizes;
}

} // namespace

StripChartView::StripChartView(StripChart chart, QWidget* parent)
    : ThemedWidget(parent), chart_(std::move(chart)) {
    // Without tracking, Qt delivers mouse moves only while a button is held, and hovering would
    // not scrub.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, since a stacked legend grows taller when it wraps in a
    // narrow widget.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    follow(scrub());
}

namespace {

// True when the two draw the same chart (each format compared by the text it gives for the newest
// value, the axis by its text for the top of the scale).
bool sameChart(const StripChart& a, const StripChart& b) {
    if (a.title != b.title || a.maxValue != b.maxValue || a.height != b.height || a.capacity != b.capacity ||
        a.stackedHeader != b.stackedHeader || a.headerHeight != b.headerHeight ||
        a.series.size() != b.series.size() || a.limits.size() != b.limits.size())
        return false;
    // The counts were matched above, so one index is valid in both charts; the series loop relies
    // on the same check.
    for (size_t i = 0; i < a.limits.size(); ++i)
        if (a.limits[i].value != b.limits[i].value || !(a.limits[i].color == b.limits[i].color) ||
            a.limits[i].label != b.limits[i].label)
            return false;
    // A std::function cannot be compared for equality, so its output stands in for it. An unset
    // one counts as defaultChartAxis, the fallback used when painting.
    auto text = [](const std::function<std::string(double)>& format, double value) {
        return format ? format(value) : defaultChartAxis(value);
    };
    for (size_t i = 0; i < a.series.size(); ++i) {
        const ChartSeries &x = a.series[i], &y = b.series[i];
        // NaN differs from itself, so a chart holding such a reading counts as changed and is
        // repainted.
        if (x.id != y.id || !(x.color == y.color) || x.values != y.values || x.fill != y.fill) return false;
        if (!x.values.empty() && text(x.format, x.values.back()) != text(y.format, y.values.back()))
            return false;
    }
    // Without a fixed maximum, both axes are probed with the value 1 rather than with a scale
    // computed from the data.
    const double top = a.maxValue.value_or(1);
    return text(a.axis, top) == text(b.axis, top);
}

// A layer drawn at the device's pixel ratio is copied pixel for pixel only under a plain scale by
// that ratio; any other transform paints directly.
bool copiesPixelForPixel(const QTransform& t, double dpr) {
    // Translation passes this test too, as Qt orders its transform types from none through
    // translate to scale. At a ratio of 2 both factors must be exactly 2.
    return t.type() <= QTransform::TxScale && t.m11() == dpr && t.m22() == dpr && dpr > 0;
}

} // namespace

void StripChartView::setChart(StripChart chart) {
    // A redraw for another monitor's change often brings the same readings: nothing to paint.
    if (sameChart(chart, chart_)) return;
    // These fields feed heightForWidth, so a change in one must make the parent layout ask again.
    // They are compared before the move below overwrites the old chart.
    const bool relayout = chart.height != chart_.height || chart.series.size() != chart_.series.size() ||
                          chart.headerHeight != chart_.headerHeight ||
                          chart.stackedHeader != chart_.stackedHeader;
    chart_ = std::move(chart);
    // Outdates the height remembered in header_, which carries the count it was measured under.
    ++chartsSet_;
    if (relayout) updateGeometry();
    update();
}

ChartScrub* StripChartView::scrub() const {
    // Looked up on each call, because the answer can change when the widget is moved to another
    // parent. The cast lets const methods hand out the chart's own scrub as one that can be
    // changed.
    ChartScrub* shared = ChartScrub::of(this);
    return shared ? shared : const_cast<ChartScrub*>(&own_);
}

void StripChartView::follow(ChartScrub* scrub) {
    // Connecting again to the same scrub would add a second connection and a second update call
    // for each change.
    if (followed_ == scrub) return;
    // followed_ is a QPointer and turns null when its scrub is destroyed, so a dead one is not
    // touched here.
    if (followed_) disconnect(followed_, nullptr, this, nullptr);
    followed_ = scrub;
    connect(scrub, &ChartScrub::changed, this, qOverload<>(&QWidget::update));
}

bool StripChartView::event(QEvent* event) {
    // After these events the lookup may find a different scrub. Following it again costs little
    // when nothing changed, because follow returns early.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
        event->type() == QEvent::DynamicPropertyChange)
        follow(scrub());
    return ThemedWidget::event(event);
}

double StripChartView::axisHeight() const {
    return QFontMetricsF(axisFont()).height();
}

double StripChartView::naturalHeaderHeight(double width) const {
    const double titleH = QFontMetricsF(titleFont()).height();
    if (StripChartMath::stacked(chart_)) {
        // The scrub position is part of the measurement: it changes the value texts, hence their
        // widths, and so possibly where the legend wraps.
        const std::optional<int> samplesAgo = scrub()->samplesAgo();
        if (header_ && header_->chart == chartsSet_ && header_->width == width &&
            header_->samplesAgo == samplesAgo)
            return header_->height;
        const auto items = legend(chart_, samplesAgo);
        // The gaps 12 and 6 must equal those passed to FlowLayout::place in paintEvent, or the
        // measured height would not fit the placed rows.
        const double legendH =
            items.empty() ? 0 : FlowLayout::measure(sizesOf(items), width, 12, 6.0).height();
        // With a title 14 high and a legend 30 high this is 14 + 8 + 30 = 52; without items the
        // gap goes too.
        const double height = titleH + (items.empty() ? 0 : rowSpacing + legendH);
        header_ = HeaderMeasure{chartsSet_, width, samplesAgo, height};
        return height;
    }
    // Beside the title every legend item is one line high, whatever its text.
    if (chart_.series.empty()) return titleH;
    return std::max({titleH, QFontMetricsF(idFont()).height(), QFontMetricsF(legendValueFont()).height()});
}

// The larger of the two wins, so a height imposed to align neighbouring charts cannot cut off this
// chart's own header.
double StripChartView::headerHeight(double innerWidth) const {
    return std::max(chart_.headerHeight, naturalHeaderHeight(innerWidth));
}

int StripChartView::heightForWidth(int width) const {
    const double inner = std::max(width - 2 * padding, 1.0);
    // With a header of 20, a chart height of 100 and an axis of 10, the sum is 24 + 20 + 8 + 100 +
    // 8 + 10 = 170. Rounding up keeps fractional font heights from shrinking the canvas.
    return int(std::ceil(2 * padding + headerHeight(inner) + rowSpacing + chart_.height + rowSpacing +
                         axisHeight()));
}

QSize StripChartView::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QSize StripChartView::minimumSizeHint() const {
    return QSize(int(2 * padding + 40), heightForWidth(int(2 * padding + 40)));
}

// Undoes the sum in heightForWidth: at a height of 170 with the same parts, the canvas runs from y
// 40 to y 140. A shorter widget still gets a canvas of chart_.height, and a taller one gives its
// extra room to the plot.
QRectF StripChartView::canvasRect() const {
    const double inner = std::max(width() - 2 * padding, 1.0);
    const double top = padding + headerHeight(inner) + rowSpacing;
    const double bottom = height() - padding - axisHeight() - rowSpacing;
    return QRectF(padding, top, inner, std::max(bottom - top, chart_.height));
}

void StripChartView::resizeEvent(QResizeEvent* event) {
    // Kept for hover, which turns pointer positions into samples between paints.
    canvasSize_ = canvasRect().size();
    ThemedWidget::resizeEvent(event);
}

void StripChartView::hover(QPointF position) {
    const QRectF canvas = canvasRect();
    ChartScrub* s = scrub();
    // The header, the padding and the time axis lie outside the canvas, so moving onto them ends
    // the scrub as leaving the widget does.
    if (!canvas.contains(position)) {
        s->clear(chart_.title);
        return;
    }
    // The canvas's left edge is taken off because plotRect starts at x 0 of the canvas.
    s->setSamplesAgo(StripChartMath::samplesAgoAt(position.x() - canvas.left(), canvasSize_, chart_));
    // paintEvent compares this title with its own to decide which chart shows the time label.
    s->setSource(chart_.title);
}

void StripChartView::mouseMoveEvent(QMouseEvent* event) {
    hover(event->position());
    ThemedWidget::mouseMoveEvent(event);
}

void StripChartView::leaveEvent(QEvent* event) {
    scrub()->clear(chart_.title);
    ThemedWidget::leaveEvent(event);
}

// Expects a painter already moved to canvas coordinates; paintSeries calls it either on the widget
// or on its layer.
void StripChartView::drawSeries(QPainter& p, const QRectF& plot, double st, double top, bool dots) const {
    using namespace StripChartMath;
    const MissionColors& m = ThemeRuntime::mission();
    // One path per series, points computed as they are added.
    for (const ChartSeries& series : chart_.series) {
        const size_t n = series.values.size();
        // With no values, both values[0] and the n − 1 inside xOf would be out of range.
        if (n == 0) continue;
        const QColor colour = paint(resolve(series.color, m));
        QPainterPath line;
        line.reserve(int(n) + 3);
        line.moveTo(xOf(plot, st, n, 0), yOf(plot, top, series.values[0]));
        for (size_t k = 1; k < n; ++k)
            line.lineTo(xOf(plot, st, n, k), yOf(plot, top, series.values[k]));
        const QPointF newest = line.currentPosition();
        if (series.fill) {
            // A copy of the line is dropped to the baseline at both ends and closed, so the stroke
            // below still follows only the readings.
            QPainterPath area = line;
            area.lineTo(newest.x(), plot.bottom());
            area.lineTo(xOf(plot, st, n, 0), plot.bottom());
            area.closeSubpath();
            // The gradient spans the plot, not the area, so a given height has the same strength
            // of tint whatever the series' peak.
            QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
            QColor c0 = colour, c1 = colour, c2 = colour;
            c0.setAlphaF(colour.alphaF() * 0.26f);
            c1.setAlphaF(colour.alphaF() * 0.08f);
            c2.setAlphaF(0);
            gradient.setColorAt(0, c0);
            gradient.setColorAt(0.5, c1);
            gradient.setColorAt(1, c2);
            p.fillPath(area, gradient);
        }
        QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.strokePath(line, pen);
        // Dots mark the newest reading and are left out during a scrub, when paintEvent draws
        // rings at the chosen sample instead.
        if (dots) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(newest, 2.5, 2.5);
        }
    }
}

void StripChartView::paintSeries(QPainter& p, const QRectF& plot, double st, double top, bool dots) {
    const MissionColors& m = ThemeRuntime::mission();
    // Holds copies of the values and the resolved colours, so a new reading or a theme change
    // makes the key differ. The device ratio is included because it sets the layer's resolution.
    SeriesKey key{plot, st, top, dots, p.device()->devicePixelRatioF(), {}};
    for (const ChartSeries& series : chart_.series)
        key.series.push_back({series.values, paint(resolve(series.color, m)).rgba(), series.fill});
    // The layer is blitted at whole device pixels; any other transform paints directly.
    const QTransform& t = p.deviceTransform();
    const double dpr = key.ratio;
    if (!copiesPixelForPixel(t, dpr)) {
        drawSeries(p, plot, st, top, dots);
        return;
    }
    // The layer's logical origin, a little outside the plot for the pen and the newest dot.
    const QPointF wanted = t.map(plot.topLeft() - QPointF(margin, margin));
    const QPointF device(std::floor(wanted.x()), std::floor(wanted.y()));
    // At a ratio of 2, a wanted x of 37.5 gives device pixel 37 and an offset of 0.25. Drawing the
    // layer with that shift puts the curve where direct painting would.
    const QPointF offset = (wanted - device) / dpr; // the part of a device pixel the plot sits off it
    // The offset is tested apart from the key: a widget moved by part of a pixel has the same key
    // but needs a new layer.
    if (!(key == seriesKey_) || layer_.isNull() || offset != layerOffset_) {
        // The margin counts on both sides, and 2 device pixels more take up the offset: a 336 ×
        // 100 plot at ratio 2 needs 690 × 218.
        const QSize size(int(std::ceil((plot.width() + 2 * margin) * dpr + 2)),
                         int(std::ceil((plot.height() + 2 * margin) * dpr + 2)));
        layer_ = QPixmap(size);
        layer_.setDevicePixelRatio(dpr);
        layer_.fill(Qt::transparent);
        QPainter lp(&layer_);
        lp.setRenderHint(QPainter::Antialiasing);
        // Puts the plot's corner one margin inside the layer, plus the fractional offset.
        lp.translate(offset + QPointF(margin, margin) - plot.topLeft());
        drawSeries(lp, plot, st, top, dots);
        lp.end();
        seriesKey_ = std::move(key);
        layerOffset_ = offset;
    }
    p.save();
    // The layer is already smoothed; filtering it again during the copy would blur it.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The whole device pixel is mapped back to logical coordinates, because drawPixmap applies the
    // painter's transform once more.
    p.drawPixmap(t.inverted().map(device), layer_);
    p.restore();
}

void StripChartView::paintBackdrop(QPainter& p, const QRectF& canvas, const QRectF& plot, double st,
                                   double top) const {
    using namespace StripChartMath;
    const MissionColors& m = ThemeRuntime::mission();
    MissionTile::paintTile(p, rect());
    p.save();
    p.translate(canvas.topLeft());
    const QFontMetricsF gridMetrics(gridFont());
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - i * plot.height() / 4;
        p.setPen(QPen(paint(m.grid, i == 0 ? 1 : 0.7), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (i == 0) continue;
        const QString label =
            QString::fromStdString(chart_.axis ? chart_.axis(top * i / 4) : defaultChartAxis(top * i / 4));
        p.setPen(paint(m.faint));
        ShapedText::draw(p, QPointF(plot.left() + 1, y - 2 - gridMetrics.descent()), gridFont(), label);
    }
    QPen timePen(paint(m.grid, 0.35), 1);
    timePen.setDashPattern({1, 5});
    p.setPen(timePen);
    for (int seconds : {60, 120, 180, 240}) {
        // Minutes are counted in samples from the right edge: at a step of 1 point the lines stand
        // 60 points apart.
        const double x = plot.right() - st * seconds;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    const QFontMetricsF limitMetrics(limitFont());
    for (const ChartLimit& limit : chart_.limits) {
        // A fixed maximum can lie below a limit. yOf would clamp such a limit to the top edge and
        // show it at a value it does not have.
        if (limit.value > top) continue;
        const double y = yOf(plot, top, limit.value);
        const Color c = resolve(limit.color, m);
        QPen pen(paint(c, 0.8), 1);
        pen.setDashPattern({5, 3});
        p.setPen(pen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        const QString label = capitals(QString::fromStdString(limit.label));
        p.setPen(paint(c));
        ShapedText::draw(p,
                         QPointF(plot.right() - 3 - ShapedText::width(limitFont(), label),
                                 limitLabelBaseline(plot, y, limitMetrics.ascent(), limitMetrics.descent())),
                         limitFont(), label);
    }
    // Ends the shift to the canvas; the time axis below is placed in widget coordinates.
    p.restore();

    // The fixed five-minute axis, spread edge to edge.
    static const QString labels[] = {QStringLiteral("\u22125 MIN"), QStringLiteral("\u22124"),
                                     QStringLiteral("\u22123"),     QStringLiteral("\u22122"),
                                     QStringLiteral("\u22121"),     QStringLiteral("NOW")};
    const double inner = std::max(width() - 2 * padding, 1.0);
    const QFontMetricsF am(axisFont());
    double total = 0;
    for (const QString& l : labels)
        total += ShapedText::width(axisFont(), l);
    // Six labels leave five gaps: 336 points of width less 136 of text gives 40 each. When the
    // text is wider than the room, the gap stays at 0.
    const double gap = std::max((inner - total) / 5, 0.0);
    double x = padding;
    const double axisTop = canvas.bottom() + rowSpacing;
    p.setPen(paint(m.faint));
    for (const QString& l : labels) {
        ShapedText::draw(p, QPointF(x, axisTop + am.ascent()), axisFont(), l);
        x += ShapedText::width(axisFont(), l) + gap;
    }
}

void StripChartView::paintBackdropCached(QPainter& p, const QRectF& canvas, const QRectF& plot, double st,
                                         double top) {
    // The tile, grid, limits and axis change with the scale or the size, not with each reading: they
    // are drawn once into a layer that every reading's frame copies.
    const QTransform& t = p.deviceTransform();
    const double dpr = p.device()->devicePixelRatioF();
    const QPointF origin = t.map(QPointF(0, 0));
    // This layer has no fractional offset as the series layer has, so a widget whose origin falls
    // between device pixels is painted directly.
    if (!copiesPixelForPixel(t, dpr) || origin != QPointF(std::floor(origin.x()), std::floor(origin.y()))) {
        paintBackdrop(p, canvas, plot, st, top);
        return;
    }
    const MissionColors& m = ThemeRuntime::mission();
    BackdropKey key{size(), dpr, canvas, plot, st, top, {}, {}, {}};
    key.colours = {paint(m.tile).rgba(), paint(m.tileBorder).rgba(), paint(m.grid).rgba(),
                   paint(m.faint).rgba()};
    // The texts stand in for the axis function, which cannot be compared, and must be made for the
    // same four values that paintBackdrop labels.
    for (int i = 1; i <= 4; ++i)
        key.labels.push_back(chart_.axis ? chart_.axis(top * i / 4) : defaultChartAxis(top * i / 4));
    for (const ChartLimit& limit : chart_.limits) {
        key.labels.push_back(limit.label);
        key.limits.push_back({limit.value, paint(resolve(limit.color, m)).rgba()});
    }
    if (backdrop_.isNull() || !(key == backdropKey_)) {
        // Covers the whole widget, because the tile and the time axis lie outside the canvas.
        backdrop_ = QPixmap((QSizeF(size()) * dpr).toSize());
        backdrop_.setDevicePixelRatio(dpr);
        backdrop_.fill(Qt::transparent);
        QPainter b(&backdrop_);
        b.setRenderHint(QPainter::Antialiasing);
        paintBackdrop(b, canvas, plot, st, top);
        b.end();
        backdropKey_ = std::move(key);
    }
    p.drawPixmap(QPointF(0, 0), backdrop_);
}

void StripChartView::paintEvent(QPaintEvent*) {
    using namespace StripChartMath;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    const ChartScrub* s = scrub();
    const std::optional<int> samplesAgo = s->samplesAgo();
    const QRectF canvas = canvasRect();
    // Refreshed here as well as on resize, since a change in the header's height moves the canvas
    // without a resize.
    canvasSize_ = canvas.size();
    const QRectF plot = plotRect(canvas.size());
    const double st = step(plot, chart_.capacity);
    const double top = scaleTop(chart_);
    // Comes first because it fills the tile, which would cover anything drawn before it.
    paintBackdropCached(p, canvas, plot, st, top);

    // Header: the title, then the legend under it or beside it.
    const double inner = std::max(width() - 2 * padding, 1.0);
    const QFontMetricsF titleMetrics(titleFont());
    const QString title = capitals(QString::fromStdString(chart_.title));
    const auto items = legend(chart_, samplesAgo);
    const auto sizes = sizesOf(items);
    std::vector<QPointF> origins;
    double titleWidth = inner;
    if (stacked(chart_)) {
        // The very tall rectangle leaves only the width to decide where the legend wraps.
        origins = FlowLayout::place(
            sizes, QRectF(padding, padding + titleMetrics.height() + rowSpacing, inner, 1e6), 12, 6.0);
    } else {
        double legendWidth = 0;
        for (const QSizeF& size : sizes)
            legendWidth += size.width() + 12;
        // The title keeps its room first; the legend takes the rest, at least 6 after the title.
        titleWidth = std::min(titleMetrics.horizontalAdvance(title), inner);
        // The legend is right-aligned unless the title is in the way. With an inner width of 336,
        // a title of 80 and two items of 70, it starts at 348 − 152 = 196, well past the title's
        // limit of 98.
        double x = std::max(padding + titleWidth + 6, padding + inner - std::max(legendWidth - 12, 0.0));
        const double rowH = naturalHeaderHeight(inner);
        for (const QSizeF& size : sizes) {
            origins.emplace_back(x, padding + (rowH - size.height()) / 2);
            x += size.width() + 12;
        }
    }
    p.setFont(titleFont());
    p.setPen(paint(m.dull));
    const double titleTop =
        stacked(chart_) ? padding : padding + (naturalHeaderHeight(inner) - titleMetrics.height()) / 2;
    p.drawText(QRectF(padding, titleTop, titleWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
    // Yellow tells the reader that the legend is showing a scrubbed position rather than the live
    // readings.
    const QColor valueColour = paint(samplesAgo ? m.yellow : m.ink);
    const QFontMetricsF idMetrics(idFont()), valueMetrics(legendValueFont());
    // A line's baseline when the line is centred in `box`, as Qt::AlignVCenter places it.
    auto centredBaseline = [](const QRectF& box, const QFontMetricsF& metrics) {
        return box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const LegendItem& item = items[i];
        // Origins, items and series share one order, so the same index fits all three.
        const QRectF box(origins[i], item.size);
        const QColor seriesColour = paint(resolve(chart_.series[i].color, m));
        p.fillRect(QRectF(box.left(), box.center().y() - 1, swatchWidth, 2), seriesColour);
        double x = box.left() + swatchWidth + itemSpacing;
        p.setPen(paint(m.faint));
        ShapedText::draw(p, QPointF(x, centredBaseline(box, idMetrics)), idFont(), item.id);
        x += item.idWidth + itemSpacing;
        p.setPen(valueColour);
        ShapedText::draw(p, QPointF(x, centredBaseline(box, valueMetrics)), legendValueFont(), item.value);
    }

    // The plot.
    p.save();
    p.translate(canvas.topLeft());

    // Series: the lines and fills, kept as a layer while they and the plot stay the same.
    paintSeries(p, plot, st, top, !samplesAgo);

    // The scrub, on every chart that shares it; the time label only on the one under the pointer.
    if (samplesAgo && *samplesAgo >= 0 && size_t(*samplesAgo) < sampleCount(chart_)) {
        const double x = plot.right() - st * *samplesAgo;
        p.setPen(QPen(paint(m.dull, 0.7), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        for (const ChartSeries& series : chart_.series) {
            const auto index = scrubbedIndex(series.values.size(), samplesAgo);
            // A series that does not reach back this far gets no ring, though the scrub line still
            // crosses the chart.
            if (!index) continue;
            const QPointF at(x, yOf(plot, top, series.values[*index]));
            p.setPen(Qt::NoPen);
            p.setBrush(paint(m.top));
            // The filled disc hides the trace beneath, so the coloured ring drawn over it stays
            // readable.
            p.drawEllipse(at, 3.5, 3.5);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(paint(resolve(series.color, m)), 1.5));
            p.drawEllipse(at, 3, 3);
        }
        if (s->source() == chart_.title) {
            const QString label = QString::fromStdString(timeLabel(*samplesAgo));
            const QFontMetricsF tm(timeFont());
            const double w = tm.horizontalAdvance(label);
            // Right of the middle the label goes to the left of the line, which keeps it from
            // running off the right edge when scrubbing near the newest sample.
            const double left = x > plot.center().x() ? x - 4 - w : x + 4;
            p.setFont(timeFont());
            p.setPen(paint(m.yellow));
            // The baseline sits just above the plot, in the band that plotRect keeps free for this
            // label.
            p.drawText(QPointF(left, plot.top() - 1 - tm.descent()), label);
        }
    }
    p.restore();
}

} // namespace ostrilan::ui
