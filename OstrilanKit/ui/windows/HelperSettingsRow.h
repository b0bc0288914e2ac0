#pragma once
// The Permissions card's first line: whether the administrator helper is installed, with its
// buttons (install through the helper's own install program, which asks for the password with
// pkexec; check again; remove), and the last failure of installing or removing as a `warning` note
// under it. Asks the model to refresh the helper's status each time it comes into view; the answer
// reaches it through the model's signals, so a closed window is never touched.
#include "app/AppModel.h"
#include "ui/windows/SettingsBlocks.h"
#include "ui/windows/SettingsPresenters.h"

class QVBoxLayout;

namespace ostrilan::ui {

class HelperSettingsRow : public SettingsLine {
    Q_OBJECT
  public:
    explicit HelperSettingsRow(AppModel& model, QWidget* parent = nullptr);
    SettingsRow* row() const { return row_; }
    SettingsNote* note() const { return note_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    AppModel& model_;
    QVBoxLayout* stack_;
    SettingsRow* row_;
    SettingsNote* note_ = nullptr;
    std::optional<HelperRowText::Look> shown_;
};

} // namespace ostrilan::ui
