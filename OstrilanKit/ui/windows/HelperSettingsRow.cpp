/*
 * Shows the administrator helper's state as a settings row, with a warning note beneath it when
 * the model has a message. Buttons start work on the model and ignore the returned value; the
 * outcome arrives through two model signals, both of which run refresh().
 */
#include "ui/windows/HelperSettingsRow.h"

#include <QVBoxLayout>

namespace ostrilan::ui {

HelperSettingsRow::HelperSettingsRow(AppModel& model, QWidget* parent) : SettingsLine(parent), model_(model) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // Caption and control are placeholders until refresh() runs at the end of this constructor.
    row_ = new SettingsRow("Administrator helper", std::string(), nullptr);
    row_->setFirst(true); // this line draws the rule above it
    stack_->addWidget(row_);
    connect(&model_, &AppModel::helperAvailabilityChanged, this, &HelperSettingsRow::refresh);
    connect(&model_, &AppModel::helperMessageChanged, this, &HelperSettingsRow::refresh);
    refresh();
}

void HelperSettingsRow::showEvent(QShowEvent* event) {
    SettingsLine::showEvent(event);
    (void)model_.refreshHelperStatus(); // the answer comes back through the model's signals
}

void HelperSettingsRow::refresh() {
    const auto look = HelperRowText::look(model_.helperAvailability(), model_.helperMessage());
    row_->setCaption(look.caption);
    // shown_ is empty at first, so the first pass always builds the control. Later passes keep the
    // existing buttons while the look is equal.
    if (shown_ != look) {
        std::vector<SettingsAction> buttons;
        // The callbacks capture the model and not this row, so they need the model alone to be
        // alive.
        AppModel* model = &model_;
        for (const auto& button : look.control.buttons) {
            std::function<void()> run;
            switch (button.action) {
            case HelperRowText::Action::install:
                run = [model] { (void)model->installHelper(); };
                break;
            case HelperRowText::Action::checkAgain:
                run = [model] { (void)model->refreshHelperStatus(); };
                break;
            case HelperRowText::Action::remove:
                run = [model] { (void)model->removeHelper(); };
                break;
            }
            buttons.push_back({button.title, button.kind, run, button.enabled});
        }
        row_->setControl(settingsStatus(look.control.text, look.control.tint, buttons));
        shown_ = look;
    }
    const auto& message = model_.helperMessage();
    // A first message creates the note, a later one changes its text, and a cleared one removes
    // it.
    if (message && !note_) {
        note_ = new SettingsNote(*message, &ThemeColors::warning);
        stack_->addWidget(note_);
    } else if (message) {
        note_->label()->setText(QString::fromStdString(*message));
    } else if (note_) {
        stack_->removeWidget(note_);
        // Hidden at once because deleteLater() waits for the event loop; clearing note_ then lets
        // the next message create a new note.
        note_->hide();
        note_->deleteLater();
        note_ = nullptr;
    }
}

} // namespace ostrilan::ui
