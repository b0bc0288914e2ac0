/*
 * Draws three controls that mirror the model: the tabs of the current section's group, the Review
 * button with what is waiting, and the status of a scan. The tabs and the button paint from copies
 * of the model's state, and nothing here connects to a signal of the model, so their refresh() has
 * to be called after a change. The scan status keeps no copy and reads the model whenever it is
 * measured or painted. A click only sets the model's section; the new look comes with the next
 * refresh().
 */
#include "ui/windows/SectionTabs.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/AppModel.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "tools/DeveloperReport.h"
#include "ui/components/Accessibility.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/Painting.h"
#include "ui/components/Spinner.h"
#include "ui/components/StdText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// One tab: its title and, unless compact, a badge after it. refresh() copies the selection and the
// badge from the model, and both measuring and painting use those copies, so the two agree with
// each other between refreshes.
class Tab : public PointerButton {
  public:
    Tab(AppModel& model, AppSection section)
        : model_(model), section_(section), title_(q(SectionTabs::title(section))) {
        setAccessibleName(title_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // There is no target when the tab's own section is already on show, so that click
            // leaves the model alone.
            if (auto target = SectionTabs::target(model_.section(), section_)) model_.setSection(*target);
        });
        refresh();
    }
    void refresh() {
        selected_ = model_.section() == section_;
        setChoice(selected_);
        const auto b = SectionTabs::badge(model_, section_);
        // An empty string stands for no badge, and the width, the painting and the tooltip all go
        // by that.
        badge_ = b ? q(*b) : QString();
        setAccessibleDescription(badge_);
        // A compact tab doesn't draw its badge, so the tooltip shows it instead.
        setToolTip(compact_ ? badge_ : QString());
        // The width can change here in two ways: through the badge's text and through the heavier
        // title font of a selected tab.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return QSize(naturalWidth(compact_), 26); }
    // Takes the form as an argument, so the full width can be asked for while the tab is compact.
    // With a title 40 wide and a badge 30 wide it gives 40 + 20 + 5 + 30 = 95 in full and 60 when
    // compact. Fractions are rounded up so that the text still fits.
    int naturalWidth(bool compact) const {
        double w = QFontMetricsF(titleFont()).horizontalAdvance(title_) + 20;
        if (!compact && !badge_.isEmpty()) w += 5 + QFontMetricsF(badgeFont()).horizontalAdvance(badge_);
        return int(std::ceil(w));
    }
    void setCompact(bool compact) {
        if (compact == compact_) return;
        compact_ = compact;
        setToolTip(compact_ ? badge_ : QString());
        updateGeometry();
        update();
    }
    double focusRadius() const override { return Painting::cornerRadius(7, 2); }

  protected:
    void paintContent(QPainter& painter) override {
        const auto& colors = ThemeRuntime::colors();
        if (selected_)
            painter.fillPath(Painting::roundedRect(QRectF(rect()), Painting::cornerRadius(7, 2)),
                             ThemeRuntime::resolve(colors.selected));
        painter.setFont(titleFont());
        painter.setPen(ThemeRuntime::resolve(selected_ ? colors.ink : colors.inkDull));
        // The positions below have to match naturalWidth(): 10 on the left, the title, 5 and the
        // badge, with 10 left over on the right. A change to one needs the same change in the
        // other.
        const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title_);
        painter.drawText(QRectF(10, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
        if (badge_.isEmpty() || compact_) return;
        painter.setFont(badgeFont());
        painter.setPen(ThemeRuntime::resolve(colors.inkFaint));
        painter.drawText(QRectF(10 + titleWidth + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         badge_);
    }

  private:
    QFont titleFont() const { return UiFont::font(12, selected_ ? QFont::DemiBold : QFont::Normal); }
    static QFont badgeFont() { return UiFont::font(10.5, QFont::Medium); }
    AppModel& model_;
    AppSection section_;
    bool selected_ = false;
    bool compact_ = false;
    QString title_, badge_;
};

} // namespace

SectionTabs::SectionTabs(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Accessibility::setRole(this, QAccessible::PageTabList);
    // Creates the first tabs. The layout has to be in place by now, because refresh() adds them to
    // it.
    refresh();
}

// Within the same group the existing tabs are updated in place, so the widgets and their keyboard
// focus stay. When the list of sections differs, in content or in order, all the tabs are made
// anew.
void SectionTabs::refresh() {
    const auto wanted = AppSections::tabs(model_.section());
    if (wanted == sections_) {
        // The cast to Tab holds because refresh() puts only Tab objects into tabs_. Anything else
        // added there would break it, here and in setCompact() and fullWidth().
        for (QAbstractButton* tab : tabs_)
            static_cast<Tab*>(tab)->refresh();
        return;
    }
    // Another group: its tabs take the place of the old ones, focus going to the same place.
    std::vector<QWidget*> old(tabs_.begin(), tabs_.end()), fresh;
    sections_ = wanted;
    // Drops only the pointers. The old widgets are still alive and listed in `old`, which was
    // copied before this line.
    tabs_.clear();
    for (AppSection section : sections_) {
        auto* tab = new Tab(model_, section);
        // A new tab starts in its full form, so it has to be given the bar's present one.
        tab->setCompact(compact_);
        layout()->addWidget(tab);
        ContentSwap::showNow(tab);
        tabs_.push_back(tab);
        fresh.push_back(tab);
    }
    // The old tabs leave the layout only after the new ones have joined it, and they still exist
    // when both lists go to retire(), which needs the two to carry the focus over.
    for (QWidget* tab : old)
        layout()->removeWidget(tab);
    ContentSwap::retire(old, fresh);
    updateGeometry();
}

void SectionTabs::setCompact(bool compact) {
    if (compact == compact_) return;
    // Kept as well as passed on, because tabs made later for another group take their form from
    // it.
    compact_ = compact;
    for (QAbstractButton* tab : tabs_)
        static_cast<Tab*>(tab)->setCompact(compact);
    updateGeometry();
}

// The width the bar would need with every badge shown, even while it is compact, so the room can
// be checked without switching the form first. Three tabs of 60, 70 and 80 with margins and gaps
// of 2 need 4 + 60 + 72 + 82 = 218.
int SectionTabs::fullWidth() const {
    const QMargins m = layout()->contentsMargins();
    int w = m.left() + m.right();
    for (size_t i = 0; i < tabs_.size(); ++i)
        w += static_cast<const Tab*>(tabs_[i])->naturalWidth(false) + (i ? layout()->spacing() : 0);
    return w;
}

// Storage is the one section whose tab has a title of its own; the others use the section's title.
std::string SectionTabs::title(AppSection tab) {
    return tab == AppSection::storage ? "Disk" : std::string(AppSections::title(tab));
}

// Gives no value when the tab should have no badge. System data, developer and duplicates show a
// size; background and review show a number of items. System data shows its size as soon as there
// is an outcome, even when it is zero, whereas the developer tab needs more than zero.
std::optional<std::string> SectionTabs::badge(const AppModel& model, AppSection tab) {
    const ScanOutcome* outcome = model.outcome();
    switch (tab) {
    case AppSection::systemData:
        if (outcome) return Fmt::bytesShort(outcome->systemDataTotal());
        break;
    case AppSection::developer:
        if (outcome) {
            // The report is built from the outcome on each call, so every refresh of this tab does
            // that work again.
            const int64_t safe = DeveloperReport(*outcome).safe();
            if (safe > 0) return Fmt::bytesShort(safe);
        }
        break;
    case AppSection::duplicates:
        if (!model.duplicates().groups().empty()) return Fmt::bytesShort(model.duplicates().reclaimable());
        break;
    case AppSection::background:
        if (const auto& report = model.background().report(); report && !report->leftovers.empty())
            return std::to_string(report->leftovers.size());
        break;
    case AppSection::review:
        if (!model.cleanup().items().empty()) return std::to_string(model.cleanup().items().size());
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<AppSection> SectionTabs::target(AppSection current, AppSection tab) {
    if (current == tab) return std::nullopt;
    return tab;
}

void SectionTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Painting::cornerRadius(9, 4);
    Painting::surface(painter, QRectF(rect()), radius, ThemeRuntime::resolve(ThemeRuntime::colors().card),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

// Works out everything the button shows from the model alone, so the constructor and refresh()
// share one set of rules. The button also counts as active on the history section. With nothing
// waiting the label is the plain word; otherwise it is the count, two spaces and the short size.
ReviewButton::Look ReviewButton::look(const AppModel& model) {
    Look look;
    look.active = model.section() == AppSection::review || model.section() == AppSection::history;
    const auto& items = model.cleanup().items();
    look.count = int(items.size());
    for (const auto& item : items)
        look.total = Checked::saturatedSum(look.total, item.size);
    if (look.count == 0) {
        look.label = "Review";
        look.help = "Review: nothing waiting to be removed";
    } else {
        look.label = std::to_string(look.count) + "  " + Fmt::bytesShort(look.total);
        look.help = "Review: " + std::to_string(look.count) + " waiting, " + Fmt::bytes(look.total);
    }
    return look;
}

// On history the button looks active but still leads to review; a click has no effect only on
// review itself.
std::optional<AppSection> ReviewButton::target(AppSection current) {
    if (current == AppSection::review) return std::nullopt;
    return AppSection::review;
}

// look() is called again for each argument of the base class because look_ is a member and does
// not exist until the base has been built.
ReviewButton::ReviewButton(AppModel& model, QWidget* parent)
    : HButton(QString::fromStdString(look(model).label), look(model).active ? Kind::primary : Kind::secondary,
              true, parent),
      model_(model), look_(look(model)) {
    setSymbol("checklist");
    setAccessibleName("Review");
    refresh();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (auto section = target(model_.section())) model_.setSection(*section);
    });
}

void ReviewButton::refresh() {
    look_ = look(model_);
    // The label is set even when paintEvent() draws the count and the size itself, because the
    // base class still supplies the height and, with nothing waiting, the whole face.
    setText(q(look_.label));
    setKind(look_.active ? Kind::primary : Kind::secondary);
    setToolTip(q(look_.help));
    setAccessibleDescription(q(look_.help));
    updateGeometry();
    update();
}

QSize ReviewButton::sizeHint() const {
    if (look_.count == 0) return HButton::sizeHint();
    // Asked for with fixed values for enabled, hovered and pressed, so the width does not depend
    // on the state of the pointer.
    const HButton::Look l = HButton::look(kind(), true, true, false, false);
    const QFont count = UiFont::font(l.fontSize, QFont::DemiBold);
    const QFont size = UiFont::font(l.fontSize);
    // Padding on both sides, 14 for the symbol, 6, the count, 6 and the size, the same steps by
    // which x advances in paintEvent(). With a padding of 10, a count 8 wide and a size 40 wide
    // that makes 20 + 14 + 6 + 8 + 6 + 40 = 94.
    const double w = 2 * l.paddingH + 14 + 6 +
                     QFontMetricsF(count).horizontalAdvance(QString::number(look_.count)) + 6 +
                     QFontMetricsF(size).horizontalAdvance(q(Fmt::bytesShort(look_.total)));
    return QSize(int(std::ceil(w)), HButton::sizeHint().height());
}

// With nothing waiting the base class draws the button. Otherwise it isn't called at all, so the
// fill, the border, the symbol and the opacity have to be drawn here as well.
void ReviewButton::paintEvent(QPaintEvent* event) {
    if (look_.count == 0) {
        HButton::paintEvent(event);
        return;
    }
    // The count and the size in their own weights and colours, over the button's own face.
    const HButton::Look l = HButton::look(kind(), true, isEnabled(), hovered(), isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(Painting::roundedRect(box, l.radius), ThemeRuntime::resolve(l.fill));
    if (l.border.alpha() > 0)
        Painting::strokeInside(painter, QRectF(rect()), l.radius, ThemeRuntime::resolve(l.border));
    double x = l.paddingH;
    Symbols::paint(painter, QRectF(x, 0, 14, height()), "checklist", ThemeRuntime::resolve(l.text), 12);
    x += 14 + 6;
    const QFont count = UiFont::font(l.fontSize, QFont::DemiBold);
    const QString countText = QString::number(look_.count);
    painter.setFont(count);
    painter.setPen(ThemeRuntime::resolve(l.text));
    // The text is aligned to the left, so only the rectangle's left edge places it; the width
    // merely has to be large enough.
    painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, countText);
    x += QFontMetricsF(count).horizontalAdvance(countText) + 6;
    painter.setFont(UiFont::font(l.fontSize));
    const auto& colors = ThemeRuntime::colors();
    // Depends on the same flag from which refresh() picks the button's kind, so the text colour
    // suits the fill under it.
    painter.setPen(ThemeRuntime::resolve(look_.active ? colors.onAccent : colors.inkDull));
    painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     q(Fmt::bytesShort(look_.total)));
}

ScanStatus::ScanStatus(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), spinner_(new Spinner(16, &ThemeColors::inkDull, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(q(model_.scanStageTitle()));
}

void ScanStatus::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    // The spinner is in no layout, so it is placed by hand at the left and centred in height: at
    // 30 high it starts at 7.
    spinner_->setGeometry(0, (height() - 16) / 2, 16, 16);
}

std::string ScanStatus::stageText(ScanEngine::Stage stage) {
    return std::string(toString(stage));
}

// Gives no value without a snapshot, which sizeHint() and paintEvent() take to mean a single line.
std::optional<std::string> ScanStatus::totals(const std::optional<ScanProgress::Snapshot>& snapshot) {
    if (!snapshot) return std::nullopt;
    std::string files = Fmt::count(snapshot->files);
    // Falls back to plain digits when the formatted count is empty, so the word "files" always has
    // a number before it.
    if (files.empty()) files = std::to_string(snapshot->files);
    return Fmt::bytes(snapshot->bytes) + " \u00B7 " + files + " files";
}

QSize ScanStatus::sizeHint() const {
    double w = QFontMetricsF(UiFont::font(11, QFont::Medium)).horizontalAdvance(q(model_.scanStageTitle()));
    if (auto t = totals(model_.scanProgress()))
        w = std::max(w, QFontMetricsF(UiFont::font(10)).horizontalAdvance(q(*t)));
    return QSize(int(std::ceil(16 + 8 + w)) + 1, 30);
}

void ScanStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = ThemeRuntime::colors();
    const auto totalsText = totals(model_.scanProgress());
    // The text starts at 24, past the spinner's 16 and the gap of 8 that sizeHint() counts.
    const QRectF column(24, 0, width() - 24, height());
    painter.setFont(UiFont::font(11, QFont::Medium));
    painter.setPen(ThemeRuntime::resolve(colors.inkDull));
    const QString stage = q(model_.scanStageTitle());
    // Without totals the stage is centred over the full height. With them it moves up to 1 to 16,
    // and the totals take 15 to 29 of the 30.
    if (!totalsText) {
        painter.drawText(column, Qt::AlignVCenter | Qt::AlignRight, stage);
        return;
    }
    painter.drawText(QRectF(column.left(), 1, column.width(), 15), Qt::AlignVCenter | Qt::AlignRight, stage);
    painter.setFont(UiFont::font(10));
    painter.setPen(ThemeRuntime::resolve(colors.inkFaint));
    painter.drawText(QRectF(column.left(), 15, column.width(), 14), Qt::AlignVCenter | Qt::AlignRight,
                     q(*totalsText));
}

} // namespace ostrilan::ui
