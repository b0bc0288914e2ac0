/*
 * Shows the cleanup queue under a toolbar and rebuilds its changing parts from a ReviewState. The
 * static functions decide the status, the order of the items and which buttons are enabled;
 * refresh applies them to the widgets. Check and clear go straight to the model's cleanup, while
 * the primary button only calls the confirm callback. The id of the hovered item outlives the
 * rows, so a rebuilt row can start out hovered.
 */
#include "ui/screens/review/ItemsPanel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "ui/components/Buttons.h"
#include "ui/components/Spinner.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/SymbolLabel.h"
#include "ui/screens/review/ListCard.h"
#include "ui/screens/review/ReviewRow.h"
#include "ui/screens/review/ReviewText.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// A check in progress comes before any count, since the counts are about to change. After that a
// single blocked item is enough to replace the all-ready text, as in "2 blocked · 5 ready".
ItemsPanel::Status ItemsPanel::status(const ReviewState& state) {
    if (state.isChecking) return {Status::Kind::checking, "Checking each item…"};
    const int b = state.blockedCount();
    if (b >= 1)
        return {Status::Kind::blocked,
                std::to_string(b) + " blocked · " + std::to_string(state.readyItems.size()) + " ready"};
    return {Status::Kind::allReady, "All " + std::to_string(state.items.size()) + " checked and ready"};
}

std::vector<CleanupItem> ItemsPanel::sorted(const ReviewState& state) {
    // A lower rank sorts earlier. An item with no verdict yet ranks with the ready ones, so it
    // isn't moved up before anything is known against it.
    auto rank = [&state](const CleanupItem& item) {
        const Preflight* verdict = state.verdict(item.id);
        if (!verdict) return 2;
        switch (verdict->kind) {
        case Preflight::Case::blocked:
            return 0;
        case Preflight::Case::warning:
            return 1;
        case Preflight::Case::ready:
            return 2;
        }
        // Reached only if the kind matches none of the cases; it gives the lambda a result on that
        // path too.
        return 2;
    };
    std::vector<CleanupItem> list = state.items;
    // Stability keeps the queue's order within a rank. For A ready, B blocked, C warned and D
    // unchecked the ranks are 2, 0, 1, 2 and the result is B, C, A, D.
    std::stable_sort(list.begin(), list.end(),
                     [&rank](const CleanupItem& a, const CleanupItem& b) { return rank(a) < rank(b); });
    return list;
}

// A run disables all three buttons. A check disables checking again and the primary button, whose
// ready items are still being settled, but the queue can still be cleared.
ItemsPanel::Toolbar ItemsPanel::toolbar(const ReviewState& state) {
    Toolbar t;
    t.checkAgain = !state.isRunning && !state.isChecking;
    t.clearAll = !state.isRunning;
    t.primary = !state.readyItems.empty() && !state.isRunning && !state.isChecking;
    t.primaryTitle = state.isRunning
                         ? "Cleaning up…"
                         : ReviewText::verb(state.readyItems) + " · " + Fmt::bytesFine(state.readyBytes());
    return t;
}

ItemsPanel::ItemsPanel(AppModel& model, std::function<void()> confirm, QWidget* parent)
    : ThemedWidget(parent), model_(model), confirm_(std::move(confirm)) {
    auto* bar = new QWidget;
    toolbar_ = new QHBoxLayout(bar);
    toolbar_->setContentsMargins(16, 12, 16, 12);
    toolbar_->setSpacing(10);
    // The stretch holds the buttons at the right edge. setStatus later inserts the status at index
    // 0, to the left of it.
    toolbar_->addStretch(1);
    toolbar_->addSpacing(8);
    checkAgain_ = new HButton("Check again", HButton::Kind::ghost, true);
    checkAgain_->setToolTip("Check every item again: running apps, open folders, uncommitted work");
    connect(checkAgain_, &QAbstractButton::clicked, this, [this] { model_.cleanup().check(); });
    clearAll_ = new HButton("Clear all", HButton::Kind::ghost, true);
    clearAll_->setToolTip("Take everything out of Review. Nothing is removed.");
    connect(clearAll_, &QAbstractButton::clicked, this, [this] { model_.cleanup().clear(); });
    primary_ = new HButton({}, HButton::Kind::primary, true);
    primary_->setSymbol("trash");
    primary_->setToolTip("Move to Trash (Ctrl+Backspace)");
    connect(primary_, &QAbstractButton::clicked, this, [this] {
        if (confirm_) confirm_();
    });
    for (HButton* button : {checkAgain_, clearAll_, primary_})
        toolbar_->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new ListCard("Waiting to be removed", bar);
    layout->addWidget(list_);
}

void ItemsPanel::setStatus(const ReviewState& state) {
    // Deleted at once, not later, so the old and new status never share the toolbar; Qt drops a
    // deleted widget from its layout. On the first call the pointer is null and the delete does
    // nothing. Each case below assigns a new widget, so no stale pointer is left.
    delete status_;
    const Status s = status(state);
    switch (s.kind) {
    case Status::Kind::checking: {
        status_ = new QWidget;
        auto* h = new QHBoxLayout(status_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(7);
        h->addWidget(new Spinner(14, &ThemeColors::inkDull), 0, Qt::AlignVCenter);
        h->addWidget(
            new ThemedLabel(QString::fromStdString(s.text), &ThemeColors::inkDull, UiFont::font(12)));
        break;
    }
    case Status::Kind::blocked:
        status_ = new SymbolLabel("hand.raised.fill", QString::fromStdString(s.text), &ThemeColors::danger,
                                  UiFont::font(12));
        break;
    case Status::Kind::allReady:
        status_ = new SymbolLabel("checkmark.circle", QString::fromStdString(s.text), &ThemeColors::inkDull,
                                  UiFont::font(12));
        break;
    }
    toolbar_->insertWidget(0, status_);
}

// Applies a whole state: status and buttons first, then a full new set of rows. Pointers from
// statusWidget and to earlier rows shouldn't be kept across a call.
void ItemsPanel::refresh(const ReviewState& state) {
    setStatus(state);
    const Toolbar t = toolbar(state);
    checkAgain_->setEnabled(t.checkAgain);
    clearAll_->setEnabled(t.clearAll);
    primary_->setText(QString::fromStdString(t.primaryTitle));
    primary_->setEnabled(t.primary);
    // The title carries a verb and a size, so its width varies and the layout has to measure the
    // button again.
    primary_->updateGeometry();

    std::vector<QWidget*> rows;
    for (const CleanupItem& item : sorted(state)) {
        auto* row = new ReviewRow(model_, item, state, item.id == hoveredID_);
        // The id is captured by copy because the item belongs to a temporary list that ends with
        // the loop. Leaving clears the stored id only if it is still this row's: when the pointer
        // goes from A to B and B reports first, A's late leave must not wipe B.
        connect(row, &ReviewRow::hoverChanged, this, [this, id = item.id](bool hovering) {
            if (hovering)
                hoveredID_ = id;
            else if (hoveredID_ == id)
                hoveredID_.clear();
        });
        rows.push_back(row);
    }
    list_->setRows(rows);
}

// Reads the ids back from the widgets in the card, so it gives what is shown after the last
// refresh and not what the model holds now.
std::vector<std::string> ItemsPanel::rowIDs() const {
    std::vector<std::string> ids;
    for (QWidget* widget : list_->rows())
        if (auto* row = qobject_cast<ReviewRow*>(widget)) ids.push_back(row->id());
    return ids;
}

} // namespace ostrilan::ui
