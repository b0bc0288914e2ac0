/*
 * Builds the model picker and the two freeze guard switches, and keeps them in step with the
 * application model and the Ollama monitor. A user's choice is written straight to those objects;
 * their change signals lead back to refresh(), which reads everything again. Signals of the
 * controls are blocked during that pass, so a refresh is not taken for a user's choice.
 */
#include "ui/windows/AISettings.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "memory/OllamaMonitor.h"
#include "ui/components/SwitchButton.h"

namespace ostrilan::ui {

AISettings::AISettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    auto* explanations = new SettingsGroup("Explanations");
    picker_ = new QComboBox;
    picker_->setAccessibleName("Model for explanations");
    picker_->setFixedWidth(240);
    // activated fires for a user's pick, not for setCurrentIndex(). The index is checked against
    // options_, whose entries match the picker's items one to one.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || size_t(index) >= options_.size()) return;
        const std::string& tag = options_[size_t(index)].tag;
        // An empty tag clears the preference. The optional holds its own copy of the tag, which
        // stays valid if refresh() replaces options_.
        model_.setPreferredAIModel(tag.empty() ? std::nullopt : std::optional(tag));
    });
    explanations->add(
        new SettingsRow("Model",
                        std::string("Bigger models give better answers but need more free memory. "
                                    "Ostrilan checks there's room before loading one."),
                        picker_));
    stack->addWidget(explanations);

    auto* guard = new SettingsGroup("Freeze guard");
    OllamaMonitor& ollama = model_.ollama();
    warn_ = settingsSwitch("Warn", ollama.guardEnabled(),
                           [this](bool on) { model_.ollama().setGuardEnabled(on); });
    unload_ =
        settingsSwitch("Unload", ollama.autoUnload(), [this](bool on) { model_.ollama().setAutoUnload(on); });
    guard->add(new SettingsRow("Warn when memory runs low while a model is loaded",
                               std::string("A notification, at most every 5 minutes."), warn_));
    guard->add(new SettingsRow("Unload models automatically when memory is critical",
                               std::string("They load again the next time something asks for them."),
                               unload_));
    stack->addWidget(guard);
    stack->addStretch(1);

    connect(&ollama, &OllamaMonitor::changed, this, &AISettings::refresh);
    connect(&model_, &AppModel::preferredAIModelChanged, this, &AISettings::refresh);
    // Fills the picker, which has no items until now; it needs all three controls to exist.
    refresh();
}

void AISettings::refresh() {
    const OllamaMonitor& ollama = model_.ollama();
    auto options = AISettingsText::options(ollama.installed());
    // The items are rebuilt only when the list differs, so other changes leave the picker's items
    // alone.
    if (options != options_) {
        options_ = std::move(options);
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const auto& option : options_)
            picker_->addItem(QString::fromStdString(option.text));
    }
    {
        const QSignalBlocker quiet(picker_);
        const auto chosen = AISettingsText::selected(options_, model_.preferredAIModel());
        // With no matching option, -1 leaves the picker without a selection.
        picker_->setCurrentIndex(chosen ? int(*chosen) : -1);
    }
    const QSignalBlocker quietWarn(warn_), quietUnload(unload_);
    warn_->setChecked(ollama.guardEnabled());
    unload_->setChecked(ollama.autoUnload());
    // Disabling leaves the check mark as it is, so the stored value stays visible while the guard
    // is off.
    unload_->setEnabled(ollama.guardEnabled());
}

} // namespace ostrilan::ui
