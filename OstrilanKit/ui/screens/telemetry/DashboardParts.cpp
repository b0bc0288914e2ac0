/*
 * Draws and arranges the pieces of the telemetry dashboard, from the header and the systems list
 * through the gauges and charts to the bottom bar. Readings arrive ready-made through setters,
 * which keep them, ask for a new layout where the size may differ and repaint; the painting then
 * uses only the kept values and the current theme's colours. The centre column and the bottom bar
 * own one set of child widgets and move them into new rows when the fit enters or leaves narrow,
 * so the pieces must leave the old rows before those are dropped. Presses go out through a
 * callback or signals.
 */
#include "ui/screens/telemetry/DashboardParts.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include "telemetry/TelemetryGlossary.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Bars.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/ChipMap.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/instruments/MissionTile.h"
#include "ui/instruments/StripChartView.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The third argument grows with the size, so captions of different sizes keep the same
// proportions: 10 gives 1.6 and 10.5 gives 1.68.
QFont caption(double size) {
    return UiFont::tracked(size, QFont::Medium, 0.16 * size);
}
// Text heights are fractions and size hints whole numbers. Rounding up keeps the last line inside
// its widget: 31.2 becomes 32, where a plain cast would cut it to 31.
int ceilInt(double v) {
    return int(std::ceil(v));
}

// A text drawn on one line at `x`, its baseline at `baseline`.
void drawLine(QPainter& p, const QFont& font, const QColor& colour, double x, double baseline,
              const QString& s) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(x, baseline), s);
}
// The same, its right edge at `right`.
void textRight(QPainter& p, const QFont& font, const QColor& colour, double right, double baseline,
               const QString& s) {
    // The line starts at the right edge less the text's advance: with `right` at 212 and an
    // advance of 40 it starts at 172.
    drawLine(p, font, colour, right - QFontMetricsF(font).horizontalAdvance(s), baseline, s);
}

// A widget that holds one child inside a padding.
QWidget* padded(QWidget* child, int left, int top, int right, int bottom,
                Qt::Alignment align = Qt::AlignCenter) {
    // The layout makes the box the child's parent, but the box itself has none yet: the caller
    // must put it in a layout or give it a parent. An empty `align` lets the child fill the space
    // inside the padding instead of sitting in its middle.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(child, 0, align);
    return box;
}

} // namespace

// DashboardHeader

namespace {
QFont titleFont(bool compact) {
    return UiFont::tracked(compact ? 24 : 30, QFont::Light, compact ? 3.5 : 4.5);
}
QFont clockFont(bool compact) {
    QFont f = UiFont::font(compact ? 26 : 34, QFont::Light);
    return f;
}
QFont plusFont(bool compact) {
    return UiFont::tracked(compact ? 12 : 14, QFont::Normal, 1.5);
}
} // namespace

DashboardHeader::DashboardHeader(QWidget* parent) : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(DashboardReadings::title);
}

void DashboardHeader::setState(const std::string& machineLine, const std::string& clock, int tick,
                               bool compact) {
    // Upper-cased before the comparison because `machine_` keeps the text as it is drawn;
    // comparing the raw line would find a change on every call.
    const QString machine = q(machineLine).toUpper();
    const QString c = q(clock);
    if (machine == machine_ && c == clock_ && tick == tick_ && compact == compact_) return;
    const bool resized = compact != compact_;
    const bool whole = resized || machine != machine_;
    // The old clock box has to be taken before the new text is measured. The repaint covers the
    // old and the new box together, so when the clock gets narrower the digits it leaves behind
    // are wiped too.
    const QRectF clockBefore = clockBlock();
    const bool ticked = tick != tick_, clocked = c != clock_;
    machine_ = machine;
    clock_ = c;
    tick_ = tick;
    compact_ = compact;
    // `placeLines` ends by placing the clock, so one of the two calls is enough. When only the
    // tick moved, nothing is measured at all.
    if (whole)
        placeLines();
    else if (clocked)
        placeClock();
    // The size hint depends on the compact flag and on fonts, not on the texts, so a new machine
    // line or clock needs no new layout.
    if (resized) updateGeometry();
    if (whole) {
        update();
        return;
    }
    // A new second moves the clock and blinks the live dot; the title and the machine line stay.
    QRegion changed;
    // `toAlignedRect` rounds outwards, so the pixels at a fractional edge are repainted as well.
    if (clocked) changed += clockBefore.united(clockBlock()).toAlignedRect();
    if (ticked) changed += lines_.dot.toAlignedRect();
    update(changed);
}

// The baselines count from the bottom edge and the clock from the right edge, so a new height or
// width moves them.
void DashboardHeader::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    placeLines();
}

void DashboardHeader::themeChanged() {
    placeLines(); // another theme may bring other fonts
    update();
}

// Measures every line of the header once, so that the repaint of each second reads `lines_`
// instead of measuring fonts again. Both sides are stacked upwards from `bottom`, which at a
// height of 90 is 75. It must run after a change of size, theme, compact flag or machine line;
// `placeClock` and `paintEvent` use what it leaves behind.
void DashboardHeader::placeLines() {
    Lines& l = lines_;
    const double bottom = height() - 15; // 14 of padding over the 1-point hairline
    // A line's box: its advance and a pixel around it for the smoothing.
    auto box = [](double x, double baseline, const QFontMetricsF& metrics, const QString& text) {
        return QRectF(x - 1, baseline - metrics.ascent() - 1, metrics.horizontalAdvance(text) + 2,
                      metrics.height() + 2);
    };
    // Left, from the bottom up.
    const QFontMetricsF machineMetrics(caption(10.5));
    l.machineBase = bottom - machineMetrics.descent();
    l.machine = box(0, l.machineBase, machineMetrics, machine_);
    const QFontMetricsF titleMetrics(titleFont(compact_));
    l.titleBase = l.machineBase - machineMetrics.ascent() - 6 - titleMetrics.descent();
    l.title = box(0, l.titleBase, titleMetrics, DashboardReadings::title);
    // 6 is the gap above the title and 7 is half of the 14 points that `sizeHint` sets aside for
    // the live line.
    l.liveMid = l.titleBase - titleMetrics.ascent() - 6 - 7;
    const QFontMetricsF liveMetrics(caption(10));
    // Puts the middle of the text on `liveMid`: with an ascent of 10 and a descent of 3 the
    // baseline lies 3.5 below it, and the text reaches 6.5 to either side.
    l.liveBase = l.liveMid + (liveMetrics.ascent() - liveMetrics.descent()) / 2;
    l.live = box(-3 + 14 + 4, l.liveBase, liveMetrics, QString(DashboardReadings::liveCaption).toUpper());
    // The dot is painted around x = 4 with a radius of 3, so it spans 1 to 7. This box spans 0 to
    // 8 and leaves a pixel on each side for the smoothing; if the dot grows, the box must grow
    // with it, or the blink leaves traces.
    l.dot = QRectF(-3 + 7 - 4, l.liveMid - 4, 8, 8);
    // Right: the clock on the bottom, "T+" on its baseline, the caption above.
    const QFontMetricsF clockMetrics(clockFont(compact_));
    l.clockBase = bottom - clockMetrics.descent();
    l.captionBase = l.clockBase - clockMetrics.ascent() - 4;
    l.plusWidth = QFontMetricsF(plusFont(compact_)).horizontalAdvance("T+");
    l.captionWidth =
        QFontMetricsF(caption(10)).horizontalAdvance(QString(DashboardReadings::elapsedCaption).toUpper());
    // The top and bottom of the clock's block don't depend on the digits, which is why
    // `placeClock` can rebuild the block from a new width alone.
    l.clockTop = l.captionBase - QFontMetricsF(caption(10)).ascent() - 1;
    l.clockBottom = bottom + clockMetrics.descent() + 1;
    placeClock();
}

