/*
 * Turns a memory reading into a card that offers steps for freeing memory. The static functions
 * derive the texts, the suggested picks and the shown rows from the state alone; the widget code
 * puts their results on screen. A new reading enters through setState, which updates the header,
 * stores a copy and calls showRows. The stored copy serves what happens between readings: a click
 * on the header button and a change of the show-all flag both work from it. Clicks only call the
 * callbacks in requests_.
 */
#include "ui/screens/memory/WhatToFree.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "memory/MemoryRelief.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/KeyedRows.h"
#include "ui/screens/memory/RunList.h"
#include "ui/screens/memory/StepActionRow.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// Keeps plan order. The note, the button's title and the request the button sends all take their
// picks from here, so they agree on which steps are meant.
std::vector<ReliefStep> WhatToFree::suggested(const ReliefPlan& plan) {
    std::vector<ReliefStep> out;
    for (const auto& step : plan.steps)
        if (step.recommended) out.push_back(step);
    return out;
}

int64_t WhatToFree::gain(const std::vector<ReliefStep>& steps) {
    int64_t sum = 0;
    for (const auto& step : steps)
        sum += step.gain;
    return sum;
}

bool WhatToFree::tight(const MemoryState& state) {
    return state.snapshot.pressure != MemoryPressure::normal ||
           state.diagnosis.level >= MemoryDiagnosis::Level::swapping;
}

// The checks run from the emptiest case up: no steps at all, steps but none recommended, then
// recommended ones. The middle case words itself by whether memory is tight, since the rows are
// still there to pick from by hand.
std::string WhatToFree::note(const MemoryState& state) {
    const ReliefPlan& plan = state.plan;
    if (plan.steps.empty()) return "Nothing to free right now.";
    const auto picks = suggested(plan);
    if (picks.empty())
        return tight(state)
                   ? "Nothing is idle enough to suggest. Pick what you can do without; each asks first."
                   : "Memory is fine. If you need room for a model or a big build, these free the most.";
    // The claim that the steps are enough needs tight memory, a real shortfall and picks that
    // cover it. With a demand of 20 and a comfortable level of 16 the shortfall is 4, so picks
    // that gain 5 earn the longer sentence and picks that gain 3 do not. A shortfall of zero or
    // less makes no claim, as nothing has to fit again.
    const int64_t shortfall = plan.demand - plan.comfortable;
    const bool enough = tight(state) && shortfall >= 1 && gain(picks) >= shortfall;
    return std::string("Suggested steps are idle and come back on their own") +
           (enough ? ", and they're enough to fit everything again." : ".");
}

// A single pick is named by its own title, while two or more are counted, as in "Do the 3
// suggested". An empty result hides the button in setState.
std::optional<std::string> WhatToFree::suggestion(const MemoryState& state) {
    if (state.run) return std::nullopt;
    const auto picks = suggested(state.plan);
    if (picks.empty()) return std::nullopt;
    const std::string amount = MemoryRelief::memoryText(gain(picks));
    if (picks.size() == 1) return picks.front().title + " \u00b7 " + amount;
    return "Do the " + std::to_string(picks.size()) + " suggested \u00b7 " + amount;
}

// Takes the first steps in plan order. The size test comes first so that the end iterator can't
// run past a short plan.
std::vector<ReliefStep> WhatToFree::visible(const ReliefPlan& plan, bool showAll) {
    if (showAll || plan.steps.size() <= shownSteps) return plan.steps;
    return {plan.steps.begin(), plan.steps.begin() + long(shownSteps)};
}

// Uses the same limit as visible, so a title exists just when rows can be held back. With 9 steps
// it reads "Show 3 more" or "Show fewer"; with 6 there is none. The early return also keeps the
// unsigned subtraction from wrapping.
std::optional<std::string> WhatToFree::toggleTitle(const ReliefPlan& plan, bool showAll) {
    if (plan.steps.size() <= shownSteps) return std::nullopt;
    if (showAll) return "Show fewer";
    return "Show " + std::to_string(plan.steps.size() - shownSteps) + " more";
}

