/*
 * Keeps a settings card in step with the update model. On each change refresh() asks UpdateText
 * for the title, caption, control and notes that suit the state, then applies them to rows that
 * were made once. The control is replaced when its description differs from the one last shown,
 * except that a running progress display is adjusted in place. Clicks and the switch call the
 * model directly, and the result comes back through its change signal.
 */
#include "ui/windows/UpdateSettings.h"

#include <QHBoxLayout>

#include "ui/components/Bars.h"
#include "ui/components/Spinner.h"
#include "ui/components/SwitchButton.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QWidget* controlWidget(const UpdateText::Control& control, UpdateModel& model) {
    using C = UpdateText::Control;
    switch (control.kind) {
    case C::Kind::spinner:
        return new Spinner(16);
    // refresh() later finds the bar and the percentage by type, taking the first MeterBar and the
    // first ThemedLabel, so a second one of either placed ahead would receive the updates instead.
    case C::Kind::progress: {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* bar = new MeterBar(control.fraction, &ThemeColors::accent, 6);
        bar->setFixedWidth(90);
        row->addWidget(bar, 0, Qt::AlignVCenter);
        QFont digits = UiFont::font(11);
        row->addWidget(
            new ThemedLabel(QString::fromStdString(control.percent), &ThemeColors::inkDull, digits));
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return box;
    }
    case C::Kind::button:
        break;
    }
    auto* button = new HButton(QString::fromStdString(control.title), control.style, true);
    if (!control.tooltip.empty()) button->setToolTip(QString::fromStdString(control.tooltip));
    // Copied because control refers to a value local to refresh(), long gone by the time of a
    // click. The model is held by pointer and must outlive the button; using the button as context
    // ends the connection with it.
    const auto action = control.action;
    UpdateModel* target = &model;
    QObject::connect(button, &QAbstractButton::clicked, button, [target, action] {
        // Not awaited: the card follows the model's state.
        if (action == C::Action::check) (void)target->check(false);
        if (action == C::Action::install) (void)target->install();
    });
    return button;
}

} // namespace

// The version row and the switch row are added first and in this order, which truncate(2) in
// refresh() depends on. The version row starts blank and is filled by the closing refresh().
UpdateSettings::UpdateSettings(UpdateModel& model, bool packageManaged, QWidget* parent)
    : SettingsGroup("Updates", parent), model_(model), packageManaged_(packageManaged) {
    version_ = new SettingsRow("Version", std::string(), nullptr);
    add(version_);
    automatic_ = settingsSwitch(UpdateText::automaticTitle, model_.automaticChecks(),
                                [this](bool on) { model_.setAutomaticChecks(on); });
    add(new SettingsRow(UpdateText::automaticTitle, std::string(UpdateText::automaticCaption), automatic_));
    connect(&model_, &UpdateModel::changed, this, &UpdateSettings::refresh);
    refresh();
}

void UpdateSettings::refresh() {
    const auto group =
        UpdateText::group(model_.state(), model_.lastChecked(), model_.displayVersion(),
                          model_.replacesInPlace(), packageManaged_, std::chrono::system_clock::now());
    version_->titleLabel()->setText(QString::fromStdString(group.versionTitle));
    // built_ covers the first pass, when the description might equal the default shown_ and no
    // widget would be made.
    version_->setCaption(group.caption);
    // The control is rebuilt only when it changes (a progress bar moves in place).
    if (!built_ || !(group.control == shown_)) {
        // Going from 12% to 13% changes the description but not its kind, so the existing bar and
        // label take the new values. Any change of kind builds a new widget.
        if (built_ && group.control.kind == UpdateText::Control::Kind::progress &&
            shown_.kind == UpdateText::Control::Kind::progress) {
            if (auto* bar = version_->control()->findChild<MeterBar*>())
                bar->setFraction(group.control.fraction);
            if (auto* text = version_->control()->findChild<ThemedLabel*>())
                text->setText(QString::fromStdString(group.control.percent));
        } else {
            version_->setControl(controlWidget(group.control, model_));
        }
        // Stored on both paths, so the next comparison is with what is on screen.
        shown_ = group.control;
        built_ = true;
    }
    {
        // Without the blocker, copying the model's value into the switch could come back as a
        // user's toggle and call setAutomaticChecks() again.
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(model_.automaticChecks());
    }
    // Keeps the two fixed rows and drops the notes of the previous pass, which would otherwise
    // pile up with each change.
    truncate(2);
    for (const std::string& note : group.notes)
        add(new SettingsNote(note, &ThemeColors::inkFaint));
}

} // namespace ostrilan::ui