void DashboardHeader::placeClock() {
    // Each second only the clock's own width is measured again.
    Lines& l = lines_;
    l.clockWidth = QFontMetricsF(clockFont(compact_)).horizontalAdvance(clock_);
    // The block is as wide as the wider of its two lines, plus 2 for the smoothing. With a clock
    // of 120, a "T+" of 20 and a caption of 100, the lower line wins with 146, so the block is 148
    // wide and starts at 452 in a header of 600. The "T+" and caption widths come from the last
    // `placeLines`.
    const double blockWidth = std::max(l.clockWidth + 6 + l.plusWidth, l.captionWidth) + 2;
    l.clockBlock = QRectF(width() - blockWidth, l.clockTop, blockWidth, l.clockBottom - l.clockTop);
}

// The taller of the two stacks decides, plus 14 of padding and the 1-point hairline. With a title
// of 36 and a machine line of 13 the left side needs 14 + 6 + 36 + 6 + 13 = 75, and the hint is
// 90. The gaps must match those in `placeLines`, which builds the same stacks from the bottom.
QSize DashboardHeader::sizeHint() const {
    const double left =
        14 + 6 + QFontMetricsF(titleFont(compact_)).height() + 6 + QFontMetricsF(caption(10.5)).height();
    const double right =
        QFontMetricsF(caption(10)).height() + 4 + QFontMetricsF(clockFont(compact_)).height();
    return QSize(600, ceilInt(std::max(left, right) + 14 + 1));
}

// The part of the header that answers with the clock's tooltip. It is 60 points wider than the
// digits, to reach past the "T+" on their left, and ends above the bottom padding.
QRectF DashboardHeader::clockArea() const {
    const double w = QFontMetricsF(clockFont(compact_)).horizontalAdvance(clock_) + 60;
    return QRectF(width() - w, 0, w, height() - 15);
}

bool DashboardHeader::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (clockArea().contains(help->pos()))
            QToolTip::showText(help->globalPos(), DashboardReadings::elapsedTooltip, this);
        else
            QToolTip::hideText();
        // Answered here in both cases, so the base class does not go on to handle the same tooltip
        // request.
        return true;
    }
    return ThemedWidget::event(e);
}

void DashboardHeader::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    const Lines& l = lines_;
    // What lies outside the region to repaint (each second, the clock and the dot) is not drawn.
    const QRectF dirty = event->rect();
    if (dirty.intersects(l.machine))
        drawLine(p, caption(10.5), missionColour(m.dull), 0, l.machineBase, machine_);
    if (dirty.intersects(l.title))
        drawLine(p, titleFont(compact_), missionColour(m.ink), 0, l.titleBase, DashboardReadings::title);
    if (dirty.intersects(l.dot)) {
        p.setPen(Qt::NoPen);
        // The dot blinks by the tick's parity: full red at 0, 2 and 4, faded to 0.3 at 1, 3 and 5.
        // A tick that moves on by two leaves it looking the same.
        p.setBrush(missionColour(m.red, tick_ % 2 == 0 ? 1.0 : 0.3));
        p.drawEllipse(QPointF(-3 + 7, l.liveMid), 3, 3);
    }
    if (dirty.intersects(l.live))
        drawLine(p, caption(10), missionColour(m.dull), -3 + 14 + 4, l.liveBase,
                 QString(DashboardReadings::liveCaption).toUpper());
    if (dirty.intersects(l.clockBlock)) {
        // The digits end at the right edge and the "T+" ends 6 points before they start. Both
        // stand on one baseline although their fonts differ in size.
        drawLine(p, clockFont(compact_), missionColour(m.ink), width() - l.clockWidth, l.clockBase, clock_);
        textRight(p, plusFont(compact_), missionColour(m.dull), width() - l.clockWidth - 6, l.clockBase,
                  "T+");
        textRight(p, caption(10), missionColour(m.dull), width(), l.captionBase,
                  QString(DashboardReadings::elapsedCaption).toUpper());
    }
    p.fillRect(QRectF(0, height() - 1, width(), 1), missionColour(m.tileBorder));
}

// SystemRow

namespace {
QFont rowTitleFont() {
    return UiFont::tracked(11, QFont::Medium, 1.5);
}
QFont rowDetailFont() {
    return UiFont::font(11);
}
constexpr double rowPadX = 8, rowPadY = 6, chevronWidth = 9;
// What the dot, the gaps, the chevron and the padding leave for the detail text: 212 - 16 - 7 - 10
// - 6 - 9 = 164. The floor of 20 keeps a width to wrap in while the row is still narrow or has no
// size. Measuring and painting both use it; if they differed, the text would wrap into other lines
// than the height allows for.
double detailWidth(double width) {
    return std::max(width - 2 * rowPadX - 7 - 10 - 6 - chevronWidth, 20.0);
}
} // namespace

SystemRow::SystemRow(QWidget* parent) : PointerButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleDescription("Shows what's behind it");
}

// Takes over a briefing and returns early when the title, summary, topic, level and selection are
// all as before. The level and the selection change only colours and the chevron, so they lead to
// a repaint but not to a new layout.
void SystemRow::setBriefing(const SystemBriefing& briefing, bool selected) {
    const QString title = q(briefing.title), summary = q(briefing.summary);
    const bool changed = summary != summary_ || title != title_;
    if (!changed && briefing.topic == topic_ && briefing.level == level_ && selected == selected_) return;
    // A new figure in the same number of lines leaves the column's layout as it is: it is laid out
    // again only when the row's height at its width (or at its hint's) changes.
    const int width = this->width();
    // The old heights must be measured before `summary_` is replaced, because `heightForWidth`
    // reads that member. After the assignment the same calls give the new heights. An unchanged
    // text skips the measuring.
    const int before = changed ? heightForWidth(width) : 0, hintBefore = changed ? heightForWidth(212) : 0;
    topic_ = briefing.topic;
    title_ = title;
    summary_ = summary;
    const bool relaid = changed && (heightForWidth(width) != before || heightForWidth(212) != hintBefore);
    level_ = briefing.level;
    selected_ = selected;
    setToolTip(q(briefing.tooltip));
    setAccessibleName(title_ + ": " + summary_);
    if (relaid) updateGeometry();
    update();
}

