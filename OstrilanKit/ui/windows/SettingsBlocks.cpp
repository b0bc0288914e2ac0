#include "ui/windows/SettingsBlocks.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/components/ContentSwap.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/components/SwitchButton.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// A wrapping label that asks for one line at the least: its height comes from the width the row
// gives it (height for width), not from the narrow guess a wrapping label makes on its own.
class WrappingLabel : public ThemedLabel {
  public:
    using ThemedLabel::ThemedLabel;
    QSize minimumSizeHint() const override { return QSize(40, fontMetrics().height()); }
    // Whatever size policy it is given (a new one drops the label's height-for-width flag), the
    // row around it takes its height for its width: three lines where the caption needs three.
    bool hasHeightForWidth() const override { return wordWrap(); }
    QSize sizeHint() const override {
        const int w = std::min(fontMetrics().horizontalAdvance(text()) + 2, 480);
        return QSize(w, heightForWidth(w));
    }
};

// Not ScreenColumn::wrapping: a settings row's label expands and takes its height from its width.
ThemedLabel* wrapping(const std::string& text, Tint tint, const QFont& font) {
    auto* label = new WrappingLabel(q(text), tint, font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

} // namespace

SettingsLine::SettingsLine(QWidget* parent) : ThemedWidget(parent) {}

void SettingsLine::setFirst(bool first) {
    if (first_ == first) return;
    first_ = first;
    update();
}

void SettingsLine::paintEvent(QPaintEvent*) {
    if (first_) return;
    QPainter(this).fillRect(QRectF(0, 0, width(), 1), ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

SettingsRow::SettingsRow(const std::string& title, std::optional<std::string> caption, QWidget* control,
                         QWidget* parent)
    : SettingsLine(parent), row_(new QHBoxLayout(this)), control_(control) {
    row_->setContentsMargins(14, 11, 14, 11);
    row_->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = wrapping(title, &ThemeColors::ink, UiFont::font(12, QFont::Medium));
    // Centred against the control, whatever height the row is given.
    texts->addStretch(1);
    texts->addWidget(title_);
    if (caption) {
        caption_ = wrapping(*caption, &ThemeColors::inkFaint, UiFont::font(11));
        texts->addWidget(caption_);
    }
    texts->addStretch(1);
    row_->addLayout(texts, 1);
    row_->addSpacing(12);
    if (control_) row_->addWidget(control_, 0, Qt::AlignVCenter);
}

namespace {

// A row whose caption needs more (or fewer) lines than before: the page around it takes its new
// height. A scroll area sizes its page by the page's height for its width only when it lays out, and
// a change of height for the same width asks for no layout of its own.
void relayOutPage(QWidget* row) {
    row->updateGeometry();
    for (QWidget* up = row->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<QScrollArea*>(up)) {
            QCoreApplication::postEvent(up, new QEvent(QEvent::LayoutRequest));
            return;
        }
}

} // namespace

void SettingsRow::setCaption(const std::string& caption) {
    if (!caption_) return;
    caption_->setText(q(caption));
    relayOutPage(this);
}

void SettingsRow::setControl(QWidget* control) {
    QWidget* old = control_;
    control_ = control;
    ContentSwap::replace(row_, old, control);
    row_->setAlignment(control, Qt::AlignVCenter);
    relayOutPage(this);
}

SettingsNote::SettingsNote(const std::string& text, Tint tint, QWidget* parent) : SettingsLine(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    label_ = wrapping(text, tint, UiFont::font(11));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label_);
}

namespace {

// The card's border, drawn over its lines as an overlay.
class Border : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::strokeInside(p, rect(), SettingsGroup::radius(),
                               ThemeRuntime::resolve(ThemeRuntime::colors().line), 1);
    }
};

} // namespace

class SettingsGroup::Card : public ThemedWidget {
  public:
    Card() : border_(new Border(this)) { border_->setAttribute(Qt::WA_TransparentForMouseEvents); }
    void raiseBorder() { border_->raise(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Painting::roundedRect(rect(), radius()),
                   ThemeRuntime::resolve(ThemeRuntime::colors().card));
    }
    void resizeEvent(QResizeEvent* event) override {
        ThemedWidget::resizeEvent(event);
        border_->setGeometry(rect());
    }

  private:
    Border* border_;
};

SettingsGroup::SettingsGroup(const std::string& title, QWidget* parent) : ThemedWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new CapsLabel(q(title)), 0, Qt::AlignLeft);
    card_ = new Card;
    lines_layout_ = new QVBoxLayout(card_);
    lines_layout_->setContentsMargins(0, 0, 0, 0);
    lines_layout_->setSpacing(0);
    stack->addWidget(card_);
}

void SettingsGroup::add(SettingsLine* line) {
    line->setFirst(lines_.empty());
    lines_.push_back(line);
    lines_layout_->addWidget(line);
    ContentSwap::showNow(line);
    card_->raiseBorder();
}

void SettingsGroup::truncate(size_t from) {
    while (lines_.size() > from) {
        SettingsLine* last = lines_.back();
        lines_.pop_back();
        lines_layout_->removeWidget(last);
        last->hide();
        last->deleteLater();
    }
}

double SettingsGroup::radius() {
    return Painting::cornerRadius(12, 3);
}

QWidget* settingsStatus(const std::string& text, Tint tint, const std::vector<SettingsAction>& buttons) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* status = new ThemedLabel(QString::fromStdString(text), tint, UiFont::font(12));
    row->addWidget(status);
    for (const SettingsAction& action : buttons) {
        auto* button = new HButton(QString::fromStdString(action.title), action.kind, true);
        button->setEnabled(action.enabled);
        QObject::connect(button, &QAbstractButton::clicked, box, action.run);
        row->addWidget(button);
    }
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

SwitchButton* settingsSwitch(const std::string& name, bool on, std::function<void(bool)> changed) {
    auto* toggle = new SwitchButton(QString::fromStdString(name));
    toggle->setChecked(on);
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, std::move(changed));
    return toggle;
}

} // namespace ostrilan::ui
