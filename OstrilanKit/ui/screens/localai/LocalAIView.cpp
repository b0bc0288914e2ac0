#include "ui/screens/localai/LocalAIView.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "memory/Notifier.h"
#include "ui/components/LazyColumn.h"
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    parking_ = new QWidget(this);
    parking_->hide();
    column_ = new LazyColumn(this);
    column_->setObjectName("localAIColumn");
    column_->setAccessibleName("Local AI");
    layout->addWidget(column_);

    const LocalAIActions actions = actionsOn(model_);
    header_ = new LocalAIHeader(actions, parking_);
    dials_ = new LocalAIDials(parking_);
    loaded_ = new LoadedModels(actions, parking_);
    installed_ = new InstalledModels(actions, this);
    guard_ = new GuardPanel(actions, parking_);
    settings_ = new SettingsPanel(actions, parking_);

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
    const bool loadedShown = !state.loaded.empty();
    const bool loadedChanged = loadedShown != loadedShown_;
    loadedShown_ = loadedShown;
    loaded_->setVisible(loadedShown);
    loaded_->setLook(LocalAIText::loadedModels(state));
    const bool installedChanged = installed_->setState(state);
    guard_->setLook(LocalAIText::guardPanel(state));
    settings_->setLook(LocalAIText::settingsPanel(state));
    if (rows_.empty() || loadedChanged || installedChanged) reloadRows();
}

void LocalAIView::reloadRows() {
    rows_ = {Row::header, Row::dials};
    if (loadedShown_) rows_.push_back(Row::loaded);
    installedStart_ = rows_.size();
    for (Row row : {Row::installed, Row::guard, Row::settings})
        rows_.push_back(row);
    // The installed models take as many rows of the column as they have; each other section one.
    auto place = [this](size_t index) -> std::pair<Row, size_t> {
        const size_t installed = installed_->rowCount();
        if (index < installedStart_) return {rows_[index], 0};
        if (index < installedStart_ + installed) return {Row::installed, index - installedStart_};
        return {rows_[index - installed + 1], 0};
    };
    LazyColumn::Rows source;
    source.count = [this] { return rows_.size() - 1 + installed_->rowCount(); };
    source.key = [this, place](size_t index) {
        const auto [row, sub] = place(index);
        return row == Row::installed ? installed_->key(sub) : "section:" + std::to_string(int(row));
    };
    source.make = [this](size_t index) { return makeRow(index); };
    source.estimate = [this, place](size_t index, int) {
        const auto [row, sub] = place(index);
        switch (row) {
        case Row::header:
            return 160;
        case Row::dials:
            return 200;
        case Row::loaded:
            return 80 + 60 * int(loaded_->shown().rows.size());
        case Row::installed:
            return installed_->estimate(sub);
        case Row::guard:
            return 320;
        case Row::settings:
            return 420;
        }
        return 0;
    };
    column_->setRows(std::move(source), true);
}

namespace {

// A row of the column that shows one of the screen's kept sections, with the screen's side padding:
// the section goes back to its parking place when the column lets the row go, so that it lives as
// long as the screen and keeps what it shows.
class SectionSlot : public QWidget {
  public:
    SectionSlot(QWidget* section, QWidget* parking, int top, int bottom)
        : section_(section), parking_(parking) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(22, top, 22, bottom);
        layout->setSpacing(0);
        layout->addWidget(section);
        section->show();
    }
    ~SectionSlot() override {
        // A row made again for the same section took it over already.
        if (!section_ || !parking_ || section_->parentWidget() != this) return;
        // A new parent hides a widget: one that was shown stays so under the hidden parking place.
        const bool shown = !section_->isHidden();
        section_->setParent(parking_);
        if (shown) section_->show();
    }

  private:
    QPointer<QWidget> section_, parking_;
};

} // namespace

QWidget* LocalAIView::makeRow(size_t index) {
    const size_t installed = installed_->rowCount();
    if (index >= installedStart_ && index < installedStart_ + installed)
        return installed_->make(index - installedStart_, 30);
    const Row row = index < installedStart_ ? rows_[index] : rows_[index - installed + 1];
    switch (row) {
    case Row::header:
        return new SectionSlot(header_, parking_, 18, 30);
    case Row::dials:
        return new SectionSlot(dials_, parking_, 0, 30);
    case Row::loaded:
        return new SectionSlot(loaded_, parking_, 0, 30);
    case Row::guard:
        return new SectionSlot(guard_, parking_, 0, 30);
    case Row::settings:
        return new SectionSlot(settings_, parking_, 0, 18);
    case Row::installed:
        break;
    }
    return nullptr;
}

} // namespace ostrilan::ui
