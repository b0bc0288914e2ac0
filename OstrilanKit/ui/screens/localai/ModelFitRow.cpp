#include "ui/screens/localai/ModelFitRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/Labels.h"
#include "ui/components/Pill.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The verdict: a 6-point dot and the label in capitals, both in the verdict's colour.
class VerdictMark : public ThemedWidget {
  public:
    VerdictMark(const LocalAIText::VerdictLook& look, QWidget* parent) : ThemedWidget(parent), look_(look) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        dot_ = new QWidget(this);
        dot_->setFixedSize(6, 6);
        line->addWidget(dot_, 0, Qt::AlignVCenter);
        QFont font = UiFont::font(9.5, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        line->addWidget(new ThemedLabel(capitals(q(look_.label)), look_.colour, font, this), 0,
                        Qt::AlignVCenter);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeRuntime::resolve(ThemeRuntime::colors().*look_.colour));
        p.drawEllipse(QRectF(dot_->geometry()));
    }

  private:
    LocalAIText::VerdictLook look_;
    QWidget* dot_;
};

} // namespace

ModelFitRow::ModelFitRow(LocalAIText::FitRow look, bool expanded, std::function<void(bool)> toggled,
                         std::function<void()> remove, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), expanded_(expanded), toggled_(std::move(toggled)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    heading_ = new FindingRowHeader(this);
    heading_->setAccessibleName(q(look_.name + ", " + look_.verdict.label + ", " + look_.needs));
    heading_->setAccessibleDescription(q(look_.detail));
    auto* h = new QHBoxLayout(heading_);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    h->addSpacing(12); // the header draws the chevron here
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new ThemedLabel(q(look_.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)),
                     0, Qt::AlignVCenter);
    title->addWidget(new VerdictMark(look_.verdict, heading_), 0, Qt::AlignVCenter);
    title->addStretch(1);
    texts->addLayout(title);
    auto* detail = new ThemedLabel(q(look_.detail), &ThemeColors::inkDull, UiFont::font(12));
    texts->addWidget(detail);
    h->addLayout(texts, 1);
    h->addSpacing(12);
    auto* needs = new ThemedLabel(q(look_.needs), &ThemeColors::ink, UiFont::font(17, QFont::Light));
    needs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    needs->setToolTip(q(look_.needsHelp));
    h->addWidget(needs, 0, Qt::AlignVCenter);
    h->addWidget(new SafetyBadge(SafetyLevel::review), 0, Qt::AlignVCenter);
    auto* box = new QWidget;
    box->setMinimumWidth(96);
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(0, 0, 0, 0);
    boxLine->addStretch(1);
    remove_ = new HButton("Remove\u2026", HButton::Kind::secondary, true, box);
    remove_->setAccessibleName(q("Remove " + look_.name));
    remove_->setToolTip(q(look_.removeHelp));
    remove_->setEnabled(look_.canRemove);
    boxLine->addWidget(remove_);
    h->addWidget(box, 0, Qt::AlignVCenter);
    stack->addWidget(heading_);

    details_ = new QWidget(this);
    auto* more = new QVBoxLayout(details_);
    more->setContentsMargins(16 + 24, 0, 16, 12);
    more->setSpacing(6);
    auto* message = new ThemedLabel(q(look_.message), &ThemeColors::inkDull, UiFont::font(12), details_);
    message->setWordWrap(true);
    more->addWidget(message);
    if (look_.quitting) {
        auto* quitting = new ThemedLabel(q(*look_.quitting), &ThemeColors::ink, UiFont::font(12), details_);
        quitting->setWordWrap(true);
        more->addWidget(quitting);
    }
    stack->addWidget(details_);

    connect(heading_, &QAbstractButton::clicked, this, [this] {
        expanded_ = !expanded_;
        apply();
        if (toggled_) toggled_(expanded_);
    });
    connect(remove_, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
    apply();
}

void ModelFitRow::apply() {
    heading_->setExpanded(open());
    details_->setVisible(open());
}

} // namespace ostrilan::ui
