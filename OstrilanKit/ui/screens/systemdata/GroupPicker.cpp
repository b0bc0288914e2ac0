/*
 * Turns the grouped findings into a strip of tabs and into the first row of the chosen group's
 * list. A tab holds a fixed look made when it is built, so a click only reports the group through
 * the picker's callback and a changed selection needs new tabs. The list header works the other
 * way: it stays in place, and refresh reads the cleanup queue again, passes it through isQueued
 * and bulk, and puts the result on its button.
 */
#include "ui/screens/systemdata/GroupPicker.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Accessibility.h"
#include "ui/components/CaptionTab.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Labels.h"
#include "ui/components/StdText.h"
#include "ui/screens/findings/FindingLook.h"
#include "ui/screens/findings/FocusRing.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

GroupTab::Look GroupTab::look(FindingGroup group, bool selected, int64_t bytes) {
    return {capitals(q(FindingGroups::title(group))).toStdString(), Fmt::bytes(bytes),
            FindingGroups::explanation(group), selected};
}

GroupTab::GroupTab(FindingGroup group, bool selected, int64_t bytes, QWidget* parent)
    : ButtonBase(parent), group_(group), look_(look(group, selected, bytes)) {
    setToolTip(q(look_.help));
    setAccessibleName(q(FindingGroups::title(group)));
    setAccessibleDescription(q(look_.bytes));
    setCheckable(true);
    setChecked(selected);
    setChoice(selected);
    // A fixed policy holds the tab at its size hint, which the flow layout needs to decide where a
    // line breaks.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GroupTab::sizeHint() const {
    return CaptionTab::size(q(look_.title), q(look_.bytes));
}

void GroupTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CaptionTab::paint(p, *this, q(look_.title), q(look_.bytes), look_.selected, isDown(), hasFocus());
}

GroupPicker::GroupPicker(const std::vector<FindingGroup>& groups, FindingGroup selected,
                         const GroupedFindings& grouped, std::function<void(FindingGroup)> select,
                         QWidget* parent)
    : ThemedWidget(parent) {
    // Tabs keep their natural widths; where they don't all fit beside each other they go on a
    // second line rather than being cut.
    auto* row = new FlowLayout(22, 8, this);
    row->setContentsMargins(0, 0, 0, 0);
    Accessibility::setRole(this, QAccessible::PageTabList);
    for (FindingGroup group : groups) {
        auto* tab = new GroupTab(group, group == selected, grouped.bytes(group));
        // A checkable button has already flipped its state when clicked arrives, so the state is
        // first put back to what is drawn. Without that, a click on the selected tab would leave
        // it unchecked.
        connect(tab, &QAbstractButton::clicked, this, [select, group, tab] {
            tab->setChecked(tab->shown().selected); // the screen redraws the tabs from the model
            if (select) select(group);
        });
        row->addWidget(tab);
        tabs_.push_back(tab);
    }
}

void GroupPicker::paintEvent(QPaintEvent*) {
    // The rule along the bottom, over the tabs' underlines' row.
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

bool FindingListHeader::isQueued(const GroupedFindings::Entry& entry,
                                 const std::function<bool(const std::string&)>& contains) {
    const Finding& f = *entry.source;
    // A whole finding follows the same rule as its own row; the loop below is only for pieces.
    if (entry.piece == GroupedFindings::Entry::Piece::whole) return FindingRowLook::isQueued(f, contains);
    // A piece: every cleanable item it holds is queued, and it holds one at least.
    bool any = false;
    for (const auto& item : f.items) {
        if (!entry.holds(item)) continue;
        const std::string id = FindingItemLook::reviewID(item, f);
        // Items without a review ID cannot be queued, so they don't count against the piece. With
        // one queued item and one without an ID the answer is true; with only items lacking an ID
        // it is false.
        if (id.empty()) continue;
        if (!contains(id)) return false;
        any = true;
    }
    return any;
}

std::optional<FindingListHeader::Bulk>
FindingListHeader::bulk(FindingGroup group, const std::vector<GroupedFindings::Entry>& findings,
                        int64_t reclaimableSafe,
                        const std::function<bool(const GroupedFindings::Entry&)>& queued) {
    if (group != FindingGroup::safe) return std::nullopt;
    // An empty list counts as all queued, so it gives the disabled "All in Review" look.
    const bool all =
        std::all_of(findings.begin(), findings.end(), [&](const auto& entry) { return queued(entry); });
    const int64_t safe = reclaimableSafe;
    Bulk b;
    if (all) {
        b.title = "All in Review";
        b.symbol = "checkmark";
    } else {
        // The amount is the full total passed in; entries already queued are not taken off it.
        b.title = "Add all " + Fmt::bytes(safe) + " to Review";
        b.symbol = "plus";
    }
    b.enabled = !all && safe > 0;
    return b;
}

// Keeps references to the model and to the groups, so both must stay alive as long as refresh can
// be called.
FindingListHeader::FindingListHeader(AppModel& model, FindingGroup group, const GroupedFindings& grouped,
                                     QWidget* parent)
    : ThemedWidget(parent), model_(model), group_(group), grouped_(grouped) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* text =
        new ThemedLabel(q(FindingGroups::explanation(group)), &ThemeColors::inkDull, UiFont::font(12));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // For other groups button_ stays null, which makes refresh return at once.
    if (group == FindingGroup::safe) {
        button_ = new HButton({}, HButton::Kind::primary, true);
        connect(button_, &QAbstractButton::clicked, this, [this] {
            // Every actionable finding of the scan, whole: its safe items, wherever they are listed.
            if (const ScanOutcome* outcome = model_.outcome()) model_.queueSafe(outcome->actionable());
        });
        row->addWidget(button_, 0, Qt::AlignVCenter);
    }
    refresh();
}

void FindingListHeader::refresh() {
    if (!button_ || !model_.outcome()) return;
    const CleanupQueue& queue = model_.cleanup();
    auto contains = [&queue](const std::string& id) { return queue.contains(id); };
    auto b = bulk(group_, grouped_.entries(group_), grouped_.reclaimableSafe,
                  [&contains](const GroupedFindings::Entry& entry) { return isQueued(entry, contains); });
    if (!b) return;
    button_->setText(q(b->title));
    button_->setSymbol(b->symbol);
    button_->setEnabled(b->enabled);
    // The new title can need another width, so the layout is told to ask for the size again.
    button_->updateGeometry();
}

} // namespace ostrilan::ui
