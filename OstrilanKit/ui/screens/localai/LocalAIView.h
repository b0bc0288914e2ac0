#pragma once
// The local-AI screen: the model server's state, the memory its models take and would take, the
// freeze guard and the server's settings, in one scrolling column (header, dials, loaded models
// while any is loaded, installed models, freeze guard, settings). The screen keeps no state of its
// own: it rebuilds in place from the models on every change, and every action goes to the model
// server's monitor, the server control or the review queue, in tasks that outlive the screen.
#include <functional>
#include <string>

#include <QWidget>

#include "ui/components/Coalesced.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIState.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class GuardPanel;
class InstalledModels;
class LoadedModels;
class LocalAIDials;
class LocalAIHeader;
class SettingsPanel;

class LocalAIView : public QWidget {
    Q_OBJECT
  public:
    explicit LocalAIView(AppModel& model, QWidget* parent = nullptr);

    // The actions on `model`: what the sections' buttons and switches do.
    static LocalAIActions actionsOn(AppModel& model);
    // Where the appear task's permission request goes (the notifier's by default).
    void setRequestPermission(std::function<void()> request) { requestPermission_ = std::move(request); }
    // Where the models on disk are read (the server's own folder by default).
    void setModelsFolder(std::string folder);

    // Reads the models again into every section (what their change signals lead to).
    void refresh();
    // The same for a given state (renders of staged states, the benchmark).
    void refresh(const LocalAIState& state);

    LocalAIHeader* header() const { return header_; }
    LocalAIDials* dials() const { return dials_; }
    LoadedModels* loadedModels() const { return loaded_; }
    InstalledModels* installedModels() const { return installed_; }
    GuardPanel* guardPanel() const { return guard_; }
    SettingsPanel* settingsPanel() const { return settings_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppModel& model_;
    std::function<void()> requestPermission_;
    std::string modelsFolder_;
    Coalesced refresh_{this, [this] { refresh(); }};
    LocalAIHeader* header_;
    LocalAIDials* dials_;
    LoadedModels* loaded_;
    InstalledModels* installed_;
    GuardPanel* guard_;
    SettingsPanel* settings_;
};

} // namespace ostrilan::ui
