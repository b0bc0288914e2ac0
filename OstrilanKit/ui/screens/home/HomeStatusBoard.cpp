/*
 * Lays out and paints the status board, a grid of clickable cells over a background that shows as
 * hairlines between them. setSystems turns briefings into cell contents through homeBoardCells,
 * then either updates the existing cells or replaces them. The geometry comes from placement,
 * which takes the column count from homeBoardColumns and each row's height from its tallest cell;
 * heightForWidth and place both use it, so the height the board asks for fits what it lays out.
 * The board paints the cells' backgrounds itself from their geometry, so a change of placement
 * needs a repaint as well.
 */
#include "ui/screens/home/HomeStatusBoard.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include "app/AppModel.h"
#include "ui/components/Card.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

constexpr double cellWidth = 150; // the width one cell wants
constexpr double paddingH = 14, paddingV = 12, cellMinimumHeight = 72;
constexpr double dotSize = 7, dotSpacing = 7, lineSpacing = 5;

QFont nameFont() {
    return UiFont::tracked(10.5, QFont::Medium, 1.5);
}
QFont summaryFont() {
    return UiFont::font(12);
}

// An empty summary still gets one line's height, and a text longer than two lines is measured as
// two; paintContent clips to the same height.
double summaryHeight(const QString& summary, double width) {
    const QFontMetricsF m(summaryFont());
    const double wrapped =
        m.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap, summary).height();
    return std::clamp(wrapped, m.height(), 2 * m.lineSpacing()); // two lines at most
}

// The board's border, drawn over the cells.
class BoardFrame : public ThemedWidget {
  public:
    explicit BoardFrame(QWidget* parent) : ThemedWidget(parent) {
        // The frame lies above the cells, so without this it would take their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::strokeInside(p, rect(), Card::radius(), ThemeRuntime::resolve(ThemeRuntime::colors().line),
                               1);
    }
};

} // namespace

const std::set<SystemTopic>& homeBoardTopics() {
    static const std::set<SystemTopic> topics{SystemTopic::memory,  SystemTopic::swap,
                                              SystemTopic::storage, SystemTopic::thermals,
                                              SystemTopic::power,   SystemTopic::localAI};
    return topics;
}

AppSection homeTopicSection(SystemTopic topic) {
    switch (topic) {
    case SystemTopic::memory:
    case SystemTopic::swap:
        return AppSection::memory;
    case SystemTopic::storage:
        return AppSection::storage;
    case SystemTopic::localAI:
    case SystemTopic::freezeGuard:
        return AppSection::localAI;
    case SystemTopic::overall:
    case SystemTopic::thermals:
    case SystemTopic::fans:
    case SystemTopic::power:
        return AppSection::telemetry;
    }
    return AppSection::telemetry;
}

// Picks the largest column count that fits and divides the cells evenly, so that no row is left
// part empty. Six cells at width 700 could stand four to a row, which leaves two over, so three
// are used; at 900 all six share one row. Five cells at 700 fall to a single column, as neither 4,
// 3 nor 2 divides 5.
int homeBoardColumns(size_t count, double width) {
    const int n = count == 0 ? 6 : int(count);
    const int fit = width > 0 ? int(width / cellWidth) : 0;
    const int perRow = std::max(fit, 1);
    if (perRow >= n) return n;
    if (n % perRow == 0) return perRow;
    for (int c = perRow - 1; c > 1; --c)
        if (n % c == 0) return c;
    return 1;
}

std::vector<HomeBoardCell> homeBoardCells(const std::vector<SystemBriefing>& systems) {
    std::vector<HomeBoardCell> cells;
    if (systems.empty()) {
        cells.assign(6,
                     HomeBoardCell{"\u2014", "Acquiring signal\u2026", StatusLevel::off, std::nullopt, {}});
        return cells;
    }
    for (const auto& system : systems)
        cells.push_back({std::string(homeShortName(system.topic)), system.summary, system.level,
                         homeTopicSection(system.topic), system.tooltip});
    return cells;
}

Color homeDotColor(StatusLevel level) {
    return toneColor(statusDotTone(level), ThemeRuntime::mission());
}

