/*
 * Assembles the review screen and keeps it in step with the cleanup queue. A change in the queue
 * requests a coalesced refresh, which copies the queue into a ReviewState, and face() decides from
 * that copy which panels are visible. The primary button and the keyboard shortcuts meet in
 * requestConfirmation(), which asks the user and starts the run on consent.
 */
#include "ui/screens/review/ReviewView.h"

#include <QKeySequence>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/Buttons.h"
#include "ui/components/ScreenColumn.h"
#include "ui/components/ThemedDialog.h"
#include "ui/screens/review/EmptyNext.h"
#include "ui/screens/review/ItemsPanel.h"
#include "ui/screens/review/ReviewHeader.h"
#include "ui/screens/review/RunPanel.h"

namespace ostrilan::ui {

ReviewView::ReviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    scroll_ = ScreenColumn::scrolling(this);

    auto* content = new QWidget;
    QVBoxLayout* stack = ScreenColumn::sections(content);
    header_ = new ReviewHeader;
    runPanel_ = new RunPanel(model_);
    // The panel gets a callback, so its button passes the same checks as the shortcuts.
    itemsPanel_ = new ItemsPanel(model_, [this] { requestConfirmation(); });
    emptyNext_ = new EmptyNext(model_);
    for (QWidget* part : {static_cast<QWidget*>(header_), static_cast<QWidget*>(runPanel_),
                          static_cast<QWidget*>(itemsPanel_), static_cast<QWidget*>(emptyNext_)})
        stack->addWidget(part);
    stack->addStretch(1);
    ScreenColumn::setContent(scroll_, content);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work only while focus is in this view or one of its children, so they do not
        // start a cleanup from elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { requestConfirmation(); });
    }
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    // Fills the screen at once instead of waiting for a first change. It has to follow the
    // creation of the panels, which it dereferences.
    refresh();
}

// With items left after a run, the run panel and the items panel show together. With an empty
// queue and results still present, only the run panel shows; once the results are dismissed,
// emptyNext takes over.
ReviewView::Face ReviewView::face(const ReviewState& state) {
    Face f;
    f.runPanel = state.isRunning || !state.outcomes.empty();
    f.itemsPanel = !state.items.empty();
    f.emptyNext = state.items.empty() && state.outcomes.empty();
    return f;
}

bool ReviewView::askWithDialog(const ReviewText::Confirmation& confirmation, QWidget* parent) {
    return ThemedDialog::ask(ReviewText::dialog(confirmation), parent) == size_t(0);
}

void ReviewView::requestConfirmation() {
    // A second key press while the question is open must not open another one.
    if (confirming_) return;
    const ReviewState state = ReviewState::of(model_.cleanup());
    if (!ItemsPanel::toolbar(state).primary) return;
    confirming_ = true;
    // The view may be destroyed while the question is open. The guarded pointer then turns null,
    // and no member may be touched after that, confirming_ included.
    const QPointer<ReviewView> self(this);
    AppModel& model = model_;
    // An empty confirm_ counts as a refusal, so no run starts without an answer.
    const bool accepted = confirm_ && confirm_(ReviewText::confirmation(state), this);
    if (!self) return; // the screen went while the question was up: nothing was confirmed here
    confirming_ = false;
    // Not awaited: the screen follows the run through the queue's state.
    if (accepted) model.runCleanup();
}

void ReviewView::refresh() {
    refresh(ReviewState::of(model_.cleanup()));
}

void ReviewView::refresh(const ReviewState& state) {
    const Face f = face(state);
    header_->refresh(state);
    runPanel_->setVisible(f.runPanel);
    // Hidden panels are not refreshed and may hold old content; they are filled again in the same
    // pass that shows them.
    if (f.runPanel) runPanel_->refresh(state);
    itemsPanel_->setVisible(f.itemsPanel);
    if (f.itemsPanel) itemsPanel_->refresh(state);
    emptyNext_->setVisible(f.emptyNext);
}

void ReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // the window coming back, not the screen being shown
    // Running apps, open folders and uncommitted work may have changed since the items were queued.
    model_.cleanup().check();
}

} // namespace ostrilan::ui
