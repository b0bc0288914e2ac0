/*
 * Assembles the memory screen and carries its buttons' requests to the models. Changes in the
 * models lead to refresh(), which takes one MemoryState and gives it to all sections. Requests
 * that need a confirmation are parked in pending_ or confirmPlan_ and picked up by ask() from the
 * event loop, which shows one dialog at a time and then starts the relief. Copying a command and
 * showing a file need no confirmation and are done at once in act().
 */
#include "ui/screens/memory/MemoryView.h"

#include <filesystem>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "memory/Notifier.h"
#include "platform/FileManager.h"
#include "ui/components/Buttons.h"
#include "ui/components/ScreenColumn.h"
#include "ui/screens/memory/AppsSection.h"
#include "ui/screens/memory/AutopilotPanel.h"
#include "ui/screens/memory/InMemoryNow.h"
#include "ui/screens/memory/MemoryDials.h"
#include "ui/screens/memory/MemoryHeader.h"
#include "ui/screens/memory/SwapSection.h"
#include "ui/screens/memory/WhatToFree.h"

namespace ostrilan::ui {

// The order is part of the contract, since InMemoryNow picks its row colours by index. The
// compressed segment stays in the list even when its amount is zero, so the cached one remains at
// index 3.
std::vector<BarSegment> MemoryView::segments(const MemorySnapshot& m) {
    return {
        {"app", &ThemeColors::accent, m.appMemory, false, "App memory"},
        {"wired", Color::rgb(0xB07CFF), m.wired, false, "Wired (kernel)"},
        {"compressed", Color::rgb(0xF6B73C), m.compressed, false, "Compressed"},
        {"cached", Color::rgb(0x5B7CFA).opacity(0.55), m.cached, true, "Cached files"},
    };
}

// Sums the gains for the title and lists each step with its consequence on a line of its own. A
// single step lends its own title to the button; three steps give "Do 3 Steps".
Confirmation MemoryView::planConfirmation(const std::vector<ReliefStep>& steps) {
    int64_t sum = 0;
    std::string message;
    for (const auto& step : steps) {
        sum += step.gain;
        if (!message.empty()) message += "\n";
        message += "\u2022 " + step.title + ": " + step.consequence;
    }
    Confirmation c;
    c.title = "Free about " + MemoryRelief::memoryText(sum) + "?";
    c.message = message;
    c.confirm = steps.size() == 1 ? steps.front().title : "Do " + std::to_string(steps.size()) + " Steps";
    return c;
}

DialogContent MemoryView::dialog(const Confirmation& confirmation) {
    DialogContent content;
    content.title = confirmation.title;
    content.message = confirmation.message;
    content.buttons = {{confirmation.confirm, DialogButton::Role::accept, true, confirmation.destructive},
                       {"Cancel", DialogButton::Role::decline, false, false}};
    return content;
}

bool MemoryView::askWithDialog(const Confirmation& confirmation, QWidget* parent) {
    // The accept button is the first one in dialog(), so index 0 is the only yes. Changing the
    // button order there means changing this number too.
    return ThemedDialog::ask(dialog(confirmation), parent) == size_t(0);
}

MemoryView::MemoryView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), requestPermission_(Notifier::requestPermission) {
    auto* scroll = ScreenColumn::scrolling(this);

    auto* content = new QWidget;
    QVBoxLayout* stack = ScreenColumn::sections(content);
    header_ = new MemoryHeader(content);
    dials_ = new MemoryDials(content);
    WhatToFree::Requests requests;
    requests.plan = [this](std::vector<ReliefStep> steps) { requestPlan(std::move(steps)); };
    requests.step = [this](const ReliefStep& step) { requestRow(RowAction{step, false}); };
    requests.dismissRun = [this] { model_.relief().dismissRun(); };
    requests.forceStop = [this](const std::string& stepID) {
        // The run may have ended or been dismissed since the button was drawn, so its id is taken
        // from the model now and nothing happens without a run.
        if (const auto& run = model_.relief().run()) model_.relief().forceStop(run->id, stepID);
    };
    whatToFree_ = new WhatToFree(std::move(requests), content);
    AutopilotPanel::Actions switches;
    switches.setUnloadIdle = [this](bool on) { model_.relief().setAutoUnloadIdleModels(on); };
    switches.setNotifyWhenSlow = [this](bool on) { model_.relief().setNotifyWhenSlow(on); };
    switches.requestPermission = [this] {
        // Looked up at the moment of the press, so a function given later through
        // setRequestPermission() is the one called, and an empty one is passed over.
        if (requestPermission_) requestPermission_();
    };
    autopilot_ = new AutopilotPanel(std::move(switches), content);
    inMemoryNow_ = new InMemoryNow([this] { model_.setSection(AppSection::telemetry); }, content);
    swap_ = new SwapSection([this] { model_.memory().refreshSwapReport(); }, content);
    apps_ = new AppsSection(
        [this](EntryActions::Item item, const AppMemoryUsage& entry) { act(item, entry); }, content);
    // This order is the order from top to bottom on the screen.
    for (QWidget* section : std::initializer_list<QWidget*>{header_, dials_, whatToFree_, autopilot_,
                                                            inMemoryNow_, swap_, apps_})
        stack->addWidget(section);
    stack->addStretch(1);
    ScreenColumn::setContent(scroll, content);

    // The three models share one handler that asks refresh_ for an update instead of rebuilding
    // the screen inside the signal.
    auto later = [this] { refresh_.request(); };
    connect(&model_.memory(), &MemoryMonitor::changed, this, later);
    connect(&model_.relief(), &MemoryRelief::changed, this, later);
    connect(&model_.ollama(), &OllamaMonitor::changed, this, later);
    // Fills the sections straight away, without waiting for a model to change.
    refresh();
}

