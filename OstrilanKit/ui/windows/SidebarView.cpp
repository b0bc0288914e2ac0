/*
 * Builds the sidebar column and turns the model's state into what its rows show. The functions in
 * `Sidebar` are free of widgets: they work out groups, selection, badges, click targets and
 * tooltips, and a `SidebarRow` paints the `SidebarRowState` it is given. `SidebarView::rebuild()`
 * joins the two, handing fresh states to the existing rows while the form stays the same and
 * building a new column when it changes between full and rail. A click goes the other way, from
 * the row through `rowTarget()` to `setSection()` on the model.
 */
#include "ui/windows/SidebarView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/SidebarFooter.h"

namespace ostrilan::ui {

namespace Sidebar {

// The list order is the order on screen, top to bottom, and a group without a title gets no
// heading. Built on first use and shared by reference after that.
const std::vector<SidebarGroup>& groups() {
    using S = AppSection;
    static const std::vector<SidebarGroup> list = {
        {std::nullopt, {S::overview}},
        {"Space", {S::storage, S::apps}},
        {"Speed", {S::memory, S::telemetry, S::localAI}},
        {"Devices", {S::devices}},
        {std::nullopt, {S::assistant}},
    };
    return list;
}

// Finds the row that stands for a section: the first of its tabs, or the section itself when it
// has none. `history` stands under `review`, which no group lists, so no row is selected while
// History is open.
AppSection headSection(AppSection section) {
    if (section == AppSection::history) return AppSection::review;
    auto tabs = AppSections::tabs(section);
    return tabs.empty() ? section : tabs.front();
}

std::optional<SidebarBadge> badge(const AppModel& model, AppSection section) {
    switch (section) {
    case AppSection::devices:
        if (model.devices().connectedCount() != 0)
            return SidebarBadge{SidebarBadge::Kind::dot, 0, {}, &ThemeColors::success};
        break;
    case AppSection::localAI:
        // Two loaded models read "2 loaded". The colour of a text badge is null, so painting code
        // may follow that pointer for a dot only.
        if (!model.ollama().loaded().empty())
            return SidebarBadge{SidebarBadge::Kind::text, 0,
                                std::to_string(model.ollama().loaded().size()) + " loaded", nullptr};
        break;
    case AppSection::memory:
        // Without a sample there is no pressure to show, so the row has no dot. The colour comes
        // from the footer's mapping, which keeps this dot and the footer's in agreement.
        if (model.memory().hasSample())
            return SidebarBadge{SidebarBadge::Kind::dot,
                                0,
                                {},
                                SidebarFooter::pressureColour(model.memory().snapshot().pressure)};
        break;
    default:
        break;
    }
    return std::nullopt;
}

SidebarRowState row(const AppModel& model, AppSection section, bool compact) {
    return {section, headSection(model.section()) == section, badge(model, section), compact};
}

// Gives no target when the row is already the selected one. Someone on a later tab of a section
// therefore stays on it after clicking that section's row, and isn't thrown back to the first tab.
std::optional<AppSection> rowTarget(AppSection current, AppSection row) {
    if (headSection(current) == row || current == row) return std::nullopt;
    return row;
}

std::string tooltip(AppSection section, const std::optional<SidebarBadge>& badge) {
    std::string title(AppSections::title(section));
    if (!badge) return title;
    switch (badge->kind) {
    case SidebarBadge::Kind::count:
        return title + " \u00B7 " + std::to_string(badge->count);
    case SidebarBadge::Kind::text:
        return title + " \u00B7 " + badge->text;
    case SidebarBadge::Kind::dot:
        break;
    }
    return title;
}

std::string deviceDetail(const MachineInfo& machine) {
    std::string chip = machine.chip;
    const std::string apple = "Apple ";
    // Searches from the start again after each removal, and ends because the string gets shorter
    // each time: "Apple M2 Pro" becomes "M2 Pro".
    for (size_t at; (at = chip.find(apple)) != std::string::npos;)
        chip.erase(at, apple.size());
    // The divisor is 2 to the power of 30, so 17'179'869'184 bytes read as 16 GB.
    return chip + " \u00B7 " + std::to_string(machine.memory / 1'073'741'824) + " GB";
}

std::string deviceTooltip(const MachineInfo& machine) {
    return machine.computerName + " \u00B7 " + deviceDetail(machine);
}

} // namespace Sidebar

namespace {

double cardRadius() {
    return Painting::cornerRadius(10, 3);
}

void paintCard(QPainter& painter, const QRectF& rect) {
    Painting::surface(painter, rect, cardRadius(), ThemeRuntime::resolve(ThemeRuntime::colors().card),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

} // namespace

SidebarRow::SidebarRow(AppModel& model, SidebarRowState state, QWidget* parent)
    : PointerButton(parent), model_(model), state_(std::move(state)) {
    applyNames();
    setSizePolicy(state_.compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (auto target = Sidebar::rowTarget(model_.section(), state_.section)) model_.setSection(*target);
    });
}

// The rail shows no title, so there the tooltip, badge text included, also replaces the accessible
// name set just before it. The full form keeps the plain title and has no tooltip.
void SidebarRow::applyNames() {
    const QString tip = q(Sidebar::tooltip(state_.section, state_.badge));
    setAccessibleName(q(std::string(AppSections::title(state_.section))));
    if (state_.compact) {
        setToolTip(tip);
        setAccessibleName(tip);
    }
}

// Equal states return early, so a change elsewhere in the model costs no repaint here. There is no
// `updateGeometry()` because the size depends on `compact` alone, and `rebuild()` makes new rows
// when that changes.
void SidebarRow::setState(SidebarRowState state) {
    if (state == state_) return;
    state_ = std::move(state);
    applyNames();
    update();
}

// Must match `box` in `paintContent()`, as `focusRadius()` must match its `radius`, or the focus
// outline would not follow the painted background.
QRectF SidebarRow::focusRect() const {
    return state_.compact ? QRectF((width() - 40) / 2.0, 0, 40, 32) : QRectF(rect());
}

double SidebarRow::focusRadius() const {
    return state_.compact ? 8 : 7;
}

// The 20 taken off the full width are the column's left and right margins of 10 set in
// `rebuild()`.
QSize SidebarRow::sizeHint() const {
    return state_.compact ? QSize(40, 32) : QSize(Sidebar::fullWidth - 20, 30);
}

void SidebarRow::paintContent(QPainter& painter) {
    const auto& colors = ThemeRuntime::colors();
    const QRectF box = state_.compact ? QRectF((width() - 40) / 2.0, 0, 40, 32) : QRectF(rect());
    const double radius = state_.compact ? 8 : 7;
    if (state_.selected)
        painter.fillPath(Painting::roundedRect(box, radius), ThemeRuntime::resolve(colors.selected));
    else if (hovered())
        painter.fillPath(Painting::roundedRect(box, radius), ThemeRuntime::resolve(colors.hover));
    const QColor symbolColour = ThemeRuntime::resolve(state_.selected ? colors.accent : colors.inkDull);
    const std::string_view symbol = AppSections::symbol(state_.section);
    if (state_.compact) {
        Symbols::paint(painter, box, symbol, symbolColour, 14);
        if (!state_.badge) return;
        if (state_.badge->kind == SidebarBadge::Kind::dot) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ThemeRuntime::resolve(colors.*(state_.badge->colour)));
            painter.drawEllipse(QRectF(box.right() - 5 - 6, box.top() + 5, 6, 6));
        } else if (state_.badge->kind == SidebarBadge::Kind::count) {
            const QFont font = UiFont::font(8.5, QFont::Bold);
            const QString text = QString::number(state_.badge->count);
            const double w = std::max(12.0, QFontMetricsF(font).horizontalAdvance(text) + 8);
            const QRectF pill(box.right() + 3 - w, box.top() - 2, w, 12);
            painter.fillPath(Painting::capsule(pill), ThemeRuntime::resolve(colors.accentFill));
            painter.setFont(font);
            painter.setPen(ThemeRuntime::resolve(colors.onAccent));
            painter.drawText(pill, Qt::AlignCenter, text);
        }
        return;
    }
    const QRectF inner = box.adjusted(8, 0, -8, 0);
    Symbols::paint(painter, QRectF(inner.left(), 0, 18, height()), symbol, symbolColour, 13);
    // Font and pen are set here for the title, which is painted last. The badge cases in between
    // must therefore wrap their own settings in `save()` and `restore()`, or the title would come
    // out in the badge's style.
    painter.setFont(UiFont::font(13, state_.selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(ThemeRuntime::resolve(state_.selected ? colors.ink : colors.inkDull));
    // Marks where the title has to stop. It starts at the inner edge, and a badge moves it left by
    // its own width and a gap of 4: 7 + 4 = 11 for the dot.
    double right = inner.right();
    if (state_.badge) {
        switch (state_.badge->kind) {
        case SidebarBadge::Kind::dot: {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ThemeRuntime::resolve(colors.*(state_.badge->colour)));
            painter.drawEllipse(QRectF(right - 7, height() / 2.0 - 3.5, 7, 7));
            painter.restore();
            right -= 11;
            break;
        }
        case SidebarBadge::Kind::text: {
            const QFont font = UiFont::font(10.5, QFont::Medium);
            const QString text = q(state_.badge->text);
            const double w = QFontMetricsF(font).horizontalAdvance(text);
            painter.save();
            painter.setFont(font);
            painter.setPen(ThemeRuntime::resolve(colors.inkFaint));
            painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, text);
            painter.restore();
            right -= w + 4;
            break;
        }
        case SidebarBadge::Kind::count: {
            const QFont font = UiFont::font(10.5, QFont::Bold);
            const QString text = QString::number(state_.badge->count);
            // At least 18 wide against a height of 16, so a single digit still gets a full pill;
            // longer numbers widen it.
            const double w = std::max(18.0, QFontMetricsF(font).horizontalAdvance(text) + 10);
            const QRectF pill(right - w, height() / 2.0 - 8, w, 16);
            painter.save();
            painter.fillPath(Painting::capsule(pill), ThemeRuntime::resolve(colors.accentFill));
            painter.setFont(font);
            painter.setPen(ThemeRuntime::resolve(colors.onAccent));
            painter.drawText(pill, Qt::AlignCenter, text);
            painter.restore();
            right -= w + 4;
            break;
        }
        }
    }
    // The title begins after the 18-point icon and a gap of 8, hence the 26. In a row 200 wide,
    // `inner` runs from 8 to 192; with a dot `right` is 181, so the title starts at 34, is 147
    // wide and gets an ellipsis beyond that.
    const QRectF titleBox(inner.left() + 18 + 8, 0, right - inner.left() - 26, height());
    painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font())
                         .elidedText(q(std::string(AppSections::title(state_.section))), Qt::ElideRight,
                                     titleBox.width()));
}

