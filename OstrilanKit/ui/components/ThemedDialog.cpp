/*
 * Turns the description of a question into a modal dialog and records which button was clicked.
 * `dialogLook` first settles, without touching a widget, the rows, the order and kinds of the
 * buttons, the default and the first focus; the constructor then builds the widgets from that.
 * Button indexes refer to places in `content.buttons`, not to the order on screen. A plain Return
 * goes through `pressDefault`, whether it reaches the dialog or one of its buttons.
 */
#include "ui/components/ThemedDialog.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/StdText.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

ThemedLabel* text(const std::string& content, Tint tint, const QFont& font, bool wraps = true) {
    auto* label = new ThemedLabel(q(content), tint, font);
    // Names and paths may hold characters that look like markup; they are shown as they stand.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

QWidget* itemRow(const DialogItem& item) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = text(item.title, &ThemeColors::ink, UiFont::font(12.5, QFont::Medium), false);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long names are cut, not widened
    title->setObjectName("itemTitle");
    texts->addWidget(title);
    if (!item.destination.empty())
        texts->addWidget(text(item.destination, &ThemeColors::inkFaint, UiFont::font(11), false));
    // The texts take the spare width, leaving the size column no wider than it needs.
    line->addLayout(texts, 1);
    if (!item.size.empty()) {
        auto* size = text(item.size, &ThemeColors::ink, UiFont::font(12.5), false);
        size->setObjectName("itemSize");
        line->addWidget(size, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace

DialogLook dialogLook(const DialogContent& content, size_t shown) {
    DialogLook look;
    const size_t n = std::min(shown, content.items.size());
    look.rows.assign(content.items.begin(), content.items.begin() + std::ptrdiff_t(n));
    // With 8 items and `shown` at 5, five rows are kept and this reads "and 3 more"; when the
    // items fit, it stays unset.
    if (content.items.size() > n) look.more = "and " + std::to_string(content.items.size() - n) + " more";
    // One destructive button changes the rule for the default: it becomes the first declining
    // button and `primary` marks are not consulted, so that Return declines.
    const bool destructive = std::ranges::any_of(content.buttons, &DialogButton::destructive);
    for (size_t i = 0; i < content.buttons.size() && !look.defaultButton; ++i) {
        const DialogButton& b = content.buttons[i];
        if (destructive ? b.role == DialogButton::Role::decline : b.primary) look.defaultButton = i;
    }
    // With nothing destructive and no primary mark, the first button is the default. A destructive
    // question without a declining button gets none, and Return then presses nothing.
    if (!look.defaultButton && !destructive && !content.buttons.empty()) look.defaultButton = 0;
    // Two passes put the declining buttons before the others, each group in its given order:
    // Delete, Cancel is shown as Cancel, Delete, with the indexes 1 and 0.
    for (const bool declining : {true, false})
        for (size_t i = 0; i < content.buttons.size(); ++i) {
            const DialogButton& b = content.buttons[i];
            if ((b.role == DialogButton::Role::decline) != declining) continue;
            // Danger is tested first, so a destructive button keeps that look even as the default.
            const HButton::Kind kind = b.destructive             ? HButton::Kind::danger
                                       : look.defaultButton == i ? HButton::Kind::primary
                                                                 : HButton::Kind::secondary;
            look.buttons.push_back({i, b.title, kind});
        }
    look.focus = look.defaultButton;
    // Reached only by a destructive question without a declining button: the first button shown
    // takes the focus, though Return still won't press it.
    if (!look.focus && !look.buttons.empty()) look.focus = look.buttons.front().index;
    return look;
}

// `look_` and `buttons_` are built from `content_`, since the parameter has been moved from;
// `content_` must therefore be declared before both.
ThemedDialog::ThemedDialog(DialogContent content, QWidget* parent)
    : QDialog(parent), content_(std::move(content)), look_(dialogLook(content_)),
      buttons_(content_.buttons.size(), nullptr) {
    setWindowTitle(q(content_.title));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    auto* title = text(content_.title, &ThemeColors::ink, UiFont::font(15, QFont::DemiBold));
    title->setObjectName("title");
    column->addWidget(title);
    if (!content_.message.empty()) {
        auto* message = text(content_.message, &ThemeColors::inkDull, UiFont::font(12.5));
        message->setObjectName("message");
        column->addWidget(message);
    }
    if (!look_.rows.empty()) {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (size_t i = 0; i < look_.rows.size(); ++i) {
            if (i > 0) rows->addWidget(new Hairline);
            rows->addWidget(itemRow(look_.rows[i]));
        }
        if (look_.more) {
            rows->addWidget(new Hairline);
            auto* more = text(*look_.more, &ThemeColors::inkFaint, UiFont::font(11.5), false);
            more->setObjectName("more");
            more->setContentsMargins(12, 7, 12, 7);
            rows->addWidget(more);
        }
        column->addSpacing(4);
        column->addWidget(new Card(list, 0));
    }
    column->addSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    for (const auto& shown : look_.buttons) {
        auto* button = new HButton(q(shown.title), shown.kind, false);
        const size_t index = shown.index;
        const bool declines = content_.buttons[index].role == DialogButton::Role::decline;
        connect(button, &QAbstractButton::clicked, this, [this, index, declines] {
            // Stored before the dialog finishes, so that code run by `accept` or `reject` already
            // sees it. Declining by button counts as a choice too.
            choice_ = index;
            if (declines)
                reject();
            else
                accept();
        });
        // A key press goes to the focused button before the dialog, so the filter is needed to see
        // Return first.
        button->installEventFilter(this);
        actions->addWidget(button);
        // Stored by content index, not by place on screen, which is what lets `button` find the
        // default and the focus.
        buttons_[index] = button;
    }
    column->addLayout(actions);
    PointerDefaultButtonStyle::apply(this);
    // The width is fixed first because wrapped text has a height only for a given width; the
    // layout then gives the height that fits, and the dialog can't be resized.
    setFixedWidth(width);
    column->activate();
    setFixedHeight(column->totalHeightForWidth(width));
}

// An index past the end gives null, which the callers in this dialog check for.
HButton* ThemedDialog::button(size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

// Blocks in a nested event loop until the dialog closes, and reads the choice before the dialog is
// destroyed.
std::optional<size_t> ThemedDialog::ask(const DialogContent& content, QWidget* parent) {
    ThemedDialog dialog(content, parent);
    dialog.exec();
    return dialog.choice();
}

void ThemedDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first focus is drawn however the dialog was opened: it tells which button Space presses.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (look_.focus)
        if (HButton* first = button(*look_.focus)) first->setFocus(Qt::OtherFocusReason);
}

// True means the key was a plain Return or Enter and is used up, even when nothing gets pressed.
// The keypad flag is masked out because the keypad's Enter carries it; with Ctrl or Shift held,
// the key goes on to the usual handling.
bool ThemedDialog::pressDefault(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier)
        return false;
    event->accept();
    // Repeats are swallowed without a click, so a Return still held from opening the dialog
    // doesn't answer it.
    if (look_.defaultButton && !event->isAutoRepeat())
        if (HButton* target = button(*look_.defaultButton); target && target->isEnabled()) target->click();
    return true;
}

void ThemedDialog::keyPressEvent(QKeyEvent* event) {
    // Keeps a plain Return from QDialog, which would look for a default button of its own; Escape
    // and other keys still reach it.
    if (!pressDefault(event)) QDialog::keyPressEvent(event);
}

bool ThemedDialog::eventFilter(QObject* watched, QEvent* event) {
    // A focused button would take Return for itself; in the dialog Return belongs to the default.
    if (event->type() == QEvent::KeyPress && pressDefault(static_cast<QKeyEvent*>(event))) return true;
    // Space passes through to the focused button, so it can press one button while Return presses
    // another.
    return QDialog::eventFilter(watched, event);
}

void ThemedDialog::paintEvent(QPaintEvent*) {
    // The colour is looked up at each paint, so a changed theme shows at the next repaint.
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().panel));
}

} // namespace ostrilan::ui
