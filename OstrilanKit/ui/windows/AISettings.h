#pragma once
// The Settings window's Local AI tab: the model that writes the folder explanations (a pop-up of
// "Smallest installed (recommended)" and the installed chat models) and the freeze guard's two
// switches, the second greyed out while the first is off (its value kept). Follows the local
// model monitor's list as it refreshes.
#include "app/AppModel.h"
#include "ui/windows/SettingsBlocks.h"
#include "ui/windows/SettingsPresenters.h"

class QComboBox;

namespace ostrilan::ui {

class AISettings : public QWidget {
    Q_OBJECT
  public:
    explicit AISettings(AppModel& model, QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }

  private:
    void refresh();
    AppModel& model_;
    QComboBox* picker_;
    SwitchButton* warn_;
    SwitchButton* unload_;
    std::vector<AISettingsText::Option> options_;
};

} // namespace ostrilan::ui
