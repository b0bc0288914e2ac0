/*
 * Lays out and paints three kinds of list row by hand, without child widgets. Each class keeps its
 * texts and state as members; the size functions measure them with the fonts and spacings declared
 * at the top, and paintEvent places them again with the same ones. The two sides must change
 * together, or text is cut off or gaps appear. Tones become colours during painting, so no row
 * stores a resolved colour.
 */
#include "ui/instruments/InstrumentRows.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "telemetry/TelemetryGlossary.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Labels.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/MissionTile.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Looks the tone up in the current palette at each call; the opacity scales the tone's own alpha.
QColor paint(MissionTone tone, double opacity = 1.0) {
    const Color c = toneColor(tone, ThemeRuntime::mission());
    return ThemeRuntime::resolve(c.opacity(c.alpha() * opacity));
}

// Sizes are rounded up, since a hint rounded down could cut the last fraction of a point off the
// text.
int ceilInt(double v) {
    return int(std::ceil(v));
}

// StatusRow
constexpr double dotSize = 7, dotTop = 4, statusSpacing = 10, statusLineSpacing = 3;
QFont statusTitleFont() {
    return UiFont::tracked(11, QFont::Medium, 1.5);
}
QFont statusDetailFont() {
    return UiFont::font(11);
}

// ReadoutRow
constexpr double readoutSpacing = 10, labelBarSpacing = 6, minimumGap = 4;
QFont readoutLabelFont() {
    return UiFont::font(11.5);
}
QFont readoutValueFont() {
    return UiFont::font(16, QFont::Light);
}

// LinksTable
constexpr double linksSpacing = 8, nameWidth = 78, linkDot = 5;
QFont linkFont(QFont::Weight weight = QFont::Normal) {
    return UiFont::font(10.5, weight);
}

} // namespace

MissionTone statusDotTone(StatusLevel level) {
    switch (level) {
    case StatusLevel::nominal:
    case StatusLevel::good:
        return MissionTone::green;
    case StatusLevel::attention:
        return MissionTone::orange;
    case StatusLevel::critical:
        return MissionTone::red;
    case StatusLevel::off:
        return MissionTone::faint;
    }
    return MissionTone::faint;
}

// Differs from the dot's tone for nominal and good: the dot turns green while the words stay
// faint.
MissionTone statusDetailTone(StatusLevel level) {
    switch (level) {
    case StatusLevel::attention:
        return MissionTone::orange;
    case StatusLevel::critical:
        return MissionTone::red;
    default:
        return MissionTone::faint;
    }
}

StatusRow::StatusRow(std::string title, std::string detail, StatusLevel level, QWidget* parent)
    : ThemedWidget(parent), title_(capitals(QString::fromStdString(title))),
      detail_(QString::fromStdString(detail)), level_(level) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The detail wraps, so a layout has to ask heightForWidth for the height instead of relying on
    // the hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The dot is left out: its level is in the detail's words.
    Accessibility::classRole<StatusRow>(QAccessible::StaticText);
    // The name keeps the title as it was given; the capitals are for the drawing only.
    setAccessibleName(QString::fromStdString(title));
    Accessibility::setFigure(this, detail_);
}

int StatusRow::heightForWidth(int width) const {
    // The dot and its gap come off first: a width of 280 leaves 263 for the text. The floor of 1
    // keeps the wrapping rectangle valid in a very narrow row.
    const double textWidth = std::max(width - dotSize - statusSpacing, 1.0);
    const QFontMetricsF tm(statusTitleFont()), dm(statusDetailFont());
    // The rectangle is far taller than any real detail, so only the width decides where lines
    // break.
    const double detailH = dm.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, detail_).height();
    // The row is as tall as the dot's lower edge at 11 or the text, whichever is more. An empty
    // detail still takes one line, so rows keep an even height.
    return ceilInt(
        std::max(dotTop + dotSize, tm.height() + statusLineSpacing + std::max(detailH, dm.height())));
}

QSize StatusRow::sizeHint() const {
    return QSize(280, heightForWidth(280));
}

void StatusRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paint(statusDotTone(level_)));
    p.drawEllipse(QRectF(0, dotTop, dotSize, dotSize));
    const double x = dotSize + statusSpacing;
    // The same text width as in heightForWidth; a different one would break the lines elsewhere
    // and could need more height than the row was given.
    const double w = std::max(width() - x, 1.0);
    const QFontMetricsF tm(statusTitleFont());
    p.setFont(statusTitleFont());
    p.setPen(paint(MissionTone::ink));
    p.drawText(QRectF(x, 0, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(statusDetailFont());
    p.setPen(paint(statusDetailTone(level_)));
    const double y = tm.height() + statusLineSpacing;
    p.drawText(QRectF(x, y, w, height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, detail_);
}

ReadoutRow::ReadoutRow(std::string label, std::string value, double fraction, InstrumentColor colour,
                       QWidget* parent)
    : ThemedWidget(parent), label_(QString::fromStdString(label)), value_(QString::fromStdString(value)),
      fraction_(fraction), colour_(colour) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Asked when the row is built; a label the glossary lacks gets no tooltip at all.
    if (auto text = TelemetryGlossary::text(label)) setToolTip(QString::fromStdString(*text));
    Accessibility::classRole<ReadoutRow>(QAccessible::StaticText);
    setAccessibleName(label_);
    Accessibility::setFigure(this, value_);
}

void ReadoutRow::setReading(const std::string& value, double fraction, InstrumentColor colour) {
    const QString text = QString::fromStdString(value);
    // An unchanged reading costs no repaint. A fraction that is not a number never equals itself,
    // so such a reading goes on to repaint every time.
    if (text == value_ && fraction == fraction_ && colour == colour_) return;
    const bool longer = text.size() != value_.size();
    value_ = text;
    fraction_ = fraction;
    colour_ = colour;
    if (longer) updateGeometry();
    update();
    // Repeats the constructor's call, so the accessible figure follows the new value.
    Accessibility::setFigure(this, value_);
}

// With the track at 112, a fraction of 0.5 gives 56, 0.01 gives 2 instead of 1.12, and 1.4 stops
// at 112.
double ReadoutRow::barWidth(double fraction) {
    // Written as a negation because every comparison with not-a-number is false; a plain test for
    // zero or less would miss it.
    if (!(fraction > 0)) return 2; // negative or not a number
    return std::max(trackWidth * std::min(fraction, 1.0), 2.0);
}

QSize ReadoutRow::sizeHint() const {
    const QFontMetricsF lm(readoutLabelFont()), vm(readoutValueFont());
    // A label longer than the track widens the left part, so the value does not run into it at the
    // hinted width.
    const double left = std::max(trackWidth, lm.horizontalAdvance(label_));
    const double h = std::max(lm.height() + labelBarSpacing + 2, vm.height());
    return QSize(ceilInt(left + std::max(minimumGap, readoutSpacing) + vm.horizontalAdvance(value_)),
                 ceilInt(h));
}

void ReadoutRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetricsF lm(readoutLabelFont()), vm(readoutValueFont());
    const double bottom = height();
    // Everything is placed upwards from the bottom edge, so extra height collects at the top and
    // the bar stays level with the value.
    const double barTop = bottom - 2;
    p.setFont(readoutLabelFont());
    p.setPen(paint(MissionTone::dull));
    p.drawText(QRectF(0, barTop - labelBarSpacing - lm.height(), width(), lm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label_);
    p.fillRect(QRectF(0, barTop, trackWidth, 2), paint(MissionTone::grid));
    const Color fill = resolve(colour_, ThemeRuntime::mission());
    p.fillRect(QRectF(0, barTop, barWidth(fraction_), 2), ThemeRuntime::resolve(fill));
    const double valueWidth = vm.horizontalAdvance(value_);
    p.setFont(readoutValueFont());
    p.setPen(paint(MissionTone::ink));
    // Drawing at a point sets the baseline, so the descent is taken off to rest the value's lowest
    // strokes on the bottom edge.
    p.drawText(QPointF(width() - valueWidth, bottom - vm.descent()), value_);
}

LinksTable::LinksTable(std::vector<LinkState> links, QWidget* parent)
    : ThemedWidget(parent), links_(std::move(links)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LinksTable::setLinks(std::vector<LinkState> links) {
    // The hint depends on the number of links alone, as its width is fixed at 200; changed names
    // or states need just a repaint.
    const bool resized = links.size() != links_.size();
    links_ = std::move(links);
    if (resized) updateGeometry();
    update();
}

QSize LinksTable::sizeHint() const {
    const double heading = QFontMetricsF(MissionLabel::font(10.5)).height();
    const double row = QFontMetricsF(linkFont(QFont::DemiBold)).height();
    // Heading, gap and the 1-point rule, then a gap and a row per link: two links add twice the
    // sum of 8 and the row height. paintEvent advances y by the same steps.
    const double h = heading + linksSpacing + 1 + double(links_.size()) * (linksSpacing + row);
    return QSize(200, ceilInt(h));
}

void LinksTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont headingFont = MissionLabel::font(10.5);
    const double headingH = QFontMetricsF(headingFont).height();
    p.setFont(headingFont);
    p.setPen(paint(MissionTone::dull));
    p.drawText(QRectF(0, 0, width(), headingH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LINKS"));
    double y = headingH + linksSpacing;
    p.fillRect(QRectF(0, y, width(), 1), paint(MissionTone::grid));
    y += 1;
    // The demi-bold font sets the row height for the lighter name too, as in sizeHint.
    const double rowH = QFontMetricsF(linkFont(QFont::DemiBold)).height();
    for (const LinkState& link : links_) {
        y += linksSpacing;
        const QRectF row(0, y, width(), rowH);
        p.setFont(linkFont());
        p.setPen(paint(MissionTone::faint));
        const QFontMetricsF nm(linkFont());
        // A name too long for its 78 points ends in an ellipsis, so the states stay in one column.
        p.drawText(QRectF(0, y, nameWidth, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(QString::fromStdString(link.name), Qt::ElideRight, nameWidth));
        p.setFont(linkFont(QFont::DemiBold));
        p.setPen(paint(link.online ? MissionTone::ink : MissionTone::faint));
        const double stateLeft = nameWidth + linksSpacing;
        // What remains between the name column and the dot: at a width of 200 the state starts at
        // 86 and gets 101. The floor of 0 prevents a negative width in a narrow table.
        const double stateWidth = std::max(width() - stateLeft - linksSpacing - linkDot, 0.0);
        p.drawText(QRectF(stateLeft, y, stateWidth, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(link.state));
        p.setPen(Qt::NoPen);
        p.setBrush(link.online ? paint(MissionTone::green) : paint(MissionTone::faint, 0.5));
        // Centred on the row and flush with the right edge, whatever the length of the state.
        p.drawEllipse(QRectF(width() - linkDot, row.center().y() - linkDot / 2, linkDot, linkDot));
        y += rowH;
    }
}

} // namespace ostrilan::ui
