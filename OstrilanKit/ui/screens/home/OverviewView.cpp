/*
 * Assembles the home screen and keeps its parts in step with the app model. refresh sorts the
 * telemetry through homeBriefings, reads the rest from the model, and passes the results to the
 * header, board, dials and next steps. Signals from the model and its monitors go to
 * refresh_.request() instead of updating one part on its own. Telemetry is attached from the
 * screen's show to its hide, and attached_ pairs each attach with one detach. The model is held by
 * reference and must outlive the view.
 */
#include "ui/screens/home/OverviewView.h"

#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "briefings/SystemBriefings.h"
#include "ui/components/ScreenColumn.h"
#include "ui/screens/home/HomeDials.h"
#include "ui/screens/home/HomeHeader.h"
#include "ui/screens/home/HomeLinks.h"
#include "ui/screens/home/HomeNextSteps.h"
#include "ui/screens/home/HomeStatusBoard.h"

namespace ostrilan::ui {

std::string_view homeShortName(SystemTopic topic) {
    switch (topic) {
    case SystemTopic::overall:
        return "This computer";
    case SystemTopic::memory:
        return "Memory";
    case SystemTopic::swap:
        return "Swap";
    case SystemTopic::thermals:
        return "Thermals";
    case SystemTopic::fans:
        return "Fans";
    case SystemTopic::storage:
        return "Storage";
    case SystemTopic::power:
        return "Power";
    case SystemTopic::localAI:
        return "Local AI";
    case SystemTopic::freezeGuard:
        return "Freeze guard";
    }
    return "";
}

// Leaves an already open section alone, so setSection is called only for a change.
void selectSection(AppModel& model, AppSection section) {
    if (model.section() != section) model.setSection(section);
}

// Keeps the board topics in the order SystemBriefings::all gives them and lists the attention and
// critical ones again as problems. A critical fans briefing thus reaches neither the board nor the
// header's problems, but still makes ready true.
HomeBriefings homeBriefings(const BriefingSource& model, const std::optional<TelemetrySample>& latest,
                            const std::vector<TelemetrySample>& history) {
    HomeBriefings result;
    if (!latest) return result;
    const auto briefings = SystemBriefings::all(model, *latest, history, std::nullopt);
    result.ready = !briefings.empty();
    for (const auto& briefing : briefings) {
        if (!homeBoardTopics().contains(briefing.topic)) continue;
        result.systems.push_back(briefing);
        if (briefing.level == StatusLevel::attention || briefing.level == StatusLevel::critical)
            result.problems.push_back(briefing);
    }
    return result;
}

OverviewView::OverviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* scroll = ScreenColumn::scrolling(this);

    auto* content = new QWidget;
    QVBoxLayout* stack = ScreenColumn::sections(content);
    header_ = new HomeHeader(content);
    board_ = new HomeStatusBoard(model, content);
    dials_ = new HomeDials(model, content);
    nextSteps_ = new HomeNextSteps(model, content);
    stack->addWidget(header_);
    stack->addWidget(board_);
    stack->addWidget(dials_);
    stack->addWidget(nextSteps_);
    stack->addWidget(new HomeLinks(model, content));
    stack->addStretch(1);
    ScreenColumn::setContent(scroll, content);

    auto later = [this] { refresh_.request(); };
    for (auto signal : {&AppModel::sectionChanged, &AppModel::volumeChanged, &AppModel::outcomeChanged,
                        &AppModel::isScanningChanged, &AppModel::hasFullDiskAccessChanged})
        connect(&model, signal, this, later);
    connect(&model.telemetry(), &TelemetryMonitor::changed, this, later);
    connect(&model.memory(), &MemoryMonitor::changed, this, later);
    connect(&model.relief(), &MemoryRelief::changed, this, later);
    connect(&model.ollama(), &OllamaMonitor::changed, this, later);
    connect(&model.cleanup(), &CleanupQueue::changed, this, later);
    refresh();
}

// A view destroyed while still shown detaches here; after a hide attached_ is false, so nothing is
// detached twice.
OverviewView::~OverviewView() {
    if (attached_) model_.telemetry().detach();
}

void OverviewView::refresh() {
    const TelemetryMonitor& telemetry = model_.telemetry();
    const HomeBriefings briefings = homeBriefings(model_, telemetry.latest(), telemetry.history());
    // The header takes its bytes from homeCleanup, as homeStepInput does, so the verdict and the
    // steps work from the same amount.
    header_->setText(homeHeaderText(model_.machine(), model_.outcome(), briefings.problems, briefings.ready,
                                    homeCleanup(model_.outcome(), model_.cleanup())));
    board_->setSystems(briefings.systems);
    dials_->setSample(telemetry.latest());
    nextSteps_->refresh();
}

void OverviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || attached_) return; // a window brought back, not the screen shown
    attached_ = true;
    model_.telemetry().attach();
    refresh();
}

void OverviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide, such as a minimised window, keeps the telemetry attached, matching the
    // test in showEvent.
    if (event->spontaneous() || !attached_) return;
    attached_ = false;
    model_.telemetry().detach();
}

} // namespace ostrilan::ui
