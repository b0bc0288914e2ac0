/*
 * Paints small quantity displays from numbers the caller supplies. The bars and the sparkline keep
 * the raw values and compute their geometry anew at each paint through static functions, so a
 * resize needs no recalculation. SegmentedBar uses one layout for painting and for finding the
 * segment under the pointer, which keeps tooltips in step with the picture. The setters store a
 * value and request a repaint.
 */
#include "ui/components/Bars.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QToolTip>

#include "foundation/Fmt.h"
#include "ui/components/Painting.h"

namespace ostrilan::ui {

double clampFraction(double fraction) {
    // NaN needs its own test: it is not below 0, and std::min would hand it back unchanged.
    if (std::isnan(fraction) || fraction < 0) return 0;
    return std::min(fraction, 1.0);
}

Hatch::Hatch(Tint colour, double spacing, QWidget* parent)
    : ThemedWidget(parent), colour_(colour), spacing_(spacing) {}

void Hatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Painting::hatch(p, rect(), colour_.resolve(), spacing_);
}

MeterBar::MeterBar(double fraction, Tint tint, double height, QWidget* parent)
    : ThemedWidget(parent), fraction_(fraction), tint_(tint), height_(height) {
    // Takes any width offered, while the height stays at the one from sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MeterBar::setFraction(double fraction) {
    fraction_ = fraction;
    update();
}

void MeterBar::setTint(Tint tint) {
    tint_ = tint;
    update();
}

// The minimum equals the height, so the fill is never narrower than a round dot. At 120 × 8, a
// fraction of 0.5 gives 60, while 0.02 gives 2.4 and is raised to 8; 0 gives 8 as well.
double MeterBar::fillWidth(double fraction, double width, double height) {
    return std::max(clampFraction(fraction) * width, height);
}

QSize MeterBar::sizeHint() const {
    // Rounded up so that a height such as 6.5 is not cut off at the bottom.
    return QSize(120, int(std::ceil(height_)));
}

void MeterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height_);
    p.fillPath(Painting::capsule(track), ThemeRuntime::resolve(ThemeRuntime::colors().track));
    const QRectF fill(0, 0, fillWidth(fraction_, width(), height_), height_);
    p.save();
    // The fill and its hatching are drawn as rectangles; the clip gives them their round ends.
    p.setClipPath(Painting::capsule(fill));
    p.fillRect(fill, tint_.resolve());
    Painting::hatch(p, fill, QColor(255, 255, 255, int(std::lround(0.18 * 255))), 5);
    p.restore();
}

SizeBar::SizeBar(double fraction, Tint tint, QWidget* parent)
    : ThemedWidget(parent), fraction_(fraction), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SizeBar::setFraction(double fraction) {
    // An unchanged value costs no repaint. NaN differs even from itself, so it always repaints.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

// At 100 wide, a fraction of 0.01 would be 1 and is raised to 3; 0 also shows 3.
double SizeBar::fillWidth(double fraction, double width) {
    return std::max(clampFraction(fraction) * width, 3.0);
}

QSize SizeBar::sizeHint() const {
    return QSize(120, 4);
}

void SizeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Painting::capsule(QRectF(0, 0, width(), 4)),
               ThemeRuntime::resolve(ThemeRuntime::colors().track));
    p.fillPath(Painting::capsule(QRectF(0, 0, fillWidth(fraction_, width()), 4)), tint_.resolve());
}

SegmentedBar::SegmentedBar(std::vector<BarSegment> segments, std::optional<int64_t> total, double height,
                           QWidget* parent)
    : ThemedWidget(parent), segments_(std::move(segments)), total_(total), height_(height) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Assistive technologies read the segments the pointer's tooltips show, in order.
    QStringList parts;
    // Reads the member, as the parameter has been moved from. Segments that are not drawn or have
    // no label are left out.
    for (const BarSegment& segment : segments_)
        if (segment.value > 0 && !segment.label.empty()) parts << QString::fromStdString(helpText(segment));
    setAccessibleDescription(parts.join(", "));
}