WhatToFree::WhatToFree(Requests requests, QWidget* parent)
    : ThemedWidget(parent), requests_(std::move(requests)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new CapsLabel("What to free", this), 0, Qt::AlignLeft);

    // The header is the first item in body_ and stays there; the run box, the empty text and the
    // rows come and go after it. showRows counts on that place when it inserts rows from index 1.
    auto* inside = new QWidget;
    body_ = new QVBoxLayout(inside);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    auto* header = new QWidget(inside);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(12);
    note_ = new WrappedText({}, &ThemeColors::inkDull, UiFont::font(12), header);
    headerRow->addWidget(note_, 1);
    headerRow->addSpacing(8);
    suggestion_ = new HButton({}, HButton::Kind::primary, true, header);
    suggestion_->setSymbol("arrow.down.circle");
    // The picks are worked out at click time from the stored state, the same reading that gave the
    // button its text. Before the first setState there is no state and a click does nothing.
    connect(suggestion_, &QAbstractButton::clicked, this, [this] {
        if (state_ && requests_.plan) requests_.plan(suggested(state_->plan));
    });
    headerRow->addWidget(suggestion_, 0, Qt::AlignVCenter);
    body_->addWidget(header);
    column->addWidget(new Card(inside, 0, false, this));
}

// Before the first reading only the flag is kept, and the first showRows picks it up.
void WhatToFree::setShowAll(bool showAll) {
    if (showAll == showAll_) return;
    showAll_ = showAll;
    if (state_) showRows(*state_);
}

void WhatToFree::setState(const MemoryState& state) {
    note_->setText(QString::fromStdString(note(state)));
    const auto title = suggestion(state);
    suggestion_->setVisible(title.has_value());
    if (title) {
        suggestion_->setText(QString::fromStdString(*title));
        // The title's length changes with the picks, so the layout is told to measure the button
        // again.
        suggestion_->updateGeometry();
    }
    state_ = state;
    showRows(state);
}

void WhatToFree::showRows(const MemoryState& state) {
    // One of three contents: the run, the empty text, or the rows.
    if (state.run) {
        // The box is built once per run and then only updated, so later readings reach the same
        // list.
        if (!runBox_) {
            runList_ = new RunList({requests_.dismissRun, requests_.forceStop});
            runBox_ = ruledBox(runList_, QMargins(16, 16, 16, 16));
            body_->addWidget(runBox_);
        }
        runList_->setRun(*state.run, state.snapshot);
        runBox_->show();
    } else if (runBox_) {
        // Hidden at once because deleteLater waits for the event loop, and the box would otherwise
        // stay visible until then. Deferring the deletion also lets a handler inside the run list
        // finish if its request leads back here. Both pointers are cleared together, so the next
        // run builds a fresh pair.
        runBox_->hide();
        runBox_->deleteLater();
        runBox_ = nullptr;
        runList_ = nullptr;
    }

    // A run takes precedence: with no steps left but a run on screen, the empty text stays away.
    const bool empty = !state.run && state.plan.steps.empty();
    if (empty && !empty_) {
        empty_ = ruledBox(new ThemedLabel(nothingRunning, &ThemeColors::inkFaint, UiFont::font(12)),
                          QMargins(16, 16, 16, 16));
        body_->addWidget(empty_);
    } else if (!empty && empty_) {
        empty_->hide();
        empty_->deleteLater();
        empty_ = nullptr;
    }

    // The rows: kept by step id, so a step that stays keeps its row (and its focus) between samples.
    const std::vector<ReliefStep> shown =
        state.run ? std::vector<ReliefStep>{} : visible(state.plan, showAll_);
    const bool moved = keepRows(
        rows_, shown, [](const ReliefStep& step) { return step.id; },
        [this](const ReliefStep& step) {
            return new StepActionRow(step, [this](const ReliefStep& s) {
                if (requests_.step) requests_.step(s);
            });
        },
        [](StepActionRow& row, const ReliefStep& step) { row.setStep(step); });
    // Laid out again in plan order after the header, only when the order changed; the rule above
    // each row is its own. A row is shown at once only on screen: off it, it is shown with the
    // screen, laid out once at its real width.
    if (moved) {
        int at = 1;
        for (StepActionRow* row : rows_) {
            body_->removeWidget(row);
            body_->insertWidget(at++, row);
            row->setRuleAbove(true);
            if (isVisible()) row->show();
        }
        // Keyboard order is set apart from layout order, so it is chained again pair by pair to
        // match the rows as they now stand. With fewer than two rows the loop does nothing.
        for (size_t i = 1; i < rows_.size(); ++i)
            QWidget::setTabOrder(rows_[i - 1]->button(), rows_[i]->button());
    }

    // During a run there are no rows to expand, so the toggle gets no title.
    const auto title = state.run ? std::nullopt : toggleTitle(state.plan, showAll_);
    toggle_.show(body_, title, moved);
}

} // namespace ostrilan::ui