DeviceHeader::DeviceHeader(AppModel& model, bool compact, QWidget* parent)
    : ThemedWidget(parent), model_(model), compact_(compact) {
    if (compact_) setToolTip(q(Sidebar::deviceTooltip(model_.machine())));
    setSizePolicy(compact_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* tile = new IconTile("laptopcomputer", &ThemeColors::secondary, 28, this);
    // Lets pointer events through to the header, which holds the tooltip in the rail.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize hint = tile->sizeHint();
    const QRect card = compact_ ? QRect(0, 0, 44, 46) : QRect(0, 0, 0, 46);
    // The tile may ask for more room than the 28 it is made with, so in the full form half the
    // surplus is taken off on the left: a hint of 34 gives x = 5, and the inner 28 still begin at
    // 8. In the rail the whole hint is centred in the 44-point card. Both forms centre it in the
    // height of 46.
    tile->setGeometry(compact_ ? (card.width() - hint.width()) / 2 : 8 - (hint.width() - 28) / 2,
                      (46 - hint.height()) / 2, hint.width(), hint.height());
}

QSize DeviceHeader::sizeHint() const {
    return compact_ ? QSize(44, 46) : QSize(Sidebar::fullWidth - 20, 46);
}

void DeviceHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = compact_ ? QRectF((width() - 44) / 2.0, 0, 44, 46) : QRectF(0, 0, width(), 46);
    paintCard(painter, card);
    if (compact_) return;
    const auto& colors = ThemeRuntime::colors();
    const double left = 8 + 28 + 10;
    const QRectF textBox(left, 0, width() - left - 8, 46);
    const QFont nameFont = UiFont::font(12.5, QFont::DemiBold);
    const QFont detailFont = UiFont::font(10.5);
    painter.setFont(nameFont);
    painter.setPen(ThemeRuntime::resolve(colors.ink));
    const QString name =
        QFontMetricsF(nameFont).elidedText(q(model_.machine().computerName), Qt::ElideRight, textBox.width());
    painter.drawText(QRectF(left, 7, textBox.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, name);
    painter.setFont(detailFont);
    painter.setPen(ThemeRuntime::resolve(colors.inkFaint));
    const QString detail =
        QFontMetricsF(detailFont)
            .elidedText(q(Sidebar::deviceDetail(model_.machine())), Qt::ElideRight, textBox.width());
    painter.drawText(QRectF(left, 24, textBox.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, detail);
}

SidebarView::SidebarView(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&model_, &AppModel::sidebarCollapsedChanged, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::sectionChanged, this, [this] { refresh_.request(); });
    connect(&model_.devices(), &DevicesModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.ollama(), &OllamaMonitor::changed, this, [this] { refresh_.request(); });
    connect(&model_.memory(), &MemoryMonitor::changed, this, [this] { refresh_.request(); });
}

// Looks inside the current `content_` and not the whole view, so rows of a column that is being
// swapped out are not counted.
std::vector<SidebarRow*> SidebarView::rows() const {
    std::vector<SidebarRow*> list;
    if (content_)
        for (auto* row : content_->findChildren<SidebarRow*>())
            list.push_back(row);
    return list;
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().sidebar));
}