Color homeSummaryColor(StatusLevel level) {
    switch (level) {
    case StatusLevel::attention:
        return toneColor(MissionTone::orange, ThemeRuntime::mission());
    case StatusLevel::critical:
        return toneColor(MissionTone::red, ThemeRuntime::mission());
    default:
        return ThemeRuntime::colors().ink;
    }
}

HomeStatusCell::HomeStatusCell(HomeBoardCell cell, QWidget* parent)
    : PointerButton(parent), cell_(std::move(cell)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    apply();
}

void HomeStatusCell::setCell(HomeBoardCell cell) {
    // The board lays the cells out again only when a new summary changes a row's height.
    if (cell == cell_) return;
    cell_ = std::move(cell);
    apply();
    update();
}

double HomeStatusCell::summaryHeightAt(double width) const {
    // Only the last measure is kept, and a changed summary or width replaces it, so setCell needs
    // no reset of its own.
    if (measure_.width != width || measure_.summary != cell_.summary)
        measure_ = {cell_.summary, width, summaryHeight(QString::fromStdString(cell_.summary), width)};
    return measure_.height;
}

void HomeStatusCell::apply() {
    setToolTip(QString::fromStdString(cell_.tooltip));
    setAccessibleName(QString::fromStdString(cell_.name));
    setAccessibleDescription(QString::fromStdString(cell_.summary));
    setEnabled(cell_.section.has_value()); // a waiting cell is no button
}

// Adds up the same parts that paintContent draws, so the two must change together. With a name
// line of 13 and a summary of 15 the sum is 12 + 13 + 5 + 15 + 12 = 57, which is raised to 72; a
// summary of 34 gives 76.
int HomeStatusCell::heightForWidth(int width) const {
    const double textWidth = width - 2 * paddingH;
    const double nameH = std::max(dotSize, QFontMetricsF(nameFont()).height());
    const double h = paddingV + nameH + lineSpacing + summaryHeightAt(textWidth) + paddingV;
    return int(std::ceil(std::max(h, cellMinimumHeight)));
}

QSize HomeStatusCell::sizeHint() const {
    return QSize(int(cellWidth), heightForWidth(int(cellWidth)));
}

void HomeStatusCell::paintContent(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(width() - 2 * paddingH, 1.0);
    const QFontMetricsF nm(nameFont());
    const double nameH = std::max(dotSize, nm.height());
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeRuntime::resolve(homeDotColor(cell_.level)));
    p.drawEllipse(QRectF(paddingH, paddingV + (nameH - dotSize) / 2, dotSize, dotSize));
    p.setFont(nameFont());
    p.setPen(ThemeRuntime::resolve(ThemeRuntime::colors().inkDull));
    const double nameX = paddingH + dotSize + dotSpacing;
    p.drawText(QRectF(nameX, paddingV, std::max(width() - nameX - paddingH, 1.0), nameH),
               Qt::AlignLeft | Qt::AlignVCenter, capitals(QString::fromStdString(cell_.name)));
    const QString summary = QString::fromStdString(cell_.summary);
    const double y = paddingV + nameH + lineSpacing;
    p.setFont(summaryFont());
    p.setPen(ThemeRuntime::resolve(homeSummaryColor(cell_.level)));
    // The text is drawn into a rectangle far taller than the cell, so this clip is what cuts off a
    // third line.
    p.setClipRect(QRectF(paddingH, y, w, summaryHeightAt(w)));
    p.drawText(QRectF(paddingH, y, w, 1e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, summary);
}