// Wrapping text is slow to measure, so the last result is kept in two slots: one for 212, the
// hint's width, and one for whatever other width was asked for last. With a single slot the hint
// and the real width would push each other out. A result counts only for the same width and
// summary. With a title of 14 and two detail lines of 14 the height is 12 + 14 + 3 + 28 = 57.
int SystemRow::heightForWidth(int width) const {
    Measured& kept = measured_[width == 212 ? 1 : 0];
    if (kept.width == width && kept.summary == summary_) return kept.height;
    const QRectF detail =
        QFontMetricsF(rowDetailFont())
            .boundingRect(QRectF(0, 0, detailWidth(width), 1000), Qt::TextWordWrap, summary_);
    kept = {summary_, width,
            ceilInt(2 * rowPadY + QFontMetricsF(rowTitleFont()).height() + 3 + detail.height())};
    return kept.height;
}

QSize SystemRow::sizeHint() const {
    return QSize(212, heightForWidth(212));
}

void SystemRow::paintContent(QPainter& p) {
    const MissionColors& m = ThemeRuntime::mission();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection goes before hovering: a selected row under the pointer keeps the 0.9 fill and the
    // full border. At 0 neither is drawn.
    const double fill = selected_ ? 0.9 : hovered() ? 0.5 : 0;
    const double border = selected_ ? 1 : hovered() ? 0.6 : 0;
    p.setRenderHint(QPainter::Antialiasing);
    if (fill > 0) p.fillPath(Painting::roundedRect(box, 3), missionColour(m.tile, fill));
    if (border > 0) Painting::strokeInside(p, QRectF(rect()), 3, missionColour(m.tileBorder, border), 1);
    p.setPen(Qt::NoPen);
    p.setBrush(missionTone(statusDotTone(level_)));
    p.drawEllipse(QRectF(rowPadX, rowPadY + 4, 7, 7));
    const double x = rowPadX + 7 + 10;
    const QFontMetricsF titleMetrics(rowTitleFont());
    drawLine(p, rowTitleFont(), missionColour(m.ink), x, rowPadY + titleMetrics.ascent(), title_.toUpper());
    p.setFont(rowDetailFont());
    p.setPen(missionTone(statusDetailTone(level_)));
    // The rectangle starts below the title but is as tall as the whole row, so it reaches past the
    // bottom edge and cannot cut off the last line of the text.
    p.drawText(QRectF(x, rowPadY + titleMetrics.height() + 3, detailWidth(width()), height()),
               Qt::TextWordWrap, summary_);
    if (selected_ || hovered()) {
        const QRectF chevron(width() - rowPadX - chevronWidth, 0, chevronWidth, height());
        Symbols::paint(p, chevron, "chevron.right", selected_ ? missionColour(m.ink) : missionColour(m.dull),
                       9);
    }
}

// SystemsColumn

SystemsColumn::SystemsColumn(std::function<void(SystemTopic)> select, QWidget* parent)
    : QWidget(parent), select_(std::move(select)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(5);
    acquiring_ = new StatusRow("Telemetry", "Acquiring signal\u2026", StatusLevel::off, this);
    layout_->addWidget(padded(acquiring_, 8, 6, 8, 6));
    // This stretch must stay the last item, because new rows go in just before it, at `count() -
    // 1`. With the acquiring row at 0 and the stretch at 1, the first system row is inserted at 1,
    // between the two.
    layout_->addStretch(1);
}

// Rows are added when there are too few and never removed; surplus ones are hidden and used again.
// After five briefings, a list of three fills the first three rows and hides the other two. A row
// therefore belongs to a position and not to a topic.
void SystemsColumn::setBriefings(const std::vector<SystemBriefing>& briefings,
                                 std::optional<SystemTopic> selected) {
    // The padding box around the acquiring row is what gets hidden; hiding only the row inside
    // would leave the empty padding in the column.
    acquiring_->parentWidget()->setVisible(briefings.empty());
    while (rows_.size() < briefings.size()) {
        auto* row = new SystemRow(this);
        // The topic is read at the click and not when the row is made, because a reused row may
        // show another system by then. `select_` is called without a check, so the column needs a
        // callable one from the start.
        connect(row, &QAbstractButton::clicked, this, [this, row] { select_(row->topic()); });
        layout_->insertWidget(layout_->count() - 1, row);
        rows_.push_back(row);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const bool shown = i < briefings.size();
        // An empty `selected` equals no topic, so no row is marked then.
        if (shown) rows_[i]->setBriefing(briefings[i], selected == briefings[i].topic);
        rows_[i]->setVisible(shown);
    }
}

std::map<SystemTopic, SystemRow*> SystemsColumn::rows() const {
    std::map<SystemTopic, SystemRow*> map;
    // `isHidden` tells whether the row itself was hidden. `isVisible` would also be false for
    // every row while the column or its window is not on screen, and the map would come out empty.
    for (auto* row : rows_)
        if (!row->isHidden()) map[row->topic()] = row;
    return map;
}

// ProcessesColumn

namespace {
QFont averageFont() {
    QFont f = UiFont::font(13, QFont::Light);
    return f;
}
QFont detailsFont() {
    QFont f = UiFont::font(10);
    return f;
}
} // namespace

ProcessesColumn::ProcessesColumn(QWidget* parent) : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

// Only the number of rows changes the height. New figures for the same number of programs are
// repainted in place, and equal ones do nothing.
void ProcessesColumn::setPrograms(DashboardReadings::Programs programs) {
    const bool resized = programs.rows.size() != programs_.rows.size();
    if (!resized && programs.caption == programs_.caption && programs.rows == programs_.rows) return;
    programs_ = std::move(programs);
    if (resized) updateGeometry();
    update();
}

// 6 points on top, the header, then one spacing and one row height per program. The tooltip lookup
// and the painting count with the same constants, so a change to the row's structure has to be
// made in all three.
QSize ProcessesColumn::sizeHint() const {
    return QSize(212, ceilInt(6 + headerHeight + double(programs_.rows.size()) * (rowSpacing + rowHeight)));
}

bool ProcessesColumn::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Measured from the top of the first row. The gap below a row counts as part of that row,
        // as each step is a row height plus a spacing.
        const double y = help->pos().y() - 6 - headerHeight - rowSpacing;
        // The test for a negative `y` is needed because the cast to int cuts towards zero: a
        // pointer just above the first row would give -0.4, then 0, and show that row's help.
        const int index = y < 0 ? -1 : int(y / (rowHeight + rowSpacing));
        if (index >= 0 && size_t(index) < programs_.rows.size())
            QToolTip::showText(help->globalPos(), q(programs_.rows[size_t(index)].help), this);
        else
            QToolTip::hideText();
        return true;
    }
    return ThemedWidget::event(e);
}

void ProcessesColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    double y = 6;
    drawLine(p, caption(10.5), missionColour(m.dull), 0, y + QFontMetricsF(caption(10.5)).ascent(),
             "BUSIEST PROGRAMS");
    y += QFontMetricsF(caption(10.5)).height() + 3;
    drawLine(p, UiFont::font(10), missionColour(m.faint), 0, y + QFontMetricsF(UiFont::font(10)).ascent(),
             q(programs_.caption));
    // Set from the constant and not from the header lines just drawn, so the rows stay where the
    // size hint and the tooltip lookup expect them whatever the caption's font measures.
    y = 6 + headerHeight;
    const QFont nameFont = UiFont::font(11.5, QFont::Medium);
    for (const auto& row : programs_.rows) {
        y += rowSpacing;
        const QFontMetricsF averageMetrics(averageFont());
        // The averages end at 44 and the names start at 53, so figures of different lengths line
        // up at the gap between them.
        textRight(p, averageFont(), row.hot ? missionColour(m.yellow) : missionColour(m.ink), 44,
                  y + averageMetrics.ascent(), q(row.average));
        const double x = 44 + 9;
        // At least 10 points are left for eliding the texts, even in a column narrower than the
        // figures.
        const double w = std::max(width() - x, 10.0);
        const QFontMetricsF nameMetrics(nameFont);
        drawLine(p, nameFont, missionColour(m.ink), x, y + nameMetrics.ascent(),
                 nameMetrics.elidedText(q(row.name), Qt::ElideRight, w));
        double line = y + nameMetrics.height() + 3;
        const QFontMetricsF detailMetrics(detailsFont());
        drawLine(p, detailsFont(), missionColour(m.faint), x, line + detailMetrics.ascent(),
                 detailMetrics.elidedText(q(row.details), Qt::ElideRight, w));
        line += detailMetrics.height() + 3;
        // Three bars over one another: the whole track, the peak, then the average. The average
        // must come last, so that of the peak only the part beyond it still shows.
        p.fillRect(QRectF(x, line, DashboardReadings::programTrack, 2), missionColour(m.grid));
        p.fillRect(QRectF(x, line, row.peakBar, 2), missionColour(m.dull, 0.45));
        p.fillRect(QRectF(x, line, row.averageBar, 2), missionColour(m.blue));
        y += rowHeight;
    }
}

// CoolingBlock

CoolingBlock::CoolingBlock(QWidget* parent) : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height follows the number of lines and not their kind: two fans and three temperatures are
// five lines, and so are one fan and four temperatures. The line about missing fans counts as one.
// The old count must be taken before the move into `cooling_`.
void CoolingBlock::setCooling(DashboardReadings::Cooling cooling) {
    if (cooling == cooling_) return; // the same readings: nothing to paint
    const size_t before = cooling_.fans.size() + cooling_.temperatures.size() + (cooling_.noFans ? 1 : 0);
    const size_t after = cooling.fans.size() + cooling.temperatures.size() + (cooling.noFans ? 1 : 0);
    cooling_ = std::move(cooling);
    if (before != after) updateGeometry();
    update();
}

QSize CoolingBlock::sizeHint() const {
    const double line = QFontMetricsF(UiFont::font(10.5, QFont::DemiBold)).height();
    const size_t lines = cooling_.fans.size() + cooling_.temperatures.size() + (cooling_.noFans ? 1 : 0);
    return QSize(120, ceilInt(QFontMetricsF(caption(10.5)).height() + 8 + 1 + double(lines) * (8 + line)));
}

void CoolingBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    double y = 0;
    drawLine(p, caption(10.5), missionColour(m.dull), 0, QFontMetricsF(caption(10.5)).ascent(), "COOLING");
    y += QFontMetricsF(caption(10.5)).height() + 8;
    p.fillRect(QRectF(0, y, width(), 1), missionColour(m.grid));
    y += 1;
    const QFont name = UiFont::font(10.5);
    QFont value = UiFont::font(10.5, QFont::DemiBold);
    const QFontMetricsF metrics(value);
    // Draws one line and moves `y` on past it. The metrics of the bolder value font set the
    // baseline for both sides, so a name and its value stand level; an empty value leaves the
    // right side blank.
    auto line = [&](const QString& left, const QString& right) {
        y += 8;
        drawLine(p, name, missionColour(m.faint), 0, y + metrics.ascent(), left);
        if (!right.isEmpty()) textRight(p, value, missionColour(m.ink), width(), y + metrics.ascent(), right);
        y += metrics.height();
    };
    if (cooling_.noFans) line(q(*cooling_.noFans), {});
    for (const auto& fan : cooling_.fans)
        line(q(fan.name), q(fan.value));
    for (const auto& t : cooling_.temperatures)
        line(q(t.name), q(t.value));
}

// ChipStage

class ChipStage::Caption : public ThemedWidget {
  public:
    explicit Caption(QWidget* parent) : ThemedWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The texts are painted by hand, so the accessible name is the only place where a screen
    // reader finds the name and the guard's state. It has to change together with what is drawn.
    void set(const QString& name, bool armed) {
        if (name == name_ && armed == armed_) return;
        name_ = name;
        armed_ = armed;
        setAccessibleName(name_ + ", freeze guard " + (armed_ ? "armed" : "off"));
        update();
    }
    QSize sizeHint() const override {
        return QSize(150,
                     ceilInt(QFontMetricsF(nameFont()).height() + 6 + QFontMetricsF(guardFont()).height()));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const QFontMetricsF nm(nameFont());
        // Shortened after upper-casing, because capitals are usually wider: a name that fits in
        // lower case may not fit as drawn.
        const QString name = nm.elidedText(name_.toUpper(), Qt::ElideRight, width());
        drawLine(p, nameFont(), missionColour(m.dull), (width() - nm.horizontalAdvance(name)) / 2,
                 nm.ascent(), name);
        const QFontMetricsF gm(guardFont());
        const QString first = "FREEZE GUARD:", second = armed_ ? "ARMED" : "OFF";
        // The two words are centred as one piece although they differ in colour. In a width of
        // 150, with words of 80 and 40, the piece is 124 wide, starts at 13, and the second word
        // starts at 97.
        const double w = gm.horizontalAdvance(first) + 4 + gm.horizontalAdvance(second);
        const double x = (width() - w) / 2, base = nm.height() + 6 + gm.ascent();
        drawLine(p, guardFont(), missionColour(m.ink), x, base, first);
        drawLine(p, guardFont(), armed_ ? missionColour(m.red) : missionColour(m.faint),
                 x + gm.horizontalAdvance(first) + 4, base, second);
    }

  private:
    static QFont nameFont() { return UiFont::tracked(10, QFont::DemiBold, 1.4); }
    static QFont guardFont() { return UiFont::tracked(10, QFont::DemiBold, 0.8); }
    QString name_;
    bool armed_ = false;
};

ChipStage::ChipStage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    map_ = new ChipMap(ChipMapModel{}, this);
    caption_ = new Caption(this);
    layout->addWidget(map_, 0, Qt::AlignHCenter);
    layout->addWidget(caption_);
}

void ChipStage::setState(const ChipMapModel& chip, const std::string& chipName, bool guardArmed) {
    map_->setModel(chip);
    caption_->set(q(chipName), guardArmed);
}

// CentreColumn

CentreColumn::CentreColumn(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    // The position in `gauges_` is a gauge's role: 0 to 3 are the main dials, 4 and 5 the cluster
    // pair, 6 and 7 the thermal pair. `arrange` and `setState` both rely on it. Each gauge stays
    // in its own padding box, and it is the box that moves between rows and carries the tooltip.
    for (int i = 0; i < 8; ++i) {
        auto* gauge = new ArcGauge(ArcGaugeModel{}, this);
        gauges_.push_back(gauge);
        padded_.push_back(padded(gauge, 8, 8, 8, 8));
    }
    links_ = new LinksTable({}, this);
    chip_ = new ChipStage(this);
    cooling_ = new CoolingBlock(this);
    // Called after the gauges, the table, the chip and the cooling block exist, since `arrange`
    // places all of them.
    sizes_ = DashboardReadings::centreSizes(fit_, 0);
    arrange();
}

