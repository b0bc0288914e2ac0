#pragma once
// The sidebar footer's update row: shown only while an update is available, downloading or
// installing. Rail form: the download symbol in a 32 × 28 frame; full form: the symbol and "Update
// to <version>" (or the download's percentage, or "Installing <version>…"). Pressing it asks, in
// the themed dialog, whether to install and restart (or to download, for a copy that cannot be
// replaced in place). Its texts and the question come from static functions, without a display.
#include <functional>
#include <optional>
#include <string>

#include "ui/components/Buttons.h"
#include "ui/components/ThemedDialog.h"
#include "update/UpdateModel.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class UpdateFooterRow : public PointerButton {
    Q_OBJECT
  public:
    UpdateFooterRow(AppModel& model, bool compact, QWidget* parent = nullptr);

    // "Installing 2.1…", "Downloading 13%…", else "Update to 2.1".
    static std::string label(const UpdateFeed& feed, const UpdateModel::State& state);
    // "Ostrilan 2.1 is available".
    static std::string tooltip(const UpdateFeed& feed);
    // The whole number nearest to fraction × 100, halves away from zero.
    static int percent(double fraction);
    // The question: "Install Ostrilan 2.1?", the notes and what installing does, and "Install and
    // Restart" (or "Download") beside "Not Now".
    static DialogContent question(const UpdateFeed& feed, bool replaceable);
    static bool pressable(UpdateModel::State::Kind kind);

    // Asks the user; the index of the button pressed. The default is the themed dialog.
    using Ask = std::function<std::optional<size_t>(const DialogContent&, QWidget* parent)>;
    void setAsk(Ask ask) { ask_ = std::move(ask); }
    bool confirming() const { return confirming_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintContent(QPainter& painter) override;

  private:
    void refresh();
    void confirm();
    AppModel& model_;
    bool compact_;
    bool confirming_ = false;
    QString text_;
    Ask ask_ = ThemedDialog::ask;
};

} // namespace ostrilan::ui
