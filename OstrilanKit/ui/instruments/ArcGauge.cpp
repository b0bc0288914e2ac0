/*
 * Paints a dial gauge in two steps: a pixmap of ticks, zones and empty track, then the value arc,
 * peak mark and texts drawn afresh over it. Value and peak become angles through static helpers
 * that hold them to the scale. A finished dial also goes into a short list shared by all gauges,
 * found by a key of what it was drawn from. A new model repaints and renews the accessible text,
 * and asks for a new layout only if the size hint may change.
 */
#include "ui/instruments/ArcGauge.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/components/Accessibility.h"
#include "ui/components/Labels.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QFont titleFont(double s) {
    return UiFont::tracked(std::max(0.07 * s, 8.5), QFont::Medium, 1.4);
}
QFont captionFont(double s) {
    return UiFont::font(std::max(0.066 * s, 8.5));
}

// One line of text in `width`: its font shrunk as far as `minimumScale` to fit, then the text cut
// with "…" if it still does not.
std::pair<QFont, QString> fitted(const QString& text, QFont font, double width, double minimumScale) {
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > width && natural > 0) {
        const double scale = std::max(width / natural, minimumScale);
        font.setPointSizeF(font.pointSizeF() * scale);
        // Absolute spacing does not follow the point size, so it is scaled alongside.
        font.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * scale);
    }
    return {font, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
}

// The same, centred in `box`.
void drawFitted(QPainter& p, const QRectF& box, const QString& text, const QFont& font, double minimumScale,
                const QColor& colour) {
    const auto [shrunk, shown] = fitted(text, font, box.width(), minimumScale);
    p.setFont(shrunk);
    p.setPen(colour);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, shown);
}

constexpr double titleScale = 0.8; // the least the title shrinks to before it is cut

QString titleText(const ArcGaugeModel& model) {
    return capitals(QString::fromStdString(model.title));
}

} // namespace

ArcGauge::ArcGauge(ArcGaugeModel model, QWidget* parent) : ThemedWidget(parent), model_(std::move(model)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Accessibility::classRole<ArcGauge>(QAccessible::StaticText);
    speak();
}

void ArcGauge::setModel(ArcGaugeModel model) {
    // Just what sizeHint measures: the caption counts by being there, not by its words, since it
    // is fitted into one line as wide as the dial.
    const bool resized = model.size != model_.size ||
                         model.caption.has_value() != model_.caption.has_value() ||
                         model.title != model_.title;
    model_ = std::move(model);
    if (resized) updateGeometry();
    update();
    speak();
}

void ArcGauge::speak() {
    const QString title = QString::fromStdString(model_.title);
    if (accessibleName() != title) setAccessibleName(title);
    Accessibility::setFigure(this, QString::fromStdString(figure(model_)));
}

std::string ArcGauge::figure(const ArcGaugeModel& model) {
    std::string text = model.value ? valueText(model) : "no reading";
    if (model.value && !model.unit.empty()) text += " " + model.unit;
    if (model.caption && !model.caption->empty()) text += ", " + *model.caption;
    return text;
}

double ArcGauge::valueEndAngle(double value, double maxValue) {
    // With a zero scale this gives infinity or not a number, no trap, and the tests of maxValue
    // below turn it away. A reading of 50 of 100 ends at 270°, the top; one of 0 still ends at
    // 136.08°, so a sliver of arc shows.
    const double f = value / maxValue;
    if (maxValue > 0 && f >= 1) return angleOf(1);
    if (maxValue > 0 && f >= 0) return angleOf(std::max(f, 0.004));
    return angleOf(0.004); // no scale, a negative reading or not a number
}

double ArcGauge::peakAngle(double peak, double maxValue) {
    const double p = peak / maxValue;
    if (maxValue > 0 && p >= 0) return angleOf(std::min(p, 1.0));
    return startAngle;
}