// Keeps the sizes for a fit and a width. The main dial stands for the whole set: the same fit with
// the same dial counts as no change. Rows are rebuilt only on the way into or out of narrow; from
// regular to wide just the sizes are replaced, and the side columns take their new width at the
// next `setState`.
void CentreColumn::setArrangement(DashboardFit fit, double width) {
    const auto sizes = DashboardReadings::centreSizes(fit, width);
    if (fit == fit_ && sizes.mainDial == sizes_.mainDial) return;
    const bool relaid = fit != fit_ && (fit == DashboardFit::narrow || fit_ == DashboardFit::narrow);
    fit_ = fit;
    sizes_ = sizes;
    if (relaid) arrange();
}

// Builds the rows for the current fit out of the same widgets each time. The pieces must be back
// under the column before the old rows go: a widget deletes its children, so a gauge left in an
// old row would be destroyed with it while `gauges_` still pointed to it.
void CentreColumn::arrange() {
    // Take every piece out of the old rows, then drop the rows.
    for (auto* w : padded_)
        w->setParent(this);
    for (QWidget* w : std::initializer_list<QWidget*>{links_, chip_, cooling_})
        w->setParent(this);
    // `takeAt` gives up the layout item, which is deleted here, but not its widget. The row itself
    // goes with `deleteLater`, once control is back in the event loop, and takes along the inner
    // padding boxes made for it.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Makes an empty row or column and returns both the widget and its layout. The widget has no
    // parent until the caller adds it to a layout.
    auto row = [](QBoxLayout::Direction direction, int spacing) {
        auto* holder = new QWidget;
        auto* l = new QBoxLayout(direction, holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(spacing);
        return std::pair{holder, l};
    };
    auto [main, mainRow] = row(QBoxLayout::LeftToRight, fit_ == DashboardFit::narrow ? 10 : 12);
    mainRow->addStretch(1);
    for (int i = 0; i < 4; ++i)
        mainRow->addWidget(padded_[size_t(i)]);
    mainRow->addStretch(1);
    layout_->addWidget(main);
    // Narrow: the four small gauges form a second row, with the links table and the cooling block
    // sharing the width below them.
    if (fit_ == DashboardFit::narrow) {
        auto [small, smallRow] = row(QBoxLayout::LeftToRight, 10);
        smallRow->addStretch(1);
        for (int i = 4; i < 8; ++i)
            smallRow->addWidget(padded_[size_t(i)]);
        smallRow->addStretch(1);
        layout_->addWidget(small);
        auto [bottom, bottomRow] = row(QBoxLayout::LeftToRight, 20);
        bottomRow->setContentsMargins(4, 0, 4, 0);
        bottomRow->addWidget(links_, 1, Qt::AlignTop);
        bottomRow->addWidget(cooling_, 1, Qt::AlignTop);
        layout_->addWidget(bottom);
        // There is no place for the chip here. It stays a child of the column, hidden, and the
        // other branch has to call `show()`, because being put in a layout does not undo an
        // explicit `hide()`.
        chip_->hide();
    } else {
        auto [stage, stageRow] = row(QBoxLayout::LeftToRight, 12);
        // Builds one side column: two neighbouring gauges over a wider piece. `first` is the
        // position in `gauges_`, so 4 takes gauges 4 and 5 and 6 takes gauges 6 and 7. The stretch
        // at the bottom keeps both pieces at the top.
        auto side = [&](int first, QWidget* under) {
            auto [column, columnLayout] = row(QBoxLayout::TopToBottom, 12);
            auto [pair, pairRow] = row(QBoxLayout::LeftToRight, 10);
            pairRow->addStretch(1);
            pairRow->addWidget(padded_[size_t(first)]);
            pairRow->addWidget(padded_[size_t(first + 1)]);
            pairRow->addStretch(1);
            columnLayout->addWidget(pair);
            auto* pad = padded(under, 4, 0, 4, 0, {}); // the table and the block take the column's width
            columnLayout->addWidget(pad);
            columnLayout->addStretch(1);
            return column;
        };
        QWidget* left = side(4, links_);
        QWidget* right = side(6, cooling_);
        stageRow->addWidget(left, 0, Qt::AlignTop);
        stageRow->addWidget(chip_, 1, Qt::AlignTop | Qt::AlignHCenter);
        stageRow->addWidget(right, 0, Qt::AlignTop);
        layout_->addWidget(stage);
        chip_->show();
        // `setState` finds the two side columns by this name to give them their width. They are
        // made anew by each rebuild, so no member points to them.
        left->setObjectName("centreSide");
        right->setObjectName("centreSide");
    }
}

// Hands a new set of readings to all pieces, without touching the arrangement. It has to follow
// `setArrangement` for a new side width or a chip that comes back into view to be brought up to
// date.
void CentreColumn::setState(const State& state) {
    auto feed = [&](size_t at, const std::vector<ArcGaugeModel>& models) {
        // Models beyond the last gauge are ignored, and a list that is too short leaves the
        // remaining gauges with their last reading. The lists are written in the order of their
        // slots, so a third cluster model would land in slot 6 and be replaced by the first
        // thermal one.
        for (size_t i = 0; i < models.size() && at + i < gauges_.size(); ++i) {
            ArcGauge* gauge = gauges_[at + i];
            // The titles are compared before `setModel`, which replaces the old one. The glossary
            // is then asked only for a gauge that changes its meaning, not at each reading.
            const bool tipped = gauge->model().title != models[i].title;
            gauge->setModel(models[i]);
            if (tipped) {
                const auto help = TelemetryGlossary::text(models[i].title);
                // A title without a glossary entry clears the tooltip; otherwise the text of the
                // gauge's previous title would stay. It is set on the padding box, so it also
                // shows over the margin.
                padded_[at + i]->setToolTip(help ? q(*help) : QString());
                gauge->setAccessibleName(q(models[i].title));
            }
        }
    };
    feed(0, state.main);
    feed(4, state.cluster);
    feed(6, state.thermal);
    links_->setLinks(state.links);
    // In narrow the chip is hidden and there are no side columns, so neither is fed.
    if (fit_ != DashboardFit::narrow) {
        chip_->setState(state.chip, state.chipName, state.guardArmed);
        for (auto* side : findChildren<QWidget*>("centreSide"))
            side->setFixedWidth(int(sizes_.sideColumn));
    }
    cooling_->setCooling(state.cooling);
}

// ReadoutsGrid

ReadoutsGrid::ReadoutsGrid(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(34);
    // Readouts without a sample provide the labels and the number of rows. From then on rows and
    // readings are matched by position, so later lists must come in this order.
    for (const auto& r : DashboardReadings::readouts(std::nullopt, MachineInfo{}))
        rows_.push_back(new ReadoutRow(r.label, r.value, r.fraction, r.color, this));
    setColumns(1);
}

// Deals the same rows out over another number of columns, left to right and then down: with three
// columns, readout 4 goes to row 1, column 1. `columns` must be at least 1, as it is the divisor.
// `removeWidget` only takes a row out of the grid; the widget lives on.
void ReadoutsGrid::setColumns(int columns) {
    if (columns == columns_) return;
    columns_ = columns;
    for (auto* row : rows_)
        grid_->removeWidget(row);
    // A grid keeps its columns after their widgets are gone. Without this reset, going from three
    // columns to one would leave two empty ones that still take their share of the width.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnStretch(c, 0);
    for (size_t i = 0; i < rows_.size(); ++i)
        grid_->addWidget(rows_[i], int(i) / columns, int(i) % columns, Qt::AlignLeft | Qt::AlignTop);
    for (int c = 0; c < columns; ++c)
        grid_->setColumnStretch(c, 1);
    grid_->setVerticalSpacing(columns == 1 ? 17 : 14);
    grid_->setContentsMargins(0, columns == 1 ? 6 : 0, 0, 0);
}

// Changes values, bars and colours only; the labels stay as they were built. Surplus readings are
// ignored, and rows without one keep their last.
void ReadoutsGrid::setReadouts(const std::vector<DashboardReadings::Readout>& readouts) {
    for (size_t i = 0; i < readouts.size() && i < rows_.size(); ++i)
        rows_[i]->setReading(readouts[i].value, readouts[i].fraction, readouts[i].color);
}

// CoreStrip

CoreStrip::CoreStrip(QWidget* parent) : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The height depends on the number of tiles alone, so an ordinary reading costs a repaint and no
// layout.
void CoreStrip::setTiles(std::vector<TelemetryCharts::CoreTile> tiles) {
    const bool resized = tiles.size() != tiles_.size();
    tiles_ = std::move(tiles);
    if (resized) updateGeometry();
    update();
}

// The width plays no part, since the tiles share whatever there is. The test for 0 must come
// before the division. Rows are rounded up: ten tiles in four columns give (10 + 3) / 4 = 3 rows,
// with two gaps between them.
int CoreStrip::heightForWidth(int) const {
    const int columns = TelemetryCharts::coreColumns(tiles_.size());
    if (columns == 0) return 0;
    const size_t rows = (tiles_.size() + size_t(columns) - 1) / size_t(columns);
    return ceilInt(double(rows) * tileHeight + double(rows - 1) * gap);
}

QSize CoreStrip::sizeHint() const {
    return QSize(600, heightForWidth(600));
}

void CoreStrip::paintEvent(QPaintEvent*) {
    const int columns = TelemetryCharts::coreColumns(tiles_.size());
    if (columns == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    const double w = (width() - gap * (columns - 1)) / columns;
    const double ratio = p.device()->devicePixelRatioF();
    auto boxOf = [&](size_t i) {
        // Tile 6 of a strip with four columns lies in row 1, column 2. The frame, the figures and
        // the lines all ask here, so they cannot drift apart.
        return QRectF((w + gap) * double(int(i) % columns), (tileHeight + gap) * double(int(i) / columns), w,
                      tileHeight);
    };
    const QFont name = caption(9), figure = UiFont::font(10.5, QFont::DemiBold);
    const QFontMetricsF figureMetrics(figure);

    // What stays from one reading to the next (every tile's fill, border and name) is drawn once per
    // size, ratio, theme and set of cores, and copied in one piece; each reading draws only the
    // figures and the lines over it.
    std::vector<std::pair<std::string, bool>> names;
    names.reserve(tiles_.size());
    for (const auto& tile : tiles_)
        names.emplace_back(tile.name, tile.efficiency);
    // Null on the first paint. The names are compared in order and together with the efficiency
    // flag, because the flag chooses the colour in which a name is stamped into the frame.
    if (frame_.isNull() || frame_.deviceIndependentSize() != QSizeF(size()) ||
        frame_.devicePixelRatio() != ratio || names != frameNames_) {
        // The pixmap is sized in device pixels, so 600 by 100 points at a ratio of 2 become 1200
        // by 200. With the ratio set, the painter still counts in points. It starts out undefined
        // and must be cleared, as the gaps between the tiles are never painted.
        frame_ = QPixmap((QSizeF(size()) * ratio).toSize());
        frame_.setDevicePixelRatio(ratio);
        frame_.fill(Qt::transparent);
        QPainter stamp(&frame_);
        stamp.setRenderHint(QPainter::Antialiasing);
        // All tiles have the same size, so the fill and border are painted once and copied to each
        // place.
        QPixmap one((QSizeF(w, tileHeight) * ratio).toSize());
        one.setDevicePixelRatio(ratio);
        one.fill(Qt::transparent);
        {
            // The braces end this painter before `one` is drawn from below; a pixmap should not be
            // painted on and read at the same time.
            QPainter tile(&one);
            MissionTile::paintTile(tile, QRectF(0, 0, w, tileHeight));
        }
        stamp.setFont(name);
        for (size_t i = 0; i < tiles_.size(); ++i) {
            const QRectF box = boxOf(i);
            stamp.drawPixmap(box.topLeft(), one);
            const QRectF inner = box.adjusted(8, 8, -8, -8);
            stamp.setPen(tiles_[i].efficiency ? missionColour(m.green) : missionColour(m.cyan));
            // Placed with the figure's ascent and not the name's own, so that the two texts of a
            // tile share one baseline although their fonts differ in size.
            stamp.drawText(QPointF(inner.left(), inner.top() + figureMetrics.ascent()), q(tiles_[i].name));
        }
        frameNames_ = std::move(names);
    }
    p.drawPixmap(QPointF(0, 0), frame_);

    p.setFont(figure);
    p.setPen(missionColour(m.ink));
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const QRectF inner = boxOf(i).adjusted(8, 8, -8, -8);
        const QString text = q(tiles_[i].figure);
        p.drawText(QPointF(inner.right() - figureMetrics.horizontalAdvance(text),
                           inner.top() + figureMetrics.ascent()),
                   text);
    }
    // A one-pixel cosmetic pen takes the rasteriser's line path, not the stroker: 64 lines fit in a
    // frame.
    QPen cyan(missionColour(m.cyan), 1), green(missionColour(m.green), 1);
    cyan.setCosmetic(true);
    green.setCosmetic(true);
    p.setBrush(Qt::NoBrush);
    std::vector<double> thinned;
    QPolygonF line;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const auto& tile = tiles_[i];
        const QRectF inner = boxOf(i).adjusted(8, 8, -8, -8);
        // The line takes the lowest 26 points inside the tile's padding.
        const QRectF spark(inner.left(), inner.bottom() - 26, inner.width(), 26);
        // At most one point per device pixel across: 300 readings in a tile 140 points wide draw
        // the same line, at a fraction of the cost over 64 tiles.
        const std::vector<double>& series = tile.series;
        // Must come before the thinning: for an empty series `size() - 1` would wrap round to a
        // huge number and `back()` would have nothing to return.
        if (series.empty()) continue;
        const size_t across = std::max<size_t>(size_t(spark.width()), 2);
        // Rounded up, so the regular steps never give more points than fit across. For 300
        // readings over 140 points the stride is (300 + 139) / 140 = 3, which takes readings 0, 3
        // and so on to 297: 100 points.
        const size_t stride = std::max<size_t>((series.size() + across - 1) / across, 1);
        thinned.clear();
        for (size_t k = 0; k < series.size(); k += stride)
            thinned.push_back(series[k]);
        // Adds the last reading where the steps miss it, so the line ends on the value the series
        // ends on. In the example 299 % 3 is 2, and reading 299 becomes point 101.
        if ((series.size() - 1) % stride != 0) thinned.push_back(series.back());
        const auto points = Sparkline::points(thinned, 100, spark.width(), spark.height());
        // A single reading has no line to draw.
        if (points.size() < 2) continue;
        line.clear();
        for (const QPointF& point : points)
            line << spark.topLeft() + point;
        p.setPen(tile.efficiency ? green : cyan);
        p.drawPolyline(line);
    }
}

