/*
 * Shows one entry of the memory list: icon, name, detail line, CPU, a bar, memory and at most one
 * action button. The constructor builds the fixed columns, and setEntry fills them again for each
 * reading, replacing the button only when the offered action changes. Hover and keyboard focus
 * both lead to showButton, which decides whether the button can be seen. Clicks and the context
 * menu pass the stored entry_ and offer_ to the callbacks, so they act on the latest reading.
 */
#include "ui/screens/memory/AppMemoryRow.h"

#include <fmt/format.h>

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "memory/MemoryRelief.h"
#include "memory/ReliefPlanner.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/screens/memory/EntryIcon.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// Joins the parts with middle dots and leaves out absent ones. A job with summary S, launcher L
// and runner R gives "S · started by L · run by R" and then the process text; an entry without a
// job gives the process text alone.
std::string AppMemoryRow::detail(const AppMemoryUsage& entry) {
    const std::string processes = ReliefPlanner::processText(entry.processCount);
    if (!entry.job) return processes;
    std::string text = entry.job->summary();
    if (entry.job->launcher) text += " \u00b7 started by " + *entry.job->launcher;
    if (entry.job->runBy) text += " \u00b7 run by " + *entry.job->runBy;
    return text + " \u00b7 " + processes;
}

std::string AppMemoryRow::cpuText(double cpu) {
    // Rounded to a whole number: 12.6 becomes "13% CPU" and 0.4 becomes "0% CPU".
    return fmt::format("{:.0f}% CPU", cpu);
}

// CPU, bar, memory and button slot have fixed widths, so these columns line up from row to row
// while the texts take the rest. The slot stays empty until setEntry gets an offer with a button.
AppMemoryRow::AppMemoryRow(Act act, Menu menu, QWidget* parent)
    : ThemedWidget(parent), act_(std::move(act)), menu_(std::move(menu)) {
    setAttribute(Qt::WA_Hover);
    Accessibility::classRole<AppMemoryRow>(QAccessible::ListItem);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(11);
    icon_ = new EntryIcon({}, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = new ElidedLabel({}, &ThemeColors::ink, UiFont::font(12.5, QFont::Medium), Qt::ElideRight, this);
    texts->addWidget(name_);
    detail_ = new ElidedLabel({}, &ThemeColors::inkFaint, UiFont::font(10.5), Qt::ElideRight, this);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    cpu_ = new ThemedLabel({}, &ThemeColors::inkFaint, UiFont::font(11), this);
    cpu_->setFixedWidth(70);
    cpu_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(cpu_, 0, Qt::AlignVCenter);
    auto* barBox = new QWidget(this);
    barBox->setFixedWidth(120);
    auto* barSlot = new QHBoxLayout(barBox);
    barSlot->setContentsMargins(0, 0, 0, 0);
    bar_ = new SizeBar(0, &ThemeColors::accent, barBox);
    barSlot->addWidget(bar_);
    row->addWidget(barBox, 0, Qt::AlignVCenter);
    memory_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(12.5, QFont::Medium), this);
    memory_->setFixedWidth(70);
    memory_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(memory_, 0, Qt::AlignVCenter);
    buttonSlot_ = new QWidget(this);
    buttonSlot_->setFixedWidth(52);
    auto* slot = new QHBoxLayout(buttonSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->addStretch(1);
    row->addWidget(buttonSlot_, 0, Qt::AlignVCenter);
}

// `fraction` is the filled share of the bar; the caller works it out, since a row knows only its
// own entry.
void AppMemoryRow::setEntry(const AppMemoryUsage& entry, double fraction, const EntryActions::Offer& offer) {
    entry_ = entry;
    icon_->setLook(EntryIcon::forEntry(entry, 24));
    name_->setText(QString::fromStdString(entry.name));
    detail_->setText(QString::fromStdString(detail(entry)));
    cpu_->setText(QString::fromStdString(cpuText(entry.cpu)));
    const bool warns = cpuWarns(entry.cpu);
    if (warns != warns_) {
        // A new tint sets the label's palette: only when it changes.
        cpu_->setTint(warns ? Tint(&ThemeColors::warning) : Tint(&ThemeColors::inkFaint));
        warns_ = warns;
    }
    bar_->setFraction(fraction);
    memory_->setText(QString::fromStdString(MemoryRelief::memoryText(entry.memory)));
    setAccessibleName(name_->text() + ", " + memory_->text());

    const bool wantsButton = offer.button.has_value();
    // An unchanged action keeps its button, so a new reading doesn't take away the keyboard focus
    // or interrupt a click. The second test catches a button that is missing or left over compared
    // with the offer.
    if (offer.button != offer_.button || wantsButton != (button_ != nullptr)) {
        delete button_;
        button_ = nullptr;
        if (offer.button) {
            button_ = new HButton(QString::fromStdString(EntryActions::buttonLabel(*offer.button)),
                                  HButton::Kind::secondary, true, buttonSlot_);
            // Focus changes arrive at the button, not at the row; the filter lets the row react to
            // them.
            button_->installEventFilter(this);
            connect(button_, &QAbstractButton::clicked, this, [this] {
                // Reads the members at the moment of the click: a button kept over several
                // readings then acts on the current entry, not on the one it was made for.
                if (act_ && offer_.button) act_(*offer_.button, entry_);
            });
            buttonSlot_->layout()->addWidget(button_);
        }
    }
    // Stored only after the comparison above, which needs the previous offer. From here on button_
    // exists exactly when offer_.button has a value, which the dereference below relies on.
    offer_ = offer;
    if (button_) {
        // Read out with what it acts on: "Stop vite", "Quit Firefox".
        button_->setAccessibleName(button_->text() + " " + QString::fromStdString(entry.name));
        button_->setToolTip(QString::fromStdString(EntryActions::label(*offer_.button, entry.name)));
    }
    // A newly made button has no effect on it and would be visible without a hover.
    showButton();
}

void AppMemoryRow::setRuleAbove(bool rule) {
    if (rule == ruleAbove_) return;
    ruleAbove_ = rule;
    update();
}

void AppMemoryRow::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    showButton();
    update();
}

