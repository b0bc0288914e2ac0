/*
 * Shows the server's settings as a heading over a card and rebuilds the card's whole content
 * whenever the look changes. setLook stacks an action row, an optional administrator note, one row
 * per setting and an optional message, then hands the finished widget to the card. Clicks call the
 * functions in actions_, and the panel changes nothing in its own display by itself: a result
 * appears when the next look arrives.
 */
#include "ui/screens/localai/SettingsPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/StdText.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The arrow between the value in effect and the recommended one.
class Arrow : public ThemedWidget {
  public:
    // The fixed 10 by 10 box leaves a small margin around the symbol, which is painted at size 8.
    explicit Arrow(QWidget* parent) : ThemedWidget(parent) { setFixedSize(10, 10); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, QRectF(rect()), "arrow.right",
                       ThemeRuntime::resolve(ThemeRuntime::colors().inkFaint), 8);
    }
};

} // namespace

// The card starts with an empty widget as content; the first setLook replaces it.
SettingsPanel::SettingsPanel(LocalAIActions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    heading_ = new CapsSlot({}, this);
    column->addWidget(heading_, 0, Qt::AlignLeft);
    card_ = new Card(new QWidget, 0, false, this);
    column->addWidget(card_);
}

// Searches the card's present content for an exact label match. Each changed look builds new
// buttons, so ask again after setLook and don't keep the pointer.
HButton* SettingsPanel::button(const QString& label) const {
    if (!card_->content()) return nullptr;
    for (auto* b : card_->content()->findChildren<HButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

void SettingsPanel::setLook(const LocalAIText::SettingsLook& look) {
    // drawn_ makes the first call build the content even if the look equals a default one. After
    // that an equal look leaves the widgets alone, which keeps focus and any text selection.
    if (drawn_ && look == look_) return;
    drawn_ = true;
    look_ = look;
    heading_->setText(q(look_.heading));

    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    auto* actionRow = new QWidget(inner);
    auto* actions = new QHBoxLayout(actionRow);
    actions->setContentsMargins(16, 12, 16, 12);
    actions->setSpacing(8);
    // The status takes all the spare width, which pushes the buttons to the right edge.
    actions->addWidget(new WrappedText(q(look_.status), &ThemeColors::inkDull, UiFont::font(12), actionRow),
                       1);
    // Captures locals by reference, so it may only be called within setLook. The click handler
    // outlives that call and therefore owns its copy of the action; an empty action makes the
    // click do nothing.
    auto add = [&](const char* label, HButton::Kind kind, const char* help, std::function<void()> action) {
        auto* b = new HButton(label, kind, true, actionRow);
        b->setToolTip(help);
        connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        actions->addWidget(b, 0, Qt::AlignVCenter);
    };
    if (look_.undo)
        add("Undo", HButton::Kind::ghost, "Removes the settings and their file in ~/.config/environment.d.",
            actions_.undo);
    if (look_.restart)
        add("Restart Ollama", HButton::Kind::ghost, "Ollama reads its settings when it starts.",
            actions_.restart);
    // Both buttons run the same action and differ only in its `persist` argument: false for once,
    // true to keep the settings.
    if (look_.apply) {
        add("Apply once", HButton::Kind::secondary, "Until the computer restarts.", [this] {
            if (actions_.apply) actions_.apply(false);
        });
        add("Apply and keep", HButton::Kind::secondary,
            "Also writes them to a small file in ~/.config/environment.d, so they survive a restart.",
            [this] {
                if (actions_.apply) actions_.apply(true);
            });
    }
    list->addWidget(actionRow);
    // The note can be selected with the mouse, so that its text can be copied.
    if (look_.administrator) {
        auto* box = new QWidget(inner);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(16, 0, 16, 12);
        auto* note = new ThemedLabel(q(*look_.administrator), &ThemeColors::warning, UiFont::font(12), box);
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(note, 1);
        list->addWidget(box);
    }

    // A hairline comes before each setting, so the first one also separates the list from the
    // action row.
    for (const auto& setting : look_.rows) {
        list->addWidget(new Hairline(inner));
        auto* row = new QWidget(inner);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 9, 16, 9);
        h->setSpacing(8);
        h->addWidget(
            new ThemedLabel(q(setting.key), &ThemeColors::ink, UiFont::monospaced(11.5, QFont::Medium), row),
            0, Qt::AlignVCenter);
        h->addStretch(1);
        h->addWidget(
            new ThemedLabel(q(setting.current), &ThemeColors::inkFaint, UiFont::monospaced(11.5), row), 0,
            Qt::AlignVCenter);
        h->addWidget(new Arrow(row), 0, Qt::AlignVCenter);
        h->addWidget(new ThemedLabel(q(setting.recommended), setting.recommendedColour,
                                     UiFont::monospaced(11.5, QFont::DemiBold), row),
                     0, Qt::AlignVCenter);
        row->setToolTip(q(setting.why));
        // Reads the row out as one phrase in place of the arrow: key K with current 1 and
        // recommended 2 gives "K, 1 to 2".
        row->setAccessibleName(q(setting.key + ", " + setting.current + " to " + setting.recommended));
        list->addWidget(row);
    }
    if (look_.message) {
        list->addWidget(new Hairline(inner));
        auto* box = new QWidget(inner);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(16, 10, 16, 10);
        line->addWidget(new WrappedText(q(*look_.message), &ThemeColors::inkDull, UiFont::font(11), box), 1);
        list->addWidget(box);
    }
    // Handed over last, when complete, so the card never shows a half-built list.
    card_->setContent(inner);
}

} // namespace ostrilan::ui