// ChartsPanel

ChartsPanel::ChartsPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* row = new QWidget(this);
    row_ = new QHBoxLayout(row);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    layout->addWidget(row);
    cores_ = new CoreStrip(this);
    layout->addWidget(cores_);
    explanation_ = new QLabel(TelemetryCharts::aiExplanation, this);
    explanation_->setWordWrap(true);
    explanation_->setFont(UiFont::font(11));
    explanation_->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(explanation_);
}

// Shows a tab's charts, reusing the views by position: surplus ones are deleted at once, missing
// ones are added at the right. Whether headers are stacked is decided for the whole set, from the
// width that the last resize left, so that neighbours look alike. The header heights are made
// equal once every view has its chart.
void ChartsPanel::setCharts(TelemetryTab tab, std::vector<StripChart> charts,
                            std::vector<TelemetryCharts::CoreTile> tiles) {
    const bool stacked = TelemetryCharts::stackedHeaders(charts, measuredWidth_);
    while (views_.size() > charts.size()) {
        delete views_.back();
        views_.pop_back();
    }
    for (size_t i = 0; i < charts.size(); ++i) {
        charts[i].stackedHeader = stacked;
        if (i < views_.size()) {
            // Takes over the height that the view was last given. Otherwise each reading would
            // first set another height and `alignHeaders` would have to set every chart a second
            // time.
            charts[i].headerHeight = views_[i]->chart().headerHeight;
            views_[i]->setChart(std::move(charts[i]));
        } else {
            auto* view = new StripChartView(std::move(charts[i]), row_->parentWidget());
            view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            row_->addWidget(view, 1);
            views_.push_back(view);
        }
    }
    alignHeaders();
    cores_->setVisible(tab == TelemetryTab::cpu && !tiles.empty());
    // Other tabs empty the strip as well as hiding it. `tiles` is moved from here, so the
    // visibility above must be worked out first.
    cores_->setTiles(tab == TelemetryTab::cpu ? std::move(tiles) : std::vector<TelemetryCharts::CoreTile>{});
    explanation_->setVisible(tab == TelemetryTab::ai);
    // Set only when the colour changes: a new palette lays the label out again.
    const QColor dull = missionTone(MissionTone::dull);
    if (explanation_->palette().color(QPalette::WindowText) != dull) {
        QPalette palette = explanation_->palette();
        palette.setColor(QPalette::WindowText, dull);
        explanation_->setPalette(palette);
    }
}