void SidebarView::rebuild() {
    const bool collapsed = model_.sidebarCollapsed();
    // Within one form the rows follow the model in place; only a change of form builds anew.
    if (content_ && collapsed == compact_) {
        for (SidebarRow* row : rows())
            row->setState(Sidebar::row(model_, row->state().section, compact_));
        return;
    }
    // Set before anything is built, because the header, rows and footer below are created from it.
    compact_ = collapsed;
    QWidget* old = content_;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setSpacing(0);
    if (compact_)
        column->setContentsMargins(8, 0, 8, 10);
    else
        column->setContentsMargins(10, 0, 10, 10);
    column->addSpacing(8);
    column->addWidget(new DeviceHeader(model_, compact_), 0, compact_ ? Qt::AlignHCenter : Qt::Alignment());
    column->addSpacing(14);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the viewport, which is what lets full rows stretch across the
    // column.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the rows, which scroll themselves into view
    // The column's own colour shows through the scroll area.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setPalette(clear);
    auto* list = new QWidget;
    list->setPalette(clear);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // Puts the separators between groups and not above the first: five groups give four rules in
    // the rail.
    bool first = true;
    for (const auto& group : Sidebar::groups()) {
        if (compact_) {
            if (!first) {
                rows->addSpacing(6);
                auto* rule = new QWidget;
                rule->setFixedSize(20, 1);
                rule->setAutoFillBackground(true);
                QPalette palette = rule->palette();
                palette.setColor(QPalette::Window, ThemeRuntime::resolve(ThemeRuntime::colors().line));
                rule->setPalette(palette);
                rule->setObjectName("groupRule");
                rows->addWidget(rule, 0, Qt::AlignHCenter);
                rows->addSpacing(6);
            }
        } else {
            if (!first) rows->addSpacing(14);
            if (group.title) {
                auto* line = new QHBoxLayout;
                line->setContentsMargins(8, 0, 0, 4); // lines up with the row icons
                line->addWidget(new SectionLabel(q(*group.title)));
                line->addStretch(1);
                rows->addLayout(line);
            }
        }
        for (AppSection section : group.sections)
            rows->addWidget(new SidebarRow(model_, Sidebar::row(model_, section, compact_)), 0,
                            compact_ ? Qt::AlignHCenter : Qt::Alignment());
        first = false;
    }
    // Takes up spare height at the end, so a short list stays at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The stretch of 1 gives the list the height left over, which keeps the header at the top and
    // the footer at the bottom whatever the height of the window.
    column->addWidget(scroll, 1);
    column->addSpacing(8);
    column->addWidget(new SidebarFooter(model_, compact_), 0, compact_ ? Qt::AlignHCenter : Qt::Alignment());
    // Comes last, when the new column is complete, so the old one stays in place while its
    // successor is built.
    ContentSwap::replace(layout_, old, content_);
}

} // namespace ostrilan::ui