HomeStatusBoard::HomeStatusBoard(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), frame_(new BoardFrame(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSystems({});
}

void HomeStatusBoard::setSystems(const std::vector<SystemBriefing>& systems) {
    auto shown = homeBoardCells(systems);
    if (shown == shown_ && !cells_.empty()) return;
    shown_ = std::move(shown);
    // The same systems in new readings are updated in place; another set is built anew.
    bool same = shown_.size() == cells_.size();
    // Only name and section decide; level, summary and tooltip may differ. The dash that names a
    // waiting cell matches no system's short name, so the first reading builds new cells.
    for (size_t i = 0; same && i < cells_.size(); ++i)
        same = cells_[i]->cell().name == shown_[i].name && cells_[i]->cell().section == shown_[i].section;
    if (same) {
        // New readings of the same systems repaint their cells; the board is laid out again only
        // when a row's height changes.
        const auto before = placement(width());
        // The placement to compare with has to be taken ahead of this loop, as placement measures
        // the summaries the cells hold at that moment.
        for (size_t i = 0; i < cells_.size(); ++i)
            cells_[i]->setCell(shown_[i]);
        if (placement(width()) == before) return;
    } else {
        // Clearing cells_ drops only the pointers; old keeps the widgets for ContentSwap::retire,
        // which runs once the new cells are in place.
        std::vector<QWidget*> old(cells_.begin(), cells_.end()), fresh;
        cells_.clear();
        for (const auto& content : shown_) {
            auto* cell = new HomeStatusCell(content, this);
            connect(cell, &QAbstractButton::clicked, this, [this, cell] {
                if (cell->cell().section) selectSection(model_, *cell->cell().section);
            });
            // A child added to a parent already on screen stays hidden until it is shown.
            cell->show();
            cells_.push_back(cell);
            fresh.push_back(cell);
        }
        place();
        ContentSwap::retire(old, fresh);
    }
    // Newly made cells stack above the frame, so it is raised again to draw the border over them.
    frame_->raise();
    updateGeometry();
    place();
    update();
}

int HomeStatusBoard::columns() const {
    return homeBoardColumns(shown_.size(), width());
}

// Shares the width among the columns with one pixel between neighbours. For width 600 in three
// columns, colW is 598 / 3 = 199.33: the cells start at 0, 200 and 401 and end before 199, 400 and
// 600, so pixels 199 and 400 stay free. Left and right edges are rounded from the same running
// sum, which keeps each gap at exactly one pixel.
std::vector<QRect> HomeStatusBoard::placement(int width) const {
    std::vector<QRect> rects;
    const int cols = homeBoardColumns(shown_.size(), width);
    const double colW = std::max((width - (cols - 1)) / double(cols), 10.0);
    int y = 0;
    for (size_t start = 0; start < cells_.size(); start += size_t(cols)) {
        const size_t end = std::min(cells_.size(), start + size_t(cols));
        int rowH = 0;
        for (size_t i = start; i < end; ++i)
            rowH = std::max(rowH, cells_[i]->heightForWidth(int(colW)));
        for (size_t i = start; i < end; ++i) {
            const int left = int(std::lround((i - start) * (colW + 1)));
            // A row's last cell ends at the board's edge, so rounding leaves no strip there.
            const int right = i + 1 == end ? width : int(std::lround((i - start) * (colW + 1) + colW));
            rects.emplace_back(left, y, right - left, rowH);
        }
        y += rowH + 1;
    }
    return rects;
}

int HomeStatusBoard::heightForWidth(int width) const {
    const auto rects = placement(width);
    // QRect::bottom() is the last pixel row inside the rectangle, so the height is one more.
    return rects.empty() ? 0 : rects.back().bottom() + 1;
}

QSize HomeStatusBoard::sizeHint() const {
    const int w = width() > 0 ? width() : 600;
    return QSize(w, heightForWidth(w));
}

void HomeStatusBoard::place() {
    const auto rects = placement(width());
    // placement returns one rectangle per cell in the same order, so one index fits both.
    for (size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->setGeometry(rects[i]);
    frame_->setGeometry(rect());
}

void HomeStatusBoard::resizeEvent(QResizeEvent* event) {
    place();
    ThemedWidget::resizeEvent(event);
}

void HomeStatusBoard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const QPainterPath shape = Painting::roundedRect(rect(), Card::radius());
    // The hairlines between the cells are the board's own fill showing through the gaps.
    p.fillPath(shape, ThemeRuntime::resolve(c.line));
    // Keeps the square cell fills inside the rounded corners.
    p.setClipPath(shape);
    for (auto* cell : cells_)
        p.fillRect(cell->geometry(), ThemeRuntime::resolve(c.card));
}

} // namespace ostrilan::ui