// Gives all headers the height of the tallest, so that the plots below start level: natural
// heights of 30, 44 and 30 all become 44. It needs two passes, as the tallest is known only after
// all were measured. Views that already have it are skipped, which spares copying and setting
// their charts.
void ChartsPanel::alignHeaders() {
    double tallest = 0;
    for (auto* view : views_)
        tallest = std::max(tallest, view->naturalHeaderHeight(view->width()));
    for (auto* view : views_) {
        if (view->chart().headerHeight == tallest) continue;
        StripChart chart = view->chart();
        chart.headerHeight = tallest;
        view->setChart(std::move(chart));
    }
}

void ChartsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Kept even while there are no charts, because the next `setCharts` decides on stacked headers
    // with it.
    measuredWidth_ = event->size().width();
    if (views_.empty()) return;
    std::vector<StripChart> set;
    for (auto* view : views_)
        set.push_back(view->chart());
    const bool stacked = TelemetryCharts::stackedHeaders(set, measuredWidth_);
    // Only views whose header style really changes get a new chart. The heights are aligned
    // afterwards in any case, since a new width can alter the natural height of a header that
    // keeps its style.
    for (auto* view : views_) {
        if (view->chart().stackedHeader == stacked) continue;
        StripChart chart = view->chart();
        chart.stackedHeader = stacked;
        view->setChart(std::move(chart));
    }
    alignHeaders();
}

// BottomBar

namespace {
QFont segmentFont() {
    return UiFont::tracked(11, QFont::Medium, 1.6);
}
} // namespace

class BottomBar::Segment : public PointerButton {
  public:
    Segment(const QString& title, QWidget* parent) : PointerButton(parent), title_(title) {
        setAccessibleName(title);
        setText(title);
        setChoice(false);
    }
    void setSelected(bool selected) {
        setChoice(selected);
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }
    // The 32 points are 16 on either side of the text, and `paintContent` starts the text at 16;
    // change them together. Selection changes neither font nor padding, so it needs no new layout.
    QSize sizeHint() const override {
        const QFontMetricsF fm(segmentFont());
        return QSize(ceilInt(fm.horizontalAdvance(title_.toUpper()) + 32), ceilInt(fm.height() + 20));
    }

  protected:
    void paintContent(QPainter& p) override {
        const MissionColors& m = ThemeRuntime::mission();
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_) p.fillPath(Painting::roundedRect(QRectF(rect()), 2), missionColour(m.ink));
        const QFontMetricsF fm(segmentFont());
        drawLine(p, segmentFont(), selected_ ? missionColour(m.top) : missionColour(m.dull), 16,
                 (height() + fm.ascent() - fm.descent()) / 2, title_.toUpper());
    }

  private:
    QString title_;
    bool selected_ = false;
};

class BottomBar::TabButton : public PointerButton {
  public:
    TabButton(TelemetryTab tab, QWidget* parent) : PointerButton(parent), tab_(tab) {
        const QString title = q(std::string(TelemetryTabs::title(tab)));
        setAccessibleName(title);
        setText(title);
        setToolTip(title);
    }
    TelemetryTab tab() const { return tab_; }
    // Only the wide flag changes the padding and with it the size hint; a new selection is just
    // repainted.
    void setState(bool selected, bool wide) {
        setChoice(selected);
        if (selected == selected_ && wide == wide_) return;
        const bool resized = wide != wide_;
        selected_ = selected;
        wide_ = wide;
        if (resized) updateGeometry();
        update();
    }
    // From the top: 12 of padding, a 15-point symbol, a gap of 5, the title, then 14 that hold the
    // selection's underline. `paintContent` uses the same numbers. A title of 30 is widened to 46,
    // which gives a button of 56, or 66 when wide.
    QSize sizeHint() const override {
        const QFontMetricsF fm(titleFont());
        const double label = std::max(46.0, fm.horizontalAdvance(text().toUpper()));
        return QSize(ceilInt(label + 2 * pad()), ceilInt(12 + 15 + 5 + fm.height() + 14));
    }

