/*
 * Shows a status line with a dot, a large takeaway, an explanation and, at the right, either an
 * action button or a note. setLook copies the look into `look_` and fills the widgets from it; the
 * dot and the button's click handler read `look_` later, when they paint or are pressed. That is
 * why the member has to be updated before the widgets and stays the single source for all of them.
 */
#include "ui/screens/localai/LocalAIHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/StdText.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The status dot: `success` while the server answers, `inkFaint` otherwise.
class Dot : public QWidget {
  public:
    // Keeps a reference, not a copy, so the look passed in must outlive the painting. The header
    // passes its own `look_`, which setLook assigns in place.
    Dot(const LocalAIText::HeaderLook& look, QWidget* parent) : QWidget(parent), look_(look) {
        setFixedSize(7, 7);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const auto& c = ThemeRuntime::colors();
        // The colour is resolved at each paint, so a repaint is enough to pick up a changed look
        // or theme.
        p.setBrush(ThemeRuntime::resolve(look_.running ? c.success : c.inkFaint));
        p.drawEllipse(rect());
    }

  private:
    const LocalAIText::HeaderLook& look_;
};

} // namespace

LocalAIHeader::LocalAIHeader(LocalAIActions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(7);
    dot_ = new Dot(look_, this);
    line->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new CapsSlot({}, this);
    line->addWidget(status_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    takeaway_ = new WrappedText({}, &ThemeColors::ink, UiFont::font(28, QFont::Light), this);
    column->addWidget(takeaway_);
    explanation_ = new WrappedText({}, &ThemeColors::inkDull, UiFont::font(13), this);
    column->addWidget(explanation_);
    row->addLayout(column, 1);

    button_ = new HButton({}, HButton::Kind::primary, true, this);
    button_->hide();
    row->addWidget(button_, 0, Qt::AlignBottom);
    note_ = new ThemedLabel({}, &ThemeColors::inkFaint, UiFont::font(11), this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    note_->setMaximumWidth(200);
    note_->hide();
    row->addWidget(note_, 0, Qt::AlignBottom);
    // Not disabled while its task runs: the monitor's next refresh shows the outcome.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        using Task = LocalAIText::PrimaryAction::Task;
        // The task is read at the moment of the click, so this one connection serves whatever
        // action the latest look holds, and setLook never has to reconnect.
        switch (look_.action.task) {
        case Task::start:
            if (actions_.start) actions_.start();
            break;
        case Task::unloadAll:
            if (actions_.unloadAll) actions_.unloadAll();
            break;
        case Task::tune:
            if (actions_.tune) actions_.tune();
            break;
        case Task::none:
            break;
        }
    });
}

void LocalAIHeader::setLook(const LocalAIText::HeaderLook& look) {
    // Skips the work for an equal look, except the first time, when the widgets are still empty
    // and even a default look must be drawn.
    if (drawn_ && look == look_) return;
    drawn_ = true;
    look_ = look;
    status_->setText(q(look_.title));
    takeaway_->setText(q(look_.takeaway));
    explanation_->setText(q(look_.explanation));
    explanation_->setToolTip(q(look_.whyItFreezes));
    using Kind = LocalAIText::PrimaryAction::Kind;
    const auto& action = look_.action;
    // At most one of the two is visible, because each depends on a different kind; for any other
    // kind both are hidden and keep their old text.
    button_->setVisible(action.kind == Kind::button);
    note_->setVisible(action.kind == Kind::text);
    if (action.kind == Kind::button) {
        button_->setText(q(action.label));
        button_->setToolTip(q(action.help));
        button_->setAccessibleName(q(action.label));
    } else if (action.kind == Kind::text) {
        note_->setText(q(action.label));
    }
    // The dot has no setter of its own and must be asked to repaint, or it would keep the colour
    // of the previous state.
    dot_->update();
}

} // namespace ostrilan::ui
