/*
 * Lays out one step of the plan as a row and fills it in. The constructor creates every widget
 * once, mostly empty, and then calls `setStep`, which is also the way to change the row later; no
 * widget is added or removed after that, only texts and visibility change. A click passes the step
 * the row holds at that moment to the callback given at construction.
 */
#include "ui/screens/memory/StepActionRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "memory/MemoryRelief.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/screens/memory/EntryIcon.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

std::string StepActionRow::verb(const ReliefStep::Action& action) {
    if (std::holds_alternative<ReliefStep::UnloadModel>(action)) return "Unload";
    if (std::holds_alternative<ReliefStep::StopJob>(action)) return "Stop";
    if (std::holds_alternative<ReliefStep::QuitApp>(action)) return "Quit";
    // Whatever is not one of the three kinds above reads "Relaunch", so a new kind of action needs
    // its own test here or its button will carry the wrong word.
    return "Relaunch";
}

// Gives the tags as plain text, without a widget. `setStep` sets the two labels by the same
// conditions on its own, so a change to the tags has to be made in both places.
std::vector<std::string> StepActionRow::tags(const ReliefStep& step) {
    std::vector<std::string> out;
    if (step.recommended) out.push_back("SUGGESTED");
    if (step.caution) out.push_back(capitals(QString::fromStdString(*step.caution)).toStdString());
    return out;
}

StepActionRow::StepActionRow(const ReliefStep& step, std::function<void(const ReliefStep&)> action,
                             QWidget* parent)
    : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(12);
    icon_ = new EntryIcon(EntryIcon::forStep(step.icon), this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(7);
    subject_ =
        new ElidedLabel({}, &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), Qt::ElideRight, this);
    top->addWidget(subject_, 0, Qt::AlignVCenter);
    suggested_ =
        new ThemedLabel("SUGGESTED", &ThemeColors::accent, UiFont::tracked(9, QFont::DemiBold, 1), this);
    top->addWidget(suggested_, 0, Qt::AlignVCenter);
    caution_ = new ThemedLabel({}, &ThemeColors::warning, UiFont::tracked(9, QFont::DemiBold, 1), this);
    top->addWidget(caution_, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, so the tags stay right after the subject instead of
    // drifting to the right.
    top->addStretch(1);
    texts->addLayout(top);
    detail_ = new ElidedLabel({}, &ThemeColors::inkDull, UiFont::font(12), Qt::ElideRight, this);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(12);

    gain_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(17, QFont::Light), this);
    row->addWidget(gain_, 0, Qt::AlignVCenter);
    button_ = new HButton({}, HButton::Kind::secondary, true, this);
    button_->setMinimumWidth(84);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // Reads `step_` at the time of the click rather than capturing the constructor's step, so
    // after a `setStep` the button asks about the step now on show. An empty callback makes the
    // click do nothing.
    connect(button_, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (action) action(step_);
    });
    // Comes last because it writes to all the widgets made above.
    setStep(step);
}

void StepActionRow::setStep(const ReliefStep& step) {
    step_ = step;
    icon_->setLook(EntryIcon::forStep(step.icon));
    subject_->setText(QString::fromStdString(step.subject));
    suggested_->setVisible(step.recommended);
    // Without a caution the label is only hidden and keeps its old text, which is replaced before
    // it is shown with another caution.
    caution_->setVisible(step.caution.has_value());
    if (step.caution) caution_->setText(capitals(QString::fromStdString(*step.caution)));
    detail_->setText(QString::fromStdString(step.detail));
    gain_->setText(QString::fromStdString(MemoryRelief::memoryText(step.gain)));
    const QString word = QString::fromStdString(verb(step.action));
    // The layout is asked to measure the button again only when the word changes, for example from
    // "Stop" to "Relaunch".
    if (word != button_->text()) {
        button_->setText(word);
        button_->updateGeometry();
    }
    button_->setToolTip(QString::fromStdString(step.consequence));
    // Read out as what it does: "Stop vite", not "Stop".
    button_->setAccessibleName(QString::fromStdString(step.title));
}

void StepActionRow::setRuleAbove(bool rule) {
    // Setting the same value again causes no repaint.
    if (rule == ruleAbove_) return;
    ruleAbove_ = rule;
    update();
}

void StepActionRow::paintEvent(QPaintEvent*) {
    if (!ruleAbove_) return;
    QPainter p(this);
    // A line one pixel high along the top edge, over the full width; the colour is looked up on
    // each paint, so it follows the current theme.
    p.fillRect(QRectF(0, 0, width(), 1), ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

} // namespace ostrilan::ui