  protected:
    void paintContent(QPainter& p) override {
        const MissionColors& m = ThemeRuntime::mission();
        p.setRenderHint(QPainter::Antialiasing);
        const QColor symbolColour = selected_ ? missionColour(m.ink) : missionColour(m.dull);
        const QColor titleColour = selected_ ? missionColour(m.ink) : missionColour(m.faint);
        Symbols::paint(p, QRectF(0, 12, width(), 15), TelemetryTabs::symbol(tab_), symbolColour, 15);
        const QFontMetricsF fm(titleFont());
        const QString title = text().toUpper();
        drawLine(p, titleFont(), titleColour, (width() - fm.horizontalAdvance(title)) / 2,
                 12 + 15 + 5 + fm.ascent(), title);
        if (selected_)
            p.fillRect(QRectF(pad(), height() - 6 - 1.5, width() - 2 * pad(), 1.5), missionColour(m.ink));
    }

  private:
    static QFont titleFont() { return UiFont::tracked(8.5, QFont::Medium, 0.8); }
    double pad() const { return wide_ ? 10 : 5; }
    TelemetryTab tab_;
    bool selected_ = false;
    bool wide_ = false;
};

class BottomBar::Outlined : public PointerButton {
  public:
    Outlined(const QString& title, QWidget* parent) : PointerButton(parent) {
        setText(title);
        setAccessibleName(title);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(segmentFont());
        return QSize(ceilInt(fm.horizontalAdvance(text().toUpper()) + 32), ceilInt(fm.height() + 20));
    }

  protected:
    void paintContent(QPainter& p) override {
        const MissionColors& m = ThemeRuntime::mission();
        p.setRenderHint(QPainter::Antialiasing);
        Painting::strokeInside(p, QRectF(rect()), 3, missionColour(m.tileBorder), 1);
        const QFontMetricsF fm(segmentFont());
        drawLine(p, segmentFont(), missionColour(m.ink), 16, (height() + fm.ascent() - fm.descent()) / 2,
                 text().toUpper());
    }
};

class BottomBar::TabRow : public ThemedWidget {
  public:
    explicit TabRow(QWidget* parent) : ThemedWidget(parent) {
        layout_ = new QHBoxLayout(this);
        layout_->setSpacing(0);
    }
    // Hides `QWidget::layout()` and returns the box layout with its own type, so the bar can add
    // its buttons without a cast.
    QHBoxLayout* layout() const { return layout_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        MissionTile::paintTile(p, rect());
    }

  private:
    QHBoxLayout* layout_;
};

namespace {
// A frame that draws the segment pair's outline.
class SegmentFrame : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::strokeInside(p, QRectF(rect()), 3, missionColour(ThemeRuntime::mission().tileBorder), 1);
    }
};
} // namespace

BottomBar::BottomBar(bool poppedOut, QWidget* parent) : QWidget(parent) {
    segmentPair_ = new SegmentFrame(this);
    Accessibility::setRole(segmentPair_, QAccessible::PageTabList);
    auto* pair = new QHBoxLayout(segmentPair_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    // The order fixes the positions: segment 0 is the systems, segment 1 the processes, as
    // `setState` expects. The flag is captured by value, so each button emits its own.
    for (bool processes : {false, true}) {
        auto* segment = new Segment(
            processes ? DashboardLayout::processesTitle : DashboardLayout::systemsTitle, segmentPair_);
        connect(segment, &QAbstractButton::clicked, this,
                [this, processes] { emit processesPicked(processes); });
        pair->addWidget(segment);
        segments_.push_back(segment);
    }
    tabRow_ = new TabRow(this);
    Accessibility::setRole(tabRow_, QAccessible::PageTabList);
    for (auto tab : TelemetryTabs::all()) {
        auto* button = new TabButton(tab, tabRow_);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabPicked(tab); });
        tabRow_->layout()->addWidget(button);
        tabs_.push_back(button);
    }
    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    auto* exportButton = new Outlined(DashboardLayout::exportTitle, buttons_);
    exportButton->setToolTip(DashboardLayout::exportTooltip);
    connect(exportButton, &QAbstractButton::clicked, this, &BottomBar::exportPressed);
    auto* window = new Outlined(q(DashboardLayout::windowButtonTitle(poppedOut)), buttons_);
    connect(window, &QAbstractButton::clicked, this, &BottomBar::windowPressed);
    buttonRow->addWidget(exportButton);
    buttonRow->addWidget(window);
    // Comes last because it goes through the segments and tabs just made, and because it lays out
    // the bar for the first time.
    setState(TelemetryTab::overview, false, DashboardFit::regular);
}

// Marks the chosen segment and tab and adapts to the fit. The pieces are moved only when the fit
// enters or leaves narrow; between regular and wide the tab padding alone changes. `arranged_`
// forces the first layout, even if the fit given equals the one the bar starts with.
void BottomBar::setState(TelemetryTab tab, bool showProcesses, DashboardFit fit) {
    segments_[0]->setSelected(!showProcesses);
    segments_[1]->setSelected(showProcesses);
    for (auto* button : tabs_)
        button->setState(button->tab() == tab, fit == DashboardFit::wide);
    const int pad = fit == DashboardFit::wide ? 12 : 9;
    tabRow_->layout()->setContentsMargins(pad, 0, pad, 0);
    if (!arranged_ || (fit == DashboardFit::narrow) != (fit_ == DashboardFit::narrow)) {
        // Set before the call because `arrange` reads `fit_` to choose between the two layouts.
        fit_ = fit;
        arranged_ = true;
        arrange();
    }
    fit_ = fit;
}

// Lays out the three groups anew. The old layout must be deleted first, since a widget does not
// accept a second one; that leaves the widgets themselves alive.
void BottomBar::arrange() {
    delete layout();
    for (QWidget* w : std::initializer_list<QWidget*>{segmentPair_, tabRow_, buttons_})
        w->setParent(this);
    // The groups are back under the bar by now, so the old row takes nothing with it. The name
    // finds only rows made here for the narrow layout.
    for (auto* holder : findChildren<QWidget*>("barRow", Qt::FindDirectChildrenOnly))
        holder->deleteLater();
    if (fit_ == DashboardFit::narrow) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(tabRow_, 0, Qt::AlignHCenter);
        auto* holder = new QWidget(this);
        holder->setObjectName("barRow");
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The segments and the buttons share a row of their own below the tabs, which narrow bars
        // show centred above.
        segmentPair_->setParent(holder);
        buttons_->setParent(holder);
        row->addWidget(segmentPair_);
        row->addSpacing(16);
        row->addStretch(1);
        row->addWidget(buttons_);
        column->addWidget(holder);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(segmentPair_);
        row->addSpacing(16);
        // The two equal stretches split the free width, so the tabs lie midway between the
        // segments and the buttons. That is not the middle of the bar unless both groups are
        // equally wide.
        row->addStretch(1);
        row->addWidget(tabRow_);
        row->addSpacing(16);
        row->addStretch(1);
        row->addWidget(buttons_);
    }
    // Changing a widget's parent hides it, so all three groups are shown again once they are in
    // place.
    for (QWidget* w : std::initializer_list<QWidget*>{segmentPair_, tabRow_, buttons_})
        w->show();
}

} // namespace ostrilan::ui
