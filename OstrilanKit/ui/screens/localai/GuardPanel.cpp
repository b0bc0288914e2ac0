/*
 * Builds a card of three switch rows with a block of log lines under them. The user's flips leave
 * through the callbacks in `actions_`, and state comes back through setLook, which sets the
 * heading, the switches and the enabled row on each call but rebuilds the log block only when the
 * log differs from the one last drawn. The panel does not settle a flip itself: the next look
 * decides what the switches show.
 */
#include "ui/screens/localai/GuardPanel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/StdText.h"
#include "ui/components/SwitchButton.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The title and detail, a gap, and the switch at the trailing end; a click on the words flips it too.
class ToggleRow : public QWidget {
  public:
    ToggleRow(SwitchButton* button, const QString& title, const QString& detail, QWidget* parent)
        : QWidget(parent), button_(button) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(new ThemedLabel(title, &ThemeColors::ink, UiFont::font(12), this));
        words->addWidget(new WrappedText(detail, &ThemeColors::inkFaint, UiFont::font(11), this));
        row->addLayout(words, 1);
        row->addSpacing(12);
        // The switch is created without a parent, so the row takes it over here and deletes it
        // along with itself; the panel keeps only a plain pointer.
        button->setParent(this);
        button->setAccessibleDescription(detail);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

  protected:
    // Going through click() makes the button emit `clicked`, so a press on the words takes the
    // same path as one on the switch itself. A release dragged outside the row, or one on a
    // disabled row, does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            button_->click();
    }

  private:
    SwitchButton* button_;
};

} // namespace

GuardPanel::GuardPanel(LocalAIActions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    heading_ = new CapsSlot({}, this);
    column->addWidget(heading_, 0, Qt::AlignLeft);

    auto* inside = new QWidget;
    card_ = new QVBoxLayout(inside);
    card_->setContentsMargins(0, 0, 0, 0);
    card_->setSpacing(12);
    auto* words = new WrappedText("Runs while Ostrilan is open, including from the status area (panel).",
                                  &ThemeColors::inkDull, UiFont::font(12), inside);
    card_->addWidget(words);
    const QString guardTitle = "Warn me when memory runs low while a model is loaded";
    guard_ = new SwitchButton(guardTitle);
    card_->addWidget(new ToggleRow(guard_, guardTitle, "A notification, at most every 5 minutes.", inside));
    const QString unloadTitle = "Unload models automatically when memory is critical";
    autoUnload_ = new SwitchButton(unloadTitle);
    // The row is kept as well as its switch because setLook enables and disables the two together.
    autoUnloadRow_ = new ToggleRow(
        autoUnload_, unloadTitle,
        "Frees their memory before the computer locks up. The model loads again next time you use it.",
        inside);
    card_->addWidget(autoUnloadRow_);
    const QString idleTitle = "Unload models that sit idle while memory is high";
    idle_ = new SwitchButton(idleTitle);
    card_->addWidget(
        new ToggleRow(idle_, idleTitle,
                      "After 2 minutes unused, so your apps get the memory back sooner. The same "
                      "switch as Memory \u25b8 Autopilot.",
                      inside));
    // A flip goes to the model; the switches then show what the model holds.
    connect(guard_, &QAbstractButton::clicked, this, [this](bool on) {
        // Calling an empty std::function throws, so each callback is tested first and an unset one
        // makes the flip a no-op here.
        if (actions_.setGuardEnabled) actions_.setGuardEnabled(on);
    });
    connect(autoUnload_, &QAbstractButton::clicked, this, [this](bool on) {
        if (actions_.setAutoUnload) actions_.setAutoUnload(on);
    });
    connect(idle_, &QAbstractButton::clicked, this, [this](bool on) {
        if (actions_.setUnloadIdle) actions_.setUnloadIdle(on);
    });
    column->addWidget(new Card(inside, 16, false, this));
}

// setChecked does not emit `clicked`, so showing a look never calls the actions back and cannot
// start a loop.
void GuardPanel::setLook(const LocalAIText::GuardLook& look) {
    guard_->setChecked(look.guardEnabled);
    autoUnload_->setChecked(look.autoUnload);
    idle_->setChecked(look.idle);
    autoUnloadRow_->setEnabled(look.autoUnloadEnabled);
    heading_->setText(q(look.heading));
    // With an unchanged log the existing lines stay, but `look_` is still replaced so that shown()
    // gives the newest look.
    if (drawn_ && look.log == look_.log) {
        look_ = look;
        return;
    }
    drawn_ = true;
    look_ = look;
    // Deleting the box deletes its lines and takes it out of the card's layout. The pointer must
    // be cleared at once: an empty log returns just below, and the next call would otherwise
    // delete the same box twice.
    delete logBox_;
    logBox_ = nullptr;
    if (look_.log.empty()) return;
    logBox_ = new QWidget;
    auto* lines = new QVBoxLayout(logBox_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    lines->addWidget(new Hairline(logBox_));
    for (const auto& row : look_.log) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new ThemedLabel(q(row.time), &ThemeColors::inkFaint, UiFont::font(10.5), logBox_), 0,
                        Qt::AlignTop);
        line->addWidget(new WrappedText(q(row.text), &ThemeColors::inkDull, UiFont::font(11), logBox_), 1);
        lines->addLayout(line);
    }
    card_->addWidget(logBox_);
}

} // namespace ostrilan::ui
