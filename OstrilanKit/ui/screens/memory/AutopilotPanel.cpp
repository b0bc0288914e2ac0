/*
 * Builds the two switches and the relief log, and keeps both in step with the model. A flip goes
 * out through the callbacks in actions_, any of which may be empty, and setState brings back the
 * values to show. The same call feeds the permission watch and rebuilds the log lines only when
 * their text differs from what is on screen.
 */
#include "ui/screens/memory/AutopilotPanel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Labels.h"
#include "ui/components/SwitchButton.h"
#include "ui/components/WrappedText.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The switch with its title and detail beside it; a click on the words flips it too.
class SwitchRow : public QWidget {
  public:
    // Takes over a button made without a parent. The detail text is also given to the button as
    // its accessible description, since the visible words are separate widgets.
    SwitchRow(SwitchButton* button, const QString& title, const QString& detail, QWidget* parent)
        : QWidget(parent), button_(button) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        button->setParent(this);
        row->addWidget(button, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(new WrappedText(title, &ThemeColors::ink, UiFont::font(12), this));
        words->addWidget(new WrappedText(detail, &ThemeColors::inkFaint, UiFont::font(11), this));
        row->addLayout(words, 1);
        button->setAccessibleDescription(detail);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the row does nothing, so a press can be called off by dragging away.
        // click() flips the switch and emits clicked just as a press on the switch itself does, so
        // both ways reach the same handler.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            button_->click();
    }

  private:
    SwitchButton* button_;
};

} // namespace

// Compares with the previous call, and the first call only sets the starting point. Calls with
// false, true, true, false, true return false, true, false, false, true, so going fully off and on
// again asks again.
bool PermissionWatch::update(bool anyOn) {
    const bool ask = last_.has_value() && !*last_ && anyOn;
    last_ = anyOn;
    return ask;
}

// Takes events from the front, so the input has to be newest first for the result to be so.
std::vector<AutopilotPanel::LogRow> AutopilotPanel::log(const std::vector<MemoryRelief::Event>& events) {
    std::vector<LogRow> rows;
    const QLocale locale = QLocale::system();
    for (size_t i = 0; i < events.size() && i < logLines; ++i) {
        const auto& event = events[i];
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(event.date.time_since_epoch());
        // Only the local time of day is kept; an event from an earlier day shows its time without
        // a date.
        const QTime time = QDateTime::fromMSecsSinceEpoch(ms.count()).time();
        rows.push_back({locale.toString(time, QLocale::ShortFormat).toStdString(), event.text});
    }
    return rows;
}

AutopilotPanel::AutopilotPanel(Actions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new CapsLabel("Autopilot", this), 0, Qt::AlignLeft);

    auto* inside = new QWidget;
    card_ = new QVBoxLayout(inside);
    card_->setContentsMargins(0, 0, 0, 0);
    card_->setSpacing(12);
    card_->addWidget(new WrappedText(explanation, &ThemeColors::inkDull, UiFont::font(12), inside));

    auto* switches = new QHBoxLayout;
    switches->setSpacing(24);
    const QString unloadTitle = "Unload AI models that sit idle while memory is high";
    unload_ = new SwitchButton(unloadTitle);
    switches->addWidget(
        new SwitchRow(unload_, unloadTitle,
                      "After 2 minutes unused. They load again the next time something uses them.", inside),
        1, Qt::AlignTop);
    const QString notifyTitle = "Tell me when memory starts slowing the computer";
    notify_ = new SwitchButton(notifyTitle);
    switches->addWidget(new SwitchRow(notify_, notifyTitle,
                                      "A notification naming what to free, at most every 30 minutes.",
                                      inside),
                        1, Qt::AlignTop);
    card_->addLayout(switches);
    // A user's flip goes to the model; the switches show what the model then holds.
    connect(unload_, &QAbstractButton::clicked, this, [this](bool on) {
        if (actions_.setUnloadIdle) actions_.setUnloadIdle(on);
    });
    connect(notify_, &QAbstractButton::clicked, this, [this](bool on) {
        if (actions_.setNotifyWhenSlow) actions_.setNotifyWhenSlow(on);
    });
    column->addWidget(new Card(inside, 16, false, this));
}

void AutopilotPanel::setState(const MemoryState& state) {
    // setChecked does not emit clicked, so writing the model's value here does not run the
    // handlers and send it back.
    unload_->setChecked(state.autoUnloadIdleModels);
    notify_->setChecked(state.notifyWhenSlow);
    // update comes first in the condition so that it sees every state, even with no callback set;
    // otherwise its memory of the last state would fall behind.
    if (watch_.update(state.autoUnloadIdleModels || state.notifyWhenSlow) && actions_.requestPermission)
        actions_.requestPermission();

    auto rows = log(state.events);
    // An empty log has no box, so equal rows are enough to stop here when there are none;
    // otherwise the box must exist too.
    if (rows == shownLog_ && (logBox_ || rows.empty())) return;
    shownLog_ = std::move(rows);
    // Deleting the box also deletes its labels and takes it out of the card's layout. The pointer
    // is cleared at once because an empty log returns without making a new box.
    delete logBox_;
    logBox_ = nullptr;
    if (shownLog_.empty()) return;
    logBox_ = new QWidget;
    auto* lines = new QVBoxLayout(logBox_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    for (const auto& row : shownLog_) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new ThemedLabel(QString::fromStdString(row.time), &ThemeColors::inkFaint,
                                        UiFont::font(10.5), logBox_),
                        0, Qt::AlignTop);
        auto* text = new ThemedLabel(QString::fromStdString(row.text), &ThemeColors::inkDull,
                                     UiFont::font(11), logBox_);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        lines->addLayout(line);
    }
    // The box was made without a parent and gets one here; added last, it sits below the switches.
    card_->addWidget(logBox_);
}

} // namespace ostrilan::ui