// Shares the width left after the gaps in proportion to value. At 200 wide, values 30, 0 and 10
// leave 198.5 after one gap: the first gets 148.875 at 0, the last 49.625 at 150.375, ending at
// 200. A total above the sum leaves bare track at the end.
std::vector<SegmentedBar::Placed> SegmentedBar::layout(const std::vector<BarSegment>& segments,
                                                       std::optional<int64_t> total, double width) {
    const int64_t sum = std::accumulate(segments.begin(), segments.end(), int64_t{0},
                                        [](int64_t a, const BarSegment& s) { return a + s.value; });
    const int64_t whole = total.value_or(sum);
    // A whole of 0 or less would otherwise divide by zero or flip the sign.
    const double divisor = whole >= 2 ? double(whole) : 1.0;
    std::vector<Placed> out;
    size_t visible = 0;
    for (const auto& s : segments)
        if (s.value > 0) ++visible;
    const double gaps = visible == 0 ? 0 : gap * double(visible - 1);
    double x = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].value <= 0) continue;
        // Widening a tiny segment to 2 takes nothing from the others, so the row can run past the
        // width; paintEvent clips it there.
        const double w = std::max((width - gaps) * double(segments[i].value) / divisor, 2.0);
        // The index is kept because skipped segments shift the positions: in the example above the
        // results refer to segments 0 and 2.
        out.push_back({i, x, w});
        x += w + gap;
    }
    return out;
}

std::string SegmentedBar::helpText(const BarSegment& segment) {
    return segment.label + " " + Fmt::bytes(segment.value);
}

QSize SegmentedBar::sizeHint() const {
    return QSize(200, int(std::ceil(height_)));
}

void SegmentedBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), height_);
    // Rounds the bar's outer corners, while edges between segments stay straight. A height of 12
    // gives a radius of 5.
    p.setClipPath(Painting::roundedRect(bar, height_ / 2.4));
    p.fillRect(bar, ThemeRuntime::resolve(ThemeRuntime::colors().track));
    for (const Placed& placed : layout(segments_, total_, width())) {
        const BarSegment& s = segments_[placed.index];
        const QRectF r(placed.x, 0, placed.width, height_);
        p.fillRect(r, s.color.resolve());
        if (s.hatched) Painting::hatch(p, r, QColor(255, 255, 255, int(std::lround(0.22 * 255))), 4);
    }
}

bool SegmentedBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const Placed& placed : layout(segments_, total_, width())) {
            // Only x counts. The gaps and the bare track belong to no segment, so there the
            // tooltip is hidden.
            if (help->pos().x() >= placed.x && help->pos().x() < placed.x + placed.width) {
                QToolTip::showText(help->globalPos(),
                                   QString::fromStdString(helpText(segments_[placed.index])), this);
                return true;
            }
        }
        QToolTip::hideText();
        // Ignored, so that Qt can offer the event to the parent widget; returning true keeps the
        // base class from handling it here.
        event->ignore();
        return true;
    }
    return ThemedWidget::event(event);
}

Sparkline::Sparkline(std::vector<double> values, std::optional<double> maxValue, Tint tint, QWidget* parent)
    : ThemedWidget(parent), values_(std::move(values)), maxValue_(maxValue), tint_(tint) {}

void Sparkline::setValues(std::vector<double> values) {
    values_ = std::move(values);
    update();
}

void Sparkline::setTint(Tint tint) {
    tint_ = tint;
    update();
}

// Scales values so that the peak touches the top and 0 the bottom. Values 0, 5 and 10 at 100 × 20
// without a given maximum become (0, 20), (50, 10) and (100, 0). Values above a given maximum stay
// at the top edge.
std::vector<QPointF> Sparkline::points(const std::vector<double>& values, std::optional<double> maxValue,
                                       double width, double height) {
    double peak =
        maxValue ? *maxValue : (values.empty() ? 1.0 : *std::max_element(values.begin(), values.end()));
    // Written as a negation so that NaN is caught too. All-zero values then give a flat line at
    // the bottom instead of a division by zero.
    if (!(peak > 0.0001)) peak = 0.0001;
    const size_t n = values.size();
    // A single value has no interval to divide by; its point lies at x 0.
    const double step = n < 2 ? width : width / double(n - 1);
    std::vector<QPointF> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.emplace_back(step * double(i), height * (1 - std::min(peak, values[i]) / peak));
    return out;
}

QSize Sparkline::sizeHint() const {
    return QSize(120, 28);
}

void Sparkline::paintEvent(QPaintEvent*) {
    const auto pts = points(values_, maxValue_, width(), height());
    if (pts.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    QPainterPath area;
    // The area runs down to the bottom edge at both ends, so the gradient fills everything below
    // the line.
    area.moveTo(pts.front().x(), h);
    for (const QPointF& pt : pts)
        area.lineTo(pt);
    area.lineTo(pts.back().x(), h);
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, tint_.resolve(0.35));
    fill.setColorAt(1, tint_.resolve(0.02));
    p.fillPath(area, fill);
    QPainterPath line;
    line.moveTo(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    // Drawn after the area, so the line lies on top of the gradient.
    QPen pen(tint_.resolve(), 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.strokePath(line, pen);
}

} // namespace ostrilan::ui
