/*
 * Turns each memory sample into a card of rows: the list is cut to the cap, then to the part
 * shown, and matched by id to the rows already there. setState and setShowAll both end in
 * showRows, which works from the stored state and does nothing until the first one has come. A row
 * asks for its menu through openMenu, and the chosen item leaves through act_ together with a copy
 * of its entry. The list rules sit in static functions that touch no widget.
 */
#include "ui/screens/memory/AppsSection.h"

#include <algorithm>

#include <unistd.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/components/Accessibility.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Labels.h"
#include "ui/components/MenuText.h"
#include "ui/screens/memory/KeyedRows.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// Cuts from the end, so the order of the input decides which entries stay: of 42 apps the first 30
// are kept.
std::vector<AppMemoryUsage> AppsSection::capped(const std::vector<AppMemoryUsage>& apps) {
    if (apps.size() <= cap) return apps;
    return {apps.begin(), apps.begin() + long(cap)};
}

std::vector<AppMemoryUsage> AppsSection::visible(const std::vector<AppMemoryUsage>& list, bool showAll) {
    if (showAll || list.size() <= collapsed) return list;
    return {list.begin(), list.begin() + long(collapsed)};
}

// showRows divides by this, so the floor of 1 covers a first entry whose memory is 0. With 400 in
// front, an entry of 100 gets a bar of 0.25.
double AppsSection::reference(const std::vector<AppMemoryUsage>& list) {
    if (list.empty()) return 1;
    return double(std::max<int64_t>(list.front().memory, 1));
}

// Counts the capped list, not the whole sample: 42 apps read "Show all 30". With eight or fewer
// entries nothing is hidden, so there is no toggle.
std::optional<std::string> AppsSection::toggleTitle(const std::vector<AppMemoryUsage>& list, bool showAll) {
    if (list.size() <= collapsed) return std::nullopt;
    if (showAll) return "Show fewer";
    return "Show all " + std::to_string(list.size());
}

EntryActions::Offer AppsSection::offer(const AppMemoryUsage& entry,
                                       const std::set<std::string>& runningApps) {
    static const int32_t self = int32_t(::getpid());
    const bool own = std::find(entry.pids.begin(), entry.pids.end(), self) != entry.pids.end();
    // An entry without a bundle path never counts as running.
    const bool running = entry.bundlePath && runningApps.contains(*entry.bundlePath);
    return EntryActions::offer(entry, running, own);
}

AppsSection::AppsSection(AppMemoryRow::Act act, QWidget* parent)
    : ThemedWidget(parent), act_(std::move(act)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(new CapsLabel("Everything using memory", this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(new ThemedLabel("Apps with their helpers, and programs started from the command line",
                                      &ThemeColors::inkFaint, UiFont::font(11), this),
                      0, Qt::AlignVCenter);
    column->addLayout(header);
    auto* inside = new QWidget;
    Accessibility::setRole(inside, QAccessible::List);
    inside->setAccessibleName("Everything using memory");
    card_ = new QVBoxLayout(inside);
    card_->setContentsMargins(0, 0, 0, 0);
    card_->setSpacing(0);
    column->addWidget(new Card(inside, 0, false, this));
}

void AppsSection::setShowAll(bool showAll) {
    if (showAll == showAll_) return;
    showAll_ = showAll;
    showRows();
}

void AppsSection::setState(const MemoryState& state) {
    state_ = state;
    showRows();
}

void AppsSection::showRows() {
    if (!state_) return;
    const auto list = capped(state_->apps);
    const auto shown = visible(list, showAll_);
    const double scale = reference(list);
    const bool moved = keepRows(
        rows_, shown, [](const AppMemoryUsage& entry) { return entry.id; },
        [this](const AppMemoryUsage&) {
            return new AppMemoryRow(act_, [this](const AppMemoryUsage& e, const EntryActions::Offer& o,
                                                 const QPoint& at) { openMenu(e, o, at); });
        },
        [this, scale](AppMemoryRow& row, const AppMemoryUsage& entry) {
            row.setEntry(entry, double(entry.memory) / scale, offer(entry, state_->runningApps));
        });
    // Laid out again only when the order changed (entries of equal memory trade places rarely);
    // shown at once only on screen, else with the screen.
    if (moved)
        for (size_t i = 0; i < rows_.size(); ++i) {
            // The places before i are already final when row i is put in, so one pass gives the
            // right order and leaves whatever else the layout holds behind the rows.
            card_->removeWidget(rows_[i]);
            card_->insertWidget(int(i), rows_[i]);
            rows_[i]->setRuleAbove(i > 0);
            if (isVisible()) rows_[i]->show();
        }
    // Rows without a button are skipped: with buttons in rows 0 and 2, Tab goes from 0 to 2, then
    // to the toggle if there is one.
    QWidget* previous = nullptr;
    for (AppMemoryRow* row : rows_)
        if (QWidget* button = row->button()) {
            if (previous && moved) QWidget::setTabOrder(previous, button);
            previous = button;
        }

    const auto title = toggleTitle(list, showAll_);
    toggle_.show(card_, title, moved);
    if (toggle_.button() && previous && moved) QWidget::setTabOrder(previous, toggle_.button());
}

// The arguments are copied into the call, since references into a row would not outlive it. With
// this as the timer's context, the call is dropped if the section is destroyed first.
void AppsSection::openMenu(const AppMemoryUsage& entry, const EntryActions::Offer& offer, const QPoint& at) {
    // Opened on the next turn, from here: the menu's own loop may replace the row that asked.
    QTimer::singleShot(0, this, [this, entry, offer, at] {
        QMenu menu;
        for (const auto& item : offer.menu) {
            if (!item) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(menuText(EntryActions::label(*item, entry.name)));
            connect(action, &QAction::triggered, this, [this, which = *item, entry] {
                if (act_) act_(which, entry);
            });
        }
        // exec runs its own event loop, so new samples can change the rows while the menu is open;
        // the actions still use the entry copied when it was asked for.
        menu.exec(at);
    });
}

} // namespace ostrilan::ui
