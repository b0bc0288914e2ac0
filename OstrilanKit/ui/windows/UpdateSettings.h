#pragma once
// The General tab's "Updates" card: the version with the status sentence and the state's control
// (Check now, a spinner, the download's progress or the install button), the automatic-check
// switch, and the notes (what's new, a copy that opens the download instead, or the package
// manager's copy). Follows the update model's changes in place.
#include <functional>

#include "ui/windows/SettingsBlocks.h"
#include "ui/windows/UpdateText.h"

namespace ostrilan::ui {

class UpdateSettings : public SettingsGroup {
    Q_OBJECT
  public:
    // `packageManaged`: this copy came from the package manager, which brings its updates.
    UpdateSettings(UpdateModel& model, bool packageManaged, QWidget* parent = nullptr);
    SettingsRow* versionRow() const { return version_; }

  private:
    void refresh();
    UpdateModel& model_;
    bool packageManaged_;
    SettingsRow* version_;
    SwitchButton* automatic_;
    UpdateText::Control shown_;
    bool built_ = false;
};

} // namespace ostrilan::ui
