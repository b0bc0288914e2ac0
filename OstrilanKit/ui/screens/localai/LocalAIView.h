#pragma once
// The local-AI screen: the model server's state, the memory its models take and would take, the
// freeze guard and the server's settings, in one scrolling column (header, dials, loaded models
// while any is loaded, installed models, freeze guard, settings). The screen keeps no state of its
// own: it rebuilds in place from the models on every change, and every action goes to the model
// server's monitor, the server control or the review queue, in tasks that outlive the screen.
// The column is lazy: of the installed models (a machine may hold a thousand) only the rows in or
// near the view are widgets; the other sections are one row each, kept while the screen lives.
#include <functional>
#include <string>
#include <vector>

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
class LazyColumn;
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
    LazyColumn* column() const { return column_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    enum class Row { header, dials, loaded, installed, guard, settings };
    // The column's rows for the sections shown now; the column keeps what it already made.
    void reloadRows();
    QWidget* makeRow(size_t index);

    AppModel& model_;
    std::function<void()> requestPermission_;
    std::string modelsFolder_;
    Coalesced refresh_{this, [this] { refresh(); }};
    LazyColumn* column_;
    QWidget* parking_; // holds the kept sections while the column has no row widget for them
    std::vector<Row> rows_;
    size_t installedStart_ = 0;
    bool loadedShown_ = false;
    LocalAIHeader* header_;
    LocalAIDials* dials_;
    LoadedModels* loaded_;
    InstalledModels* installed_;
    GuardPanel* guard_;
    SettingsPanel* settings_;
};

} // namespace ostrilan::ui
