#include "ui/screens/localai/LocalAIView.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "memory/Notifier.h"
#include "ui/components/ScreenColumn.h"
#include "ui/screens/localai/GuardPanel.h"
#include "ui/screens/localai/InstalledModels.h"
#include "ui/screens/localai/LoadedModels.h"
#include "ui/screens/localai/LocalAIDials.h"
#include "ui/screens/localai/LocalAIHeader.h"
#include "ui/screens/localai/SettingsPanel.h"

namespace ostrilan::ui {

namespace {

// After a start or restart the server needs a moment before it answers.
constexpr int settleMilliseconds = 2000;

// Refreshes the monitor a moment from now; the monitor lives as long as the model, the screen may not.
void refreshSoon(OllamaMonitor& ollama) {
    QPointer<OllamaMonitor> monitor(&ollama);
    QTimer::singleShot(settleMilliseconds, &ollama, [monitor] {
        if (monitor) monitor->refresh();
    });
}

} // namespace

LocalAIActions LocalAIView::actionsOn(AppModel& model) {
    LocalAIActions a;
    OllamaMonitor& ollama = model.ollama();
    a.start = [&model, &ollama] {
        LLMGuard::startOllama().then(&ollama, [&model, &ollama](const std::string& message) {
            refreshSoon(ollama);
            model.showToast(message);
        });
    };
    a.unloadAll = [&ollama] { ollama.unloadAll(); };
    a.tune = [&ollama] { ollama.applySettings(true); };
    a.unload = [&ollama](const std::string& name) {
        if (!ollama.busy().contains(name)) ollama.unload(name);
    };
    a.remove = [&model](const OllamaModel& installed) {
        // Only while the server answers: "ollama rm" asks it.
        if (!model.ollama().version()) return;
        auto item = LocalAIText::removal(installed);
        if (!item) return;
        model.cleanup().add({*item});
        model.showToast(LocalAIText::removalToast(installed.name));
    };
    a.setGuardEnabled = [&ollama](bool on) { ollama.setGuardEnabled(on); };
    a.setAutoUnload = [&ollama](bool on) {
        if (ollama.guardEnabled()) ollama.setAutoUnload(on);
    };
    a.setUnloadIdle = [&model](bool on) { model.relief().setAutoUnloadIdleModels(on); };
    a.apply = [&ollama](bool persist) { ollama.applySettings(persist); };
    a.undo = [&ollama] { ollama.removeSettings(); };
    a.restart = [&ollama] {
        LLMGuard::restartOllama().then(&ollama, [&ollama](const std::string& message) {
            ollama.setMessage(message);
            refreshSoon(ollama);
        });
    };
    return a;
}

LocalAIView::LocalAIView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), requestPermission_(Notifier::requestPermission) {
    auto* scroll = ScreenColumn::scrolling(this);

    auto* content = new QWidget;
    QVBoxLayout* stack = ScreenColumn::sections(content);
    const LocalAIActions actions = actionsOn(model_);
    header_ = new LocalAIHeader(actions, content);
    dials_ = new LocalAIDials(content);
    loaded_ = new LoadedModels(actions, content);
    installed_ = new InstalledModels(actions, content);
    guard_ = new GuardPanel(actions, content);
    settings_ = new SettingsPanel(actions, content);
    for (QWidget* section :
         std::initializer_list<QWidget*>{header_, dials_, loaded_, installed_, guard_, settings_})
        stack->addWidget(section);
    stack->addStretch(1);
    ScreenColumn::setContent(scroll, content);

    auto later = [this] { refresh_.request(); };
    connect(&model_.ollama(), &OllamaMonitor::changed, this, later);
    connect(&model_.memory(), &MemoryMonitor::changed, this, later);
    connect(&model_.relief(), &MemoryRelief::changed, this, later);
    refresh();
}

void LocalAIView::setModelsFolder(std::string folder) {
    modelsFolder_ = std::move(folder);
    refresh();
}

void LocalAIView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the screen appears: ask for notifications while the guard is on, then poll at once.
    if (model_.ollama().guardEnabled() && Notifier::canUseSystemNotifications() && requestPermission_)
        requestPermission_();
    model_.ollama().refresh();
}

void LocalAIView::refresh() {
    refresh(LocalAIState::of(model_, modelsFolder_));
}

void LocalAIView::refresh(const LocalAIState& state) {
    header_->setLook(LocalAIText::header(state));
    dials_->setLook(LocalAIText::dials(state));
    loaded_->setVisible(!state.loaded.empty());
    loaded_->setLook(LocalAIText::loadedModels(state));
    installed_->setState(state);
    guard_->setLook(LocalAIText::guardPanel(state));
    settings_->setLook(LocalAIText::settingsPanel(state));
}

} // namespace ostrilan::ui