void AppMemoryRow::showButton() {
    if (!button_) return;
    // Hidden but in place while the row is not hovered, so the columns stay aligned; the keyboard
    // focus shows it as a hover does.
    const bool shown = hovering_ || button_->hasFocus();
    if (shown) {
        // Qt deletes the effect when it is taken off, so the next hiding creates a new one.
        button_->setGraphicsEffect(nullptr);
    } else if (!button_->graphicsEffect()) {
        // Zero opacity instead of hide(): a hidden widget can't take the focus, and tabbing to the
        // button is what reveals it without a mouse.
        auto* effect = new QGraphicsOpacityEffect(button_);
        effect->setOpacity(0);
        button_->setGraphicsEffect(effect);
    }
}

bool AppMemoryRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        showButton();
    // The event is only observed; passing it on lets the button handle its focus as usual.
    return ThemedWidget::eventFilter(watched, event);
}

void AppMemoryRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& c = ThemeRuntime::colors();
    if (hovering_) p.fillRect(rect(), ThemeRuntime::resolve(c.hover.opacity(0.5)));
    // Drawn after the hover fill, so the rule stays visible on a hovered row.
    if (ruleAbove_) p.fillRect(QRectF(0, 0, width(), 1), ThemeRuntime::resolve(c.line));
}

void AppMemoryRow::enterEvent(QEnterEvent*) {
    setHovering(true);
}

void AppMemoryRow::leaveEvent(QEvent*) {
    setHovering(false);
}

void AppMemoryRow::contextMenuEvent(QContextMenuEvent* event) {
    // Gives the screen position, as a popup menu needs it. With no menu entries on offer nothing
    // opens.
    if (!offer_.menu.empty() && menu_) menu_(entry_, offer_, event->globalPos());
}

} // namespace ostrilan::ui
