/*
 * Builds and updates one row of the installed-models list. The constructor lays out a heading and
 * a details block, wires the two clicks and fills the texts through setLook, which later readings
 * call again on the same widgets. Whether the details show depends on two things held together by
 * open(): the user's own choice in expanded_ and the look's alwaysOpen. Both a click and a new
 * look therefore end in apply(), which brings the chevron and the details in line with that
 * answer.
 */
#include "ui/screens/localai/ModelFitRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/Pill.h"
#include "ui/components/StdText.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The verdict: a 6-point dot and the label in capitals, both in the verdict's colour.
class VerdictMark : public ThemedWidget {
  public:
    // The dot is an empty child that only reserves 6 by 6 points in the layout; paintEvent draws
    // the circle at the place the layout gave it.
    explicit VerdictMark(QWidget* parent) : ThemedWidget(parent) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        dot_ = new QWidget(this);
        dot_->setFixedSize(6, 6);
        line->addWidget(dot_, 0, Qt::AlignVCenter);
        QFont font = UiFont::font(9.5, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        label_ = new ThemedLabel({}, look_.colour, font, this);
        line->addWidget(label_, 0, Qt::AlignVCenter);
    }
    void setLook(const LocalAIText::VerdictLook& look) {
        // The empty-label test lets the first call through even when the look equals the
        // default-constructed one.
        if (look == look_ && !label_->text().isEmpty()) return;
        look_ = look;
        label_->setText(capitals(q(look_.label)));
        label_->setTint(look_.colour);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // look_.colour is a pointer to a member of the theme's colours, so the colour is looked up
        // at each paint and not stored.
        p.setBrush(ThemeRuntime::resolve(ThemeRuntime::colors().*look_.colour));
        p.drawEllipse(QRectF(dot_->geometry()));
    }

  private:
    LocalAIText::VerdictLook look_;
    QWidget* dot_;
    ThemedLabel* label_;
};

} // namespace

// `expanded` is the choice to start from and `toggled` hears of each later change, so the caller
// can remember it beyond this row. Either callback may be empty.
ModelFitRow::ModelFitRow(LocalAIText::FitRow look, bool expanded, std::function<void(bool)> toggled,
                         std::function<void()> remove, QWidget* parent)
    : QWidget(parent), expanded_(expanded), toggled_(std::move(toggled)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    rule_ = new Hairline(this);
    stack->addWidget(rule_);

    heading_ = new FindingRowHeader(this);
    auto* h = new QHBoxLayout(heading_);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    h->addSpacing(12); // the header draws the chevron here
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new ThemedLabel(q(look.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)), 0,
                     Qt::AlignVCenter);
    verdict_ = new VerdictMark(heading_);
    title->addWidget(verdict_, 0, Qt::AlignVCenter);
    title->addStretch(1);
    texts->addLayout(title);
    detail_ = new ThemedLabel({}, &ThemeColors::inkDull, UiFont::font(12));
    texts->addWidget(detail_);
    h->addLayout(texts, 1);
    h->addSpacing(12);
    needs_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(17, QFont::Light));
    needs_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(needs_, 0, Qt::AlignVCenter);
    h->addWidget(new SafetyBadge(SafetyLevel::review), 0, Qt::AlignVCenter);
    // A box at least 96 wide with a stretch before the button keeps the button at the right edge.
    auto* box = new QWidget;
    box->setMinimumWidth(96);
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(0, 0, 0, 0);
    boxLine->addStretch(1);
    remove_ = new HButton("Remove\u2026", HButton::Kind::secondary, true, box);
    remove_->setAccessibleName(q("Remove " + look.name));
    boxLine->addWidget(remove_);
    h->addWidget(box, 0, Qt::AlignVCenter);
    stack->addWidget(heading_);

    details_ = new QWidget(this);
    auto* more = new QVBoxLayout(details_);
    more->setContentsMargins(16 + 24, 0, 16, 12);
    more->setSpacing(6);
    message_ = new WrappedText({}, &ThemeColors::inkDull, UiFont::font(12), details_);
    more->addWidget(message_);
    quitting_ = new WrappedText({}, &ThemeColors::ink, UiFont::font(12), details_);
    more->addWidget(quitting_);
    stack->addWidget(details_);

    connect(heading_, &QAbstractButton::clicked, this, [this] {
        // The callback gets expanded_, not open(): on a row that is always open a click changes
        // the stored choice, while the details stay visible.
        expanded_ = !expanded_;
        apply();
        if (toggled_) toggled_(expanded_);
    });
    connect(remove_, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
    look_.name = look.name;
    setLook(look, true);
}

// The name label and the button's accessible name are set once in the constructor, so a row must
// only be given looks of the same model. The rule is set before the early return because a row can
// become the first, or stop being it, with its look unchanged.
void ModelFitRow::setLook(const LocalAIText::FitRow& look, bool first) {
    rule_->setVisible(!first);
    if (look == look_ && !detail_->text().isEmpty()) return;
    look_ = look;
    // The member is a plain QWidget in the header because VerdictMark is local to this source; the
    // constructor creates nothing else for it, which makes the cast valid.
    static_cast<VerdictMark*>(verdict_)->setLook(look_.verdict);
    heading_->setAccessibleName(q(look_.name + ", " + look_.verdict.label + ", " + look_.needs));
    heading_->setAccessibleDescription(q(look_.detail));
    detail_->setText(q(look_.detail));
    needs_->setText(q(look_.needs));
    needs_->setToolTip(q(look_.needsHelp));
    remove_->setToolTip(q(look_.removeHelp));
    remove_->setEnabled(look_.canRemove);
    message_->setText(q(look_.message));
    // Without apps to quit the line is hidden and emptied, so no text from an earlier reading
    // stays behind.
    quitting_->setVisible(look_.quitting.has_value());
    quitting_->setText(q(look_.quitting.value_or("")));
    // Must follow the assignment to look_: open() reads alwaysOpen from it, and a new verdict may
    // force the row open or let it close again.
    apply();
}

void ModelFitRow::apply() {
    heading_->setExpanded(open());
    details_->setVisible(open());
}

} // namespace ostrilan::ui