void MemoryView::setRequestPermission(std::function<void()> request) {
    requestPermission_ = std::move(request);
}

void MemoryView::refresh() {
    refresh(MemoryState::of(model_));
}

// All sections get the same state, so figures that appear in more than one of them agree.
void MemoryView::refresh(const MemoryState& state) {
    header_->setState(state);
    dials_->setState(state);
    whatToFree_->setState(state);
    autopilot_->setState(state);
    inMemoryNow_->setState(state);
    swap_->setState(state);
    apps_->setState(state);
}

// Stores the action and returns, so the row's click handler has finished before a dialog opens.
// With this view as the timer's context, the call is dropped if the view is destroyed first.
void MemoryView::requestRow(RowAction action) {
    pending_ = std::move(action);
    QTimer::singleShot(0, this, [this] { ask(); });
}

void MemoryView::requestPlan(std::vector<ReliefStep> steps) {
    confirmPlan_ = std::move(steps);
    QTimer::singleShot(0, this, [this] { ask(); });
}

void MemoryView::ask() {
    // One dialog at a time, from the top of the loop: the rows it names may be rebuilt meanwhile.
    // The dialog belongs to the window, and the screen may be gone when it closes (another section
    // chosen meanwhile): then nothing is carried out.
    if (asking_) return;
    // The dialog runs while this function is still on the stack, so a timer from another request
    // can enter ask() again; the flag sends that call back at once.
    asking_ = true;
    QPointer<MemoryView> self(this);
    // Taken out of the view beforehand, because the toast callback below may run after the view is
    // gone and must not reach through it.
    AppModel& model = model_;
    // A row action goes before a plan. A plan requested while a row's dialog is open finds asking_
    // set, and is asked about on the next turn of this loop.
    while (pending_ || confirmPlan_) {
        if (pending_) {
            // A copy, so that the step confirmed is the step carried out even if pending_ is
            // replaced while the dialog is open.
            const RowAction action = *pending_;
            const bool yes = confirm_ && confirm_(action.confirmation(), window());
            // Leaves without resetting asking_, as the members no longer exist. The same check
            // follows the plan's dialog.
            if (!self) return;
            pending_.reset();
            // Not awaited: the outcome comes back as a toast. The step carries each process as
            // the row saw it (pid and start time), so one that changed meanwhile is skipped.
            if (yes)
                model.relief().performSingle(action.step, action.force,
                                             [&model](const std::string& text) { model.showToast(text); });
        } else {
            const std::vector<ReliefStep> steps = *confirmPlan_;
            // Without a confirm_ function the answer counts as no, so nothing is freed unasked.
            const bool yes = confirm_ && confirm_(planConfirmation(steps), window());
            if (!self) return;
            confirmPlan_.reset();
            if (yes) model.relief().perform(steps);
        }
    }
    asking_ = false;
}

void MemoryView::act(EntryActions::Item item, const AppMemoryUsage& entry) {
    using Item = EntryActions::Item;
    switch (item) {
    case Item::copyCommand:
        // An entry without a command gives no text; the clipboard is then left as it was and no
        // toast appears.
        if (auto line = EntryActions::command(entry)) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(*line));
            model_.showToast("Copied the command.");
        }
        return;
    case Item::showInFileManager:
        // Entries without a bundle path are passed over. For "/opt/tool/app" the folder handed
        // along is "/opt/tool".
        if (entry.bundlePath)
            platform::FileManager::showItem(*entry.bundlePath,
                                            std::filesystem::path(*entry.bundlePath).parent_path().string());
        return;
    default:
        // The remaining items become a row action, judged against the model's full current list
        // and not the shortened one on screen. No action back means nothing to ask.
        if (auto action = EntryActions::request(item, entry, model_.memory().apps()))
            requestRow(std::move(*action));
        return;
    }
}

} // namespace ostrilan::ui