std::optional<size_t> ArcGauge::arcZone(const std::vector<GaugeZone>& zones, std::optional<double> value,
                                        double maxValue) {
    double fraction = 0;
    if (value && maxValue > 0 && *value / maxValue >= 0) fraction = std::min(*value / maxValue, 1.0);
    // From the back, so the last match in list order wins and the zones need a rising `from`. With
    // zones from 0, 0.7 and 0.9, a reading of 75 of 100 passes over 0.9 and takes 0.7. `to` is not
    // looked at: a gap takes the zone below it.
    for (size_t i = zones.size(); i-- > 0;)
        if (zones[i].from <= fraction) return i;
    return std::nullopt;
}

std::string ArcGauge::valueText(const ArcGaugeModel& model) {
    if (!model.value) return "—";
    // Calling an empty std::function would throw, so a model without a format falls back to the
    // default one.
    return model.format ? model.format(*model.value) : defaultChartAxis(*model.value);
}

QSize ArcGauge::sizeHint() const {
    const double s = model_.size;
    // The same stack as paintEvent lays out: dial, a gap of 0.05, title, then 2 and the caption.
    // Change both together, or the last line is cut off.
    double h = s + 0.05 * s + QFontMetricsF(titleFont(s)).height();
    if (model_.caption) h += 2 + QFontMetricsF(captionFont(s)).height();
    // As wide as the dial, or as its title where that is wider ("QUIETEST CORE" under a small dial).
    const double title = QFontMetricsF(titleFont(s)).horizontalAdvance(titleText(model_));
    return QSize(int(std::ceil(std::max(s, title))), int(std::ceil(h)));
}

QString ArcGauge::shownTitle(const ArcGaugeModel& model, double width) {
    return fitted(titleText(model), titleFont(model.size), width, titleScale).second;
}

namespace {

constexpr size_t keptDialCount = 8;

} // namespace

std::vector<std::pair<ArcGauge::DialKey, QPixmap>>& ArcGauge::keptDials() {
    // Never destroyed: pixmaps must not outlive the application object, which goes first.
    static auto* kept = new std::vector<std::pair<DialKey, QPixmap>>;
    return *kept;
}

QPixmap ArcGauge::sharedDial(const DialKey& key) {
    for (const auto& [kept, dial] : keptDials())
        if (kept == key) return dial;
    return {};
}

void ArcGauge::keepDial(DialKey key, const QPixmap& dial) {
    auto& kept = keptDials();
    // The oldest made goes first, however lately it was used. QPixmap shares its data by count, so
    // a gauge still holding that dial in `dial_` keeps it.
    if (kept.size() >= keptDialCount) kept.erase(kept.begin());
    kept.emplace_back(std::move(key), dial);
}

void ArcGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    auto colour = [](const Color& c, double opacity = 1.0) {
        return ThemeRuntime::resolve(c.opacity(c.alpha() * opacity));
    };
    const double s = model_.size;
    const double left = (width() - s) / 2;
    const QPointF c(left + s / 2, s / 2);
    // A margin of 0.1 of the size stays outside the track for the ticks: at 120, R is 48 and the
    // major ticks end at 58.8, just inside 60.
    const double R = s / 2 - 0.1 * s;
    const double L = std::max(0.034 * s, 2.0);

    auto arcPen = [&](const QColor& col) {
        QPen pen(col, L, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        return pen;
    };
    // The dial (ticks, zones and the empty track) is drawn once per size, ratio and colours.
    const double ratio = p.device()->devicePixelRatioF();
    // Resolved colours stand here rather than the theme, so a theme change fails to match by
    // itself. Anything new drawn into the dial must be added to the key, or gauges would share a
    // wrong picture.
    DialKey key{s,
                width(),
                height(),
                ratio,
                {colour(m.faint, 0.5).rgba(), colour(m.dull, 0.75).rgba(), colour(m.grid).rgba()},
                {}};
    for (const GaugeZone& zone : model_.zones)
        key.zones.push_back({zone.from, zone.to, colour(resolve(zone.color, m), 0.75).rgba()});
    if (dial_.isNull() || !(key == dialKey_)) {
        // Another gauge may have drawn this dial already.
        dial_ = sharedDial(key);
        if (dial_.isNull()) {
            // Sized in device pixels, 240 for a width of 120 at a ratio of 2; setting the ratio
            // keeps the drawing below in widget units.
            dial_ = QPixmap((QSizeF(size()) * ratio).toSize());
            dial_.setDevicePixelRatio(ratio);
            dial_.fill(Qt::transparent);
            QPainter d(&dial_);
            d.setRenderHint(QPainter::Antialiasing);
            // Ticks: one path per weight.
            QPainterPath major, minor;
            // Forty steps of 6.75° make 41 ticks; every tenth is major, which puts five at the
            // ends and the quarters.
            for (int i = 0; i <= 40; ++i) {
                const double a = angleOf(i / 40.0);
                const bool isMajor = i % 10 == 0;
                QPainterPath& path = isMajor ? major : minor;
                path.moveTo(pointAt(c, R + 0.035 * s, a));
                path.lineTo(pointAt(c, R + (isMajor ? 0.09 : 0.06) * s, a));
            }
            d.strokePath(minor, QPen(colour(m.faint, 0.5), 1));
            d.strokePath(major, QPen(colour(m.dull, 0.75), 1));

            for (const GaugeZone& zone : model_.zones)
                d.strokePath(arcPath(c, R + 0.016 * s, angleOf(zone.from), angleOf(zone.to)),
                             QPen(colour(resolve(zone.color, m), 0.75), 1.5, Qt::SolidLine, Qt::FlatCap));

            // The pen straddles its path, so a path half its width inside R puts the outer edge on
            // R.
            d.strokePath(arcPath(c, R - L / 2, startAngle, angleOf(1)), arcPen(colour(m.grid)));
            // Ended before the pixmap is kept, as Qt copies a pixmap deeply while it is being
            // painted on.
            d.end();
            keepDial(key, dial_);
        }
        dialKey_ = std::move(key);
    }
    p.drawPixmap(QPointF(0, 0), dial_);

    // Without a reading there is no peak mark either, only the bare dial.
    if (model_.value) {
        const auto zone = arcZone(model_.zones, model_.value, model_.maxValue);
        const Color arc = zone ? resolve(model_.zones[*zone].color, m) : resolve(model_.tint, m);
        p.strokePath(arcPath(c, R - L / 2, startAngle, valueEndAngle(*model_.value, model_.maxValue)),
                     arcPen(colour(arc)));
        if (model_.peak) {
            const double a = peakAngle(*model_.peak, model_.maxValue);
            QPainterPath mark;
            mark.moveTo(pointAt(c, R - L - 0.03 * s, a));
            mark.lineTo(pointAt(c, R + 0.025 * s, a));
            p.strokePath(mark, QPen(colour(m.yellow), 2));
        }
    }

    // The value over its unit, centred in the dial.
    const QFont valueFont = UiFont::font(0.21 * s, QFont::Light);
    const QFont unitFont = UiFont::tracked(std::max(0.066 * s, 8.0), QFont::Medium, 1.2);
    const double valueH = QFontMetricsF(valueFont).height();
    const double unitH = QFontMetricsF(unitFont).height();
    // Taken from the unshrunk heights, so both lines keep their place when a long value shrinks.
    const double stackTop = (s - valueH - 0.02 * s - unitH) / 2;
    const double textLeft = left + 0.2 * s, textWidth = 0.6 * s;
    drawFitted(p, QRectF(textLeft, stackTop, textWidth, valueH), QString::fromStdString(valueText(model_)),
               valueFont, 0.6, colour(m.ink));
    drawFitted(p, QRectF(textLeft, stackTop + valueH + 0.02 * s, textWidth, unitH),
               capitals(QString::fromStdString(model_.unit)), unitFont, 0.7, colour(m.dull));

    // Title and caption under the dial.
    double y = s + 0.05 * s;
    const QFont tf = titleFont(s);
    const double titleH = QFontMetricsF(tf).height();
    // Across the whole width: the title may be wider than the dial.
    drawFitted(p, QRectF(0, y, width(), titleH), titleText(model_), tf, titleScale, colour(m.ink));
    if (model_.caption) {
        y += titleH + 2;
        const QFont cf = captionFont(s);
        drawFitted(p, QRectF(left, y, s, QFontMetricsF(cf).height()), QString::fromStdString(*model_.caption),
                   cf, 0.8, colour(m.faint));
    }
}

} // namespace ostrilan::ui
