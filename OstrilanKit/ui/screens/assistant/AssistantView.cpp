/*
 * Shows the assistant's conversation, with a header for the provider, a scrolling column of turns
 * and an ask bar floating over its end. Data flows one way: clicks and keys call AssistantModel or
 * AppModel, their change signals request a rebuild, and the widgets are made again from the
 * model's state, with the wording taken from AssistantText. Finished turns are reused between
 * rebuilds, while the answer being written is swapped by itself as its text grows. Actions that
 * quit, stop or free something are first stored and then confirmed in askPending, after the click
 * that asked for them has returned.
 */
#include "ui/screens/assistant/AssistantView.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "concurrency/MainThread.h"
#include "conversation/AssistantModel.h"
#include "memory/MemoryMonitor.h"
#include "memory/MemoryRelief.h"
#include "memory/OllamaMonitor.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownText.h"
#include "ui/components/Pill.h"
#include "ui/components/Spinner.h"
#include "ui/components/StdText.h"
#include "ui/components/ThemedDialog.h"
#include "ui/screens/assistant/AssistantText.h"
#include "ui/screens/memory/EntryActions.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/SettingsLink.h"

namespace ostrilan::ui {

namespace T = AssistantText;

namespace {

// The square theme overrides whatever radius the caller wants: a bubble's 12 becomes 3 there and
// stays 12 in the other themes.
double cornerRadius(double normal) {
    return ThemeRuntime::theme().corners == CornerStyle::square ? 3 : normal;
}

ThemedLabel* label(const std::string& text, Tint tint, const QFont& font, bool wraps = true) {
    auto* l = new ThemedLabel(q(text), tint, font);
    // Plain text keeps Qt from reading markup in a question, a model's name or an error text, so
    // "<b>" shows as typed. The label has no parent yet; the layout it is added to gives it one.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wraps);
    return l;
}

HButton* button(const std::string& title, const std::string& symbol, HButton::Kind kind) {
    auto* b = new HButton(q(title), kind, true);
    b->setSymbol(symbol);
    return b;
}

// The user's question: plain text on the accent, at the right.
class Bubble : public ThemedWidget {
  public:
    explicit Bubble(const std::string& text) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(13, 9, 13, 9);
        auto* l = label(text, &ThemeColors::onAccent, UiFont::font(13));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
        // Maximum lets the bubble shrink below its size hint but not grow past it, so a short
        // question gets a narrow bubble while a long one wraps.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = cornerRadius(12);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(path, Tint(&ThemeColors::accentFill).resolve());
    }
};

// The symbol at the start of an answer.
class Mark : public ThemedWidget {
  public:
    Mark(std::string symbol, Tint tint) : symbol_(std::move(symbol)), tint_(tint) { setFixedSize(22, 22); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 14 pixel symbol sits in the middle of the fixed 22 pixel box: (22 - 14) / 2 gives
        // the inset of 4 on each side.
        Symbols::paint(p, QRectF(4, 4, 14, 14), symbol_, tint_.resolve(), 14);
    }

  private:
    std::string symbol_;
    Tint tint_;
};

// The warning dot before a failed answer's headline.
class Dot : public ThemedWidget {
  public:
    Dot() { setFixedSize(7, 7); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Tint(&ThemeColors::warning).resolve());
        p.drawEllipse(QRectF(rect()));
    }
};

// Puts a caps line above a row of buttons that wraps to the width. The buttons come in without a
// parent and belong to the returned box once they are added; the box itself still has to be placed
// in a layout by the caller.
QWidget* flowOf(const std::vector<QWidget*>& buttons, const char* caps) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 2, 0, 0);
    v->setSpacing(8);
    v->addWidget(new CapsLabel(caps));
    auto* flowBox = new QWidget;
    auto* flow = new FlowLayout(8, std::nullopt, flowBox);
    for (QWidget* b : buttons)
        flow->addWidget(b);
    v->addWidget(flowBox);
    return box;
}

} // namespace

// The composer: suggestions button, growing text field, send/stop button, on a rounded bar.
class AskBar : public ThemedWidget {
  public:
    // The view and the assistant are held by reference and must outlive the bar. The two functions
    // are called when the list of suggestions opens, so they answer for that moment and not for
    // the time the bar was made. The owner must set ask_ before the user can send anything.
    AskBar(AssistantView& view, AssistantModel& assistant,
           std::function<std::vector<std::string>()> suggestions, std::function<bool()> suggestionsEnabled)
        : view_(view), assistant_(assistant), suggestions_(std::move(suggestions)),
          suggestionsEnabled_(std::move(suggestionsEnabled)) {
        setObjectName("askBar");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 7, 7, 7);
        row->setSpacing(6);
        ideas_ = new IconButton("sparkles", "Suggested questions", false, [this] { showSuggestions(); });
        ideas_->setObjectName("suggestionsButton");
        field_ = new QPlainTextEdit;
        field_->setObjectName("askField");
        field_->setPlaceholderText(T::askPlaceholder);
        field_->setAccessibleName(T::askPlaceholder); // read as the field's name, as its placeholder shows
        field_->setFont(UiFont::font(14));
        field_->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next control instead of typing a tab character, so the keyboard can
        // leave the field.
        field_->setTabChangesFocus(true);
        field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The viewport and the style sheet are both transparent so that the rounded bar painted by
        // paintEvent shows through behind the text.
        field_->viewport()->setAutoFillBackground(false);
        field_->setStyleSheet("QPlainTextEdit { background: transparent; }");
        // The filter sees the field's keys before the field does; without it Return would add a
        // line instead of sending.
        field_->installEventFilter(this);
        // Filled before textChanged is connected, so restoring a kept draft neither writes it back
        // to the model nor places a bar that the view doesn't hold yet.
        field_->setPlainText(q(assistant.draft()));
        connect(field_, &QPlainTextEdit::textChanged, this, [this] {
            const std::string text = field_->toPlainText().toStdString();
            // The comparison here and the one in the draftChanged handler end the loop between
            // field and model. They also spare the text being typed from setPlainText, which would
            // put the cursor back at the start and drop the undo history.
            if (text != assistant_.draft()) assistant_.setDraft(text);
            fit();
            view_.placeBar();
        });
        send_ = new HButton({}, HButton::Kind::primary, false);
        send_->setObjectName("sendButton");
        send_->setFixedSize(34, 34);
        connect(send_, &QAbstractButton::clicked, this, [this] { press(); });
        // Both buttons stick to the bottom edge, so they stay beside the last line when the field
        // grows upwards.
        row->addWidget(ideas_, 0, Qt::AlignBottom);
        row->addWidget(field_, 1);
        row->addWidget(send_, 0, Qt::AlignBottom);
        // Brings in changes that didn't come from typing, such as Escape emptying the draft. The
        // look is refreshed even when the text already matches, because the send button depends on
        // the draft.
        connect(&assistant_, &AssistantModel::draftChanged, this, [this] {
            if (field_->toPlainText().toStdString() != assistant_.draft())
                field_->setPlainText(q(assistant_.draft()));
            refresh();
        });
        connect(&assistant_, &AssistantModel::isRespondingChanged, this, [this] { refresh(); });
        refresh();
        fit();
        // Called by hand once so that the field has the theme's colours from the start.
        themeChanged();
    }

    QPlainTextEdit* field() const { return field_; }

    // The field is a plain Qt widget that knows nothing of the theme, so its text and placeholder
    // colours are copied into its palette here; the bar's own colours are looked up at each paint.
    void themeChanged() override {
        QPalette palette = field_->palette();
        palette.setColor(QPalette::Text, Tint(&ThemeColors::ink).resolve());
        palette.setColor(QPalette::PlaceholderText, Tint(&ThemeColors::inkFaint).resolve());
        field_->setPalette(palette);
        update();
    }
    HButton* sendButton() const { return send_; }

    // The send button: stop while answering, else ask with the whole draft.
    void press() {
        if (assistant_.isResponding())
            assistant_.cancel();
        else
            askDraft();
    }
    // Sends the draft as it stands and leaves it to the assistant to clear it; Return comes here
    // directly, without the stop branch of press().
    void askDraft() { ask_(assistant_.draft()); }
    // Set by the view after construction. The send button, Return and the rows of the suggestion
    // list all go through it.
    std::function<void(const std::string&)> ask_;

    // Must run after a change of the draft or of the responding state, as the symbol, the enabled
    // state and the help text depend on both. AssistantText::send decides the look; this only
    // copies it to the button.
    void refresh() {
        const T::SendLook look = T::send(assistant_.draft(), assistant_.isResponding());
        send_->setSymbol(look.symbol);
        send_->setKind(look.active ? HButton::Kind::primary : HButton::Kind::ghost);
        send_->setEnabled(look.enabled);
        send_->setToolTip(q(look.help));
        send_->setAccessibleName(q(look.accessible));
        update();
    }

  protected:
    // Focus events merely repaint the rim and then go on to the field. Returning true for a key
    // means that the field doesn't see it at all.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Accepting the override makes Qt deliver Escape as a plain key press to the field
            // instead of running a shortcut. With an empty draft it isn't accepted, so Escape is
            // left to the window's shortcut.
            if (key->key() == Qt::Key_Escape && !assistant_.draft().empty()) event->accept();
        }
        if (watched == field_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !assistant_.draft().empty()) {
                // Only the model is changed; its draftChanged signal then empties the field. A
                // draft of nothing but spaces counts as a draft here and is cleared as well.
                assistant_.setDraft({}); // nothing trimmed for this test
                return true;
            }
            // Return and the keypad's Enter are separate keys in Qt, so both are tested. With
            // Shift the key goes on to the field and breaks the line; with Control it is left to
            // the view's shortcuts, which can also stop an answer.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
                askDraft(); // `ask` ignores a blank draft and a question while answering
                return true;
            }
        }
        return ThemedWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = ThemeRuntime::appearance() == Appearance::dark;
        const double r = ThemeRuntime::theme().corners == CornerStyle::square ? 3 : 24;
        // Moved in by half a pixel so that the one pixel pen lies on whole pixels; on the widget's
        // edge half of the line would be cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, r, r);
        p.fillPath(path, Tint(&ThemeColors::card).resolve(dark ? 0.95 : 0.97));
        // The accent rim marks the keyboard focus. The field holds the focus, not the bar, so the
        // repaint comes from the focus events in eventFilter.
        const QColor rim = field_->hasFocus() ? Tint(&ThemeColors::accent).resolve(0.55)
                                              : (dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 20));
        p.setPen(QPen(rim, 1));
        p.drawPath(path);
    }

  private:
    void fit() {
        // One to six lines, then the field scrolls.
        const QFontMetricsF metrics(field_->font());
        // A plain text edit's document layout gives its height in lines, not pixels, so the number
        // can be clamped directly. An empty field still counts as one line, and ten lines give 6.
        const int lines =
            std::clamp(int(field_->document()->documentLayout()->documentSize().height()), 1, 6);
        // With a line spacing of 17 pixels, three lines make 3 * 17 + 16 = 67. The height is
        // fixed, so the bar's size hint follows it and placeBar must run afterwards to use the new
        // height.
        field_->setFixedHeight(int(lines * metrics.lineSpacing() + 16));
    }

    void showSuggestions() {
        auto* menu = new QWidget(this, Qt::Popup);
        // A popup closes on a click outside it, and this attribute then deletes it with its rows.
        // A new list is built each time, so nothing has to be kept up to date while it is closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName("suggestionList");
        auto* v = new QVBoxLayout(menu);
        v->setContentsMargins(8, 8, 8, 8);
        v->setSpacing(2);
        v->addWidget(new CapsLabel("Try asking"));
        // Read once for the whole list: the questions can still be read while the assistant needs
        // setting up or is answering, but they can't be clicked.
        const bool enabled = suggestionsEnabled_();
        for (const std::string& question : suggestions_()) {
            auto* row = new HButton(q(question), HButton::Kind::ghost, true);
            row->setEnabled(enabled);
            // The question is copied because the loop's variable is gone by the time of the click.
            // Closing the menu deletes it only later, from the event loop, so the handler may go
            // on to use its copy.
            connect(row, &QAbstractButton::clicked, menu, [this, menu, question] {
                menu->close();
                ask_(question);
            });
            v->addWidget(row);
        }
        menu->setFixedWidth(320);
        menu->adjustSize();
        // Opens upwards, since the bar sits at the window's bottom. A menu 200 pixels high starts
        // 206 above the button's top and so ends 6 above it.
        menu->move(ideas_->mapToGlobal(QPoint(0, -menu->sizeHint().height() - 6)));
        menu->show();
    }

    AssistantView& view_;
    AssistantModel& assistant_;
    std::function<std::vector<std::string>()> suggestions_;
    std::function<bool()> suggestionsEnabled_;
    IconButton* ideas_;
    QPlainTextEdit* field_;
    HButton* send_;
};

namespace {

// A failed answer's card: headline, explanation, figures and meter, and the offers.
QWidget* failureCard(AppModel& model, AssistantModel& assistant, const AssistantTurn& turn, bool isLatest,
                     AssistantView& view) {
    // Gathers the live state that the offers depend on beside the failure itself. It is a
    // snapshot, which is why the view doesn't keep a failed turn's widget but makes the card again
    // on each rebuild.
    T::Situation situation;
    situation.plan = model.relief().plan().steps;
    situation.choices = model.relief().choices();
    // A smaller model helps only when the chosen one didn't fit, so the installed models are
    // measured for this kind of failure alone. Each gets its verdict from the same memory
    // snapshot, which keeps the comparison even.
    if (turn.failure && turn.failure->kind == AssistantFailure::Kind::notEnoughMemory) {
        const auto& memory = model.memory().snapshot();
        situation.smallerModel = AssistantRecovery::smallerModel(
            turn.failure->model, model.ollama().installed(), [&](const OllamaModel& m) {
                return model.ollama().fit(m, memory, model.machine().gpuWorkingSet).verdict;
            });
    }
    // There may be no relief run at all, so the pointer is tested before it is asked for its
    // state.
    const bool running = model.relief().run() && model.relief().run()->isRunning();
    const T::FailureLook look =
        T::failure(turn, isLatest, assistant.provider(), assistant.isResponding(), running, situation);

    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    head->addWidget(new Dot);
    auto* headline = label(look.title, &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold));
    headline->setObjectName("failureTitle");
    head->addWidget(headline, 1);
    v->addLayout(head);
    v->addWidget(label(look.explanation, &ThemeColors::inkDull, UiFont::font(13)));
    // The meter belongs to the figures and is left out with them; for other failures its share
    // would be an unset 0.
    if (!look.figures.empty()) {
        auto* figures = new QHBoxLayout;
        figures->setSpacing(24);
        for (const auto& figure : look.figures) {
            auto* f = new QVBoxLayout;
            f->setSpacing(2);
            f->addWidget(new CapsLabel(q(figure.label)));
            f->addWidget(label(figure.value, &ThemeColors::ink, UiFont::font(17, QFont::Light), false));
            if (figure.caption)
                f->addWidget(label(*figure.caption, &ThemeColors::inkFaint, UiFont::font(10.5)));
            figures->addLayout(f);
        }
        figures->addStretch(1);
        v->addLayout(figures);
        auto* meter = new MeterBar(look.meter, &ThemeColors::warning, 6);
        meter->setMaximumWidth(360);
        v->addWidget(meter);
    }
    // While memory is being freed for this answer the spinner stands in for the buttons, so a
    // second offer can't be started from this card.
    if (look.freeing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new Spinner(12));
        row->addWidget(label(T::freeingText, &ThemeColors::inkDull, UiFont::font(12), false));
        row->addStretch(1);
        v->addLayout(row);
    } else if (!look.offers.empty()) {
        std::vector<QWidget*> buttons;
        // The click handlers hold a guarded pointer, so a click does nothing once the view is
        // gone.
        QPointer<AssistantView> self(&view);
        for (const auto& offer : look.offers) {
            auto* b = button(offer.title, offer.symbol,
                             offer.primary ? HButton::Kind::primary : HButton::Kind::secondary);
            b->setObjectName(q("offer:" + offer.recovery.id()));
            if (offer.help && !offer.help->empty()) b->setToolTip(q(*offer.help));
            // Copied out of the offer, because the look it belongs to is a local that ends with
            // this function while the button lives on.
            const AssistantRecovery recovery = offer.recovery;
            QObject::connect(b, &QAbstractButton::clicked, b, [self, recovery] {
                if (self) self->recover(recovery);
            });
            buttons.push_back(b);
        }
        v->addWidget(flowOf(buttons, "You can"));
    }
    auto* card = new Card(content, 16);
    card->setObjectName("failureCard");
    return card;
}

} // namespace

// The model hands out its assistant through a more general type. If the cast gives null, the
// constructor stops after the empty state, and the header, scroll area and bar don't exist; the
// methods Qt can still call, such as resizeEvent and showEvent, rely on bar_ being tested first.
AssistantView::AssistantView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), assistant_(dynamic_cast<AssistantModel*>(model.assistant())) {
    setObjectName("assistantScreen");
    // The dialog is reached through a function member, so askPending can run with another way of
    // answering yes or no.
    confirm_ = MemoryView::askWithDialog;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!assistant_) {
        outer->addWidget(
            new EmptyState("sparkles", "Ask Ostrilan", "The assistant isn't available in this run."));
        return;
    }
    header_ = new QWidget;
    header_->setObjectName("assistantHeader");
    // The header never widens the screen past its window: it is clipped at the far end instead.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(20, 10, 20, 10);
    headerRow->setSpacing(10);
    outer->addWidget(header_);
    outer->addWidget(new Hairline);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("conversation");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget;
    // The column takes the width first, up to this limit; in a wider window the empty items on
    // both sides share the rest and keep it centred.
    column_->setMaximumWidth(columnWidth);
    turns_ = new QVBoxLayout(column_);
    // The large bottom margin leaves space under the last turn, because the ask bar floats over
    // the scroll area and would otherwise cover the end of the answer.
    turns_->setContentsMargins(28, 22, 28, 96);
    turns_->setSpacing(18);
    centre->addStretch(0);
    centre->addWidget(column_, 1);
    centre->addStretch(0);
    scroll_->setWidget(page);
    scroll_->viewport()->setAutoFillBackground(false);
    page->setStyleSheet("background: transparent;");
    QScrollBar* vertical = scroll_->verticalScrollBar();
    // The range changes once the layout has measured new content, often later than the content was
    // added. Here the view catches up with the new end, if it is following.
    connect(vertical, &QScrollBar::rangeChanged, this, [this] { settleAtEnd(); });
    // The user's own scroll (wheel, keys, the bar) ends the following.
    connect(vertical, &QAbstractSlider::actionTriggered, this, [this] {
        // setValue and the animation move the bar without an actionTriggered signal, so the view's
        // own scrolling doesn't end its following.
        followEnd_ = false;
        if (scrolling_) scrolling_->stop();
    });
    outer->addWidget(scroll_, 1);

    // The bar is a child of the view but not part of its layout, so placeBar must set its geometry
    // by hand.
    bar_ = new AskBar(
        *this, *assistant_,
        [this] {
            std::optional<std::string> largest;
            // The list may still be empty before the first measurement; then no app is named and
            // the suggestions have to do without one.
            if (!model_.memory().apps().empty()) largest = model_.memory().apps().front().name;
            return T::suggestions(largest, model_.ollama().version().has_value());
        },
        [this] { return !assistant_->setupNeeded(model_) && !assistant_->isResponding(); });
    bar_->setParent(this);
    bar_->ask_ = [this](const std::string& question) { ask(question); };

    // One window-level shortcut each.
    auto* send = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(send, &QShortcut::activated, this, [this] { sendOrStop(); });
    // Needed beside the first shortcut because the keypad's Enter is a different key from Return.
    auto* sendEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(sendEnter, &QShortcut::activated, this, [this] { sendOrStop(); });
    // Escape is the main panel's one shortcut, which stops the answer; the field takes it first
    // only to clear a draft.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        askField()->setFocus(Qt::ShortcutFocusReason);
        askField()->selectAll();
    });

    connect(assistant_, &AssistantModel::turnsChanged, this, [this] { rebuild_.request(); });
    connect(assistant_, &AssistantModel::isRespondingChanged, this, [this] {
        rebuild_.request();
        header_rebuild_.request();
    });
    // Arrives with each piece of an answer, so only the turn being written is replaced and the
    // rest of the column is left alone.
    connect(assistant_, &AssistantModel::partialChanged, this, [this] { rebuildWriting(); });
    connect(assistant_, &AssistantModel::providerChanged, this, [this] {
        header_rebuild_.request();
        rebuild_.request();
        // The sign-in state is asked for when this provider is chosen, and once more at the end of
        // the constructor for a screen that opens with it; codexChanged then updates the banner.
        if (assistant_->provider() == AssistantProvider::codex) assistant_->refreshCodex();
    });
    connect(assistant_, &AssistantModel::codexChanged, this, [this] { rebuild_.request(); });
    // The keychain answers after the screen is made: a missing key's banner shows then.
    connect(assistant_, &AssistantModel::keyedChanged, this, [this] { rebuild_.request(); });
    // The local server matters in two cases: the welcome's questions depend on whether it answers,
    // and its own provider may need setting up. Otherwise its changes would rebuild the
    // conversation for nothing.
    connect(&model_.ollama(), &OllamaMonitor::changed, this, [this] {
        if (assistant_->turns().empty() || assistant_->provider() == AssistantProvider::ollama)
            rebuild_.request();
    });
    // Only a failed last turn has a card whose offers and spinner follow the relief state.
    connect(&model_.relief(), &MemoryRelief::changed, this, [this] {
        if (!assistant_->turns().empty() && assistant_->turns().back().failed) rebuild_.request();
    });
    // Opening the screen makes no scroll of its own.
    turnCount_ = assistant_->turns().size();
    // Together with the count this is what rebuild() compares, so the first build finds nothing
    // new and leaves the scroll position alone.
    if (!assistant_->turns().empty()) lastTurn_ = assistant_->turns().back().id;
    rebuildHeader();
    rebuild();
    if (assistant_->provider() == AssistantProvider::codex) assistant_->refreshCodex();
}

// Null when the screen has no assistant, so callers must test it.
QPlainTextEdit* AssistantView::askField() const {
    return bar_ ? bar_->field() : nullptr;
}
HButton* AssistantView::sendButton() const {
    return bar_ ? bar_->sendButton() : nullptr;
}

// Empties the row and builds it again from the current provider and model. It must not be called
// without an assistant, as header_ isn't made then.
void AssistantView::rebuildHeader() {
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    // takeAt hands the layout item over but not its widget, so both are released. The widget goes
    // through deleteLater because it may still be handling the event that led here.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (w == picker_) picker_ = nullptr;
            w->deleteLater();
        }
        delete item;
    }
    const AssistantProvider provider = assistant_->provider();
    const T::HeaderLook look =
        T::header(provider, assistant_->chosenModel(provider), !assistant_->turns().empty());
    // The caption and the model's name give way (to an ellipsis) before the privacy tag does.
    row->addWidget(new ElidedLabel("Answers from", &ThemeColors::inkFaint, UiFont::font(12)));
    picker_ = new QComboBox;
    picker_->setObjectName("providerPicker");
    picker_->setAccessibleName("Answers from");
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (AssistantProvider p : AssistantModel::choosableProviders()) {
        // The provider is stored as the item's data, so the order of the list can change without a
        // choice meaning another provider.
        picker_->addItem(q(Assistant::title(p)), int(p));
        if (p == provider) picker_->setCurrentIndex(picker_->count() - 1);
    }
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the picker doesn't set the provider again.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        QPointer<AssistantView> self(this);
        const auto chosen = AssistantProvider(picker_->itemData(index).toInt());
        // The change of provider rebuilds the header and with it deletes this picker, so it waits
        // until the picker's own signal has ended. The choice is read before that, while the
        // picker still exists.
        QTimer::singleShot(0, this, [self, chosen] {
            if (self) self->assistant_->setProvider(chosen);
        });
    });
    row->addWidget(picker_);
    if (look.model) {
        auto* name =
            new ElidedLabel(q(*look.model), &ThemeColors::inkFaint, UiFont::monospaced(11), Qt::ElideMiddle);
        name->setObjectName("chosenModel");
        row->addWidget(name);
    }
    auto* tag = new Pill(q(look.tag), look.tint, look.symbol);
    tag->setObjectName("privacyTag");
    tag->setToolTip(q(look.help));
    row->addWidget(tag);
    row->addStretch(1);
    // Depends on whether there are turns, which is why rebuild() asks for a new header at its end.
    if (look.newConversation) {
        auto* fresh = button("New conversation", "square.and.pencil", HButton::Kind::ghost);
        fresh->setObjectName("newConversation");
        connect(fresh, &QAbstractButton::clicked, this, [this] { assistant_->newConversation(); });
        row->addWidget(fresh);
    }
    auto* settings = button("Provider", "slider.horizontal.3", HButton::Kind::ghost);
    settings->setObjectName("providerSettings");
    connect(settings, &QAbstractButton::clicked, this,
            [this] { SettingsLink::open(model_, this, SettingsTab::assistant); });
    row->addWidget(settings);
}

// Lays the column out anew in the order banner, welcome or turns, answer being written, stretch.
// Unchanged turns keep their widgets, which saves parsing them again and keeps text the user has
// selected in them.
void AssistantView::rebuild() {
    // The old writing widget is among those deleted below, so the pointer is dropped first;
    // rebuildWriting does nothing while it is null.
    writing_ = nullptr;
    // A failed turn's card follows the live memory and relief state, so only the others are kept.
    const auto& turns = assistant_->turns();
    // A widget is kept when the same position holds an equal turn. With A and B shown and A, B, C
    // in the model, A and B are reused and C is built; if B was replaced by a retry, only A stays.
    std::vector<QWidget*> kept(turns.size(), nullptr);
    for (size_t i = 0; i < turns.size() && i < shownTurns_.size(); ++i)
        if (!turns[i].failed && shownTurns_[i].second && shownTurns_[i].first == turns[i])
            kept[i] = shownTurns_[i].second;
    shownTurns_.clear();
    // Kept widgets leave the layout but remain children of the column, and are added again below.
    // The stretch at the end has no widget, hence the null test.
    while (QLayoutItem* item = turns_->takeAt(0)) {
        QWidget* w = item->widget();
        if (w && std::find(kept.begin(), kept.end(), w) == kept.end()) w->deleteLater();
        delete item;
    }
    const AssistantProvider provider = assistant_->provider();
    const auto setup = assistant_->setupNeeded(model_);
    if (auto banner = T::banner(provider, setup)) {
        auto* open = new HButton("Open Settings", HButton::Kind::secondary, true);
        connect(open, &QAbstractButton::clicked, this,
                [this] { SettingsLink::open(model_, this, SettingsTab::assistant); });
        auto* b = new Banner("exclamationmark.bubble", &ThemeColors::warning, q(banner->title),
                             q(banner->message), open);
        b->setObjectName("setupBanner");
        turns_->addWidget(b);
    }
    // Once the first question is being answered the welcome gives way, even if no turn has been
    // stored yet.
    if (turns.empty() && !assistant_->isResponding()) {
        auto* welcome = new QWidget;
        welcome->setObjectName("welcome");
        auto* v = new QVBoxLayout(welcome);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(26);
        auto* heading = new QVBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(new CapsLabel(q(T::welcomeCaption(provider))));
        heading->addWidget(label(T::welcomeTitle, &ThemeColors::ink, UiFont::font(28, QFont::Light)));
        auto* text = label(T::welcomeText, &ThemeColors::inkDull, UiFont::font(13));
        text->setToolTip(T::welcomeHelp);
        heading->addWidget(text);
        v->addLayout(heading);
        auto* questions = new QVBoxLayout;
        questions->setSpacing(10);
        questions->addWidget(new CapsLabel("Start with"));
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        std::optional<std::string> largest;
        if (!model_.memory().apps().empty()) largest = model_.memory().apps().front().name;
        // The questions stay readable but can't be clicked until the set-up named in the banner is
        // done.
        const bool enabled = !setup;
        bool first = true;
        for (const std::string& question : T::suggestions(largest, model_.ollama().version().has_value())) {
            // Lines go between the questions, so none is drawn above the first.
            if (!first) rows->addWidget(new Hairline);
            first = false;
            auto* row = new HButton(q(question), HButton::Kind::ghost, false);
            row->setSymbol("sparkles");
            row->setObjectName(q("question:" + question));
            row->setToolTip(q(T::questionHelp(question)));
            row->setEnabled(enabled);
            connect(row, &QAbstractButton::clicked, this, [this, question] { ask(question); });
            rows->addWidget(row, 0, Qt::AlignLeft);
        }
        auto* card = new Card(list, 4);
        questions->addWidget(card);
        v->addLayout(questions);
        turns_->addWidget(welcome);
    }
    QPointer<AssistantView> self(this);
    // Builds one turn, finished or being written. It is also kept in rebuildWriting_ and so
    // outlives this call; that is why it captures pointers and no local references.
    auto turnWidget = [this, self](const AssistantTurn& turn, bool isLatest, bool writing) -> QWidget* {
        auto* w = new QWidget;
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        if (turn.role == AssistantTurn::Role::user) {
            w->setObjectName("userTurn");
            // A long question still leaves 80 pixels free at the left, and the stretch pushes a
            // short one to the right edge.
            row->addSpacing(80);
            row->addStretch(1);
            row->addWidget(new Bubble(turn.text));
            return w;
        }
        w->setObjectName(writing ? "writingTurn" : "answerTurn");
        row->setSpacing(12);
        row->setAlignment(Qt::AlignTop);
        row->addWidget(new Mark(turn.failed ? "exclamationmark.bubble" : "sparkles",
                                turn.failed ? Tint(&ThemeColors::warning) : Tint(&ThemeColors::accent)),
                       0, Qt::AlignTop);
        auto* body = new QVBoxLayout;
        body->setSpacing(10);
        // Until the first piece of text arrives there is nothing to show but the spinner; after
        // that the text so far is parsed as a whole each time.
        if (writing && turn.text.empty()) {
            auto* looking = new QHBoxLayout;
            looking->setSpacing(8);
            looking->addWidget(new Spinner(12));
            looking->addWidget(label(T::lookingText, &ThemeColors::inkFaint, UiFont::font(12), false));
            looking->addStretch(1);
            body->addLayout(looking);
        } else if (turn.failed) {
            // isLatest goes on to the card, since what is offered depends on whether the failure
            // is the last turn.
            body->addWidget(failureCard(model_, *assistant_, turn, isLatest, *this));
        } else {
            auto* text = new MarkdownText(MarkdownBlock::parse(turn.text), 13, &ThemeColors::ink);
            text->setObjectName("answerText");
            text->setAccessibleName(text->text()); // read aloud as shown
            body->addWidget(text);
        }
        // The partial turn is made with a role and a text alone, so these buttons appear when the
        // finished turn takes its place.
        if (!turn.actions.empty()) {
            std::vector<QWidget*> buttons;
            for (const AssistantAction& action : turn.actions) {
                auto* b = button(action.title(), T::actionSymbol(action.kind), HButton::Kind::secondary);
                b->setObjectName(q("action:" + action.id()));
                b->setToolTip(q(T::actionHelp(action)));
                // The action is copied, as the turn it came from may be gone from the model when
                // the button is clicked.
                connect(b, &QAbstractButton::clicked, b, [self, action] {
                    if (self) self->perform(action);
                });
                buttons.push_back(b);
            }
            body->addWidget(flowOf(buttons, "You can"));
        }
        if (turn.source && !writing)
            body->addWidget(label(*turn.source, &ThemeColors::inkFaint, UiFont::font(10.5)));
        row->addLayout(body, 1);
        row->addSpacing(40);
        return w;
    };
    // isLatest is read by the failure card alone, and failed turns aren't kept, so a reused widget
    // stays right when a newer turn is added after it.
    for (size_t i = 0; i < turns.size(); ++i) {
        QWidget* w = kept[i] ? kept[i] : turnWidget(turns[i], i + 1 == turns.size(), false);
        turns_->addWidget(w);
        shownTurns_.emplace_back(turns[i], w);
    }
    if (assistant_->isResponding()) {
        // The answer being written isn't one of the stored turns, so a temporary one stands in for
        // it. It has no entry in shownTurns_ and is made again by each rebuild.
        AssistantTurn partial;
        partial.role = AssistantTurn::Role::assistant;
        partial.text = std::string(assistant_->partial());
        writing_ = turnWidget(partial, false, true);
        turns_->addWidget(writing_);
    }
    // Takes up the spare height, so a short conversation stays at the top instead of being spread
    // over the window.
    turns_->addStretch(1);
    std::optional<Uuid> last = turns.empty() ? std::nullopt : std::optional(turns.back().id);
    // A rebuild for a new provider or a relief step leaves both values alone and so doesn't move
    // what the user is reading. A retry that goes from four turns to four others is caught by the
    // last turn's id.
    if (turns.size() != turnCount_ || last != lastTurn_) { // a retry may end at the same count
        turnCount_ = turns.size();
        lastTurn_ = last;
        scrollToEnd(true);
    }
    // Stores the same builder for the partial text, so the answer looks alike whichever of the two
    // paths made it.
    rebuildWriting_ = [turnWidget](const AssistantTurn& turn) { return turnWidget(turn, false, true); };
    header_rebuild_.request();
}

// Swaps the writing turn for one with the latest text. The three tests cover a piece that arrives
// after the answer has ended or before rebuild() has made a widget to replace.
void AssistantView::rebuildWriting() {
    if (!assistant_->isResponding() || !writing_ || !rebuildWriting_) return;
    AssistantTurn partial;
    partial.role = AssistantTurn::Role::assistant;
    partial.text = std::string(assistant_->partial());
    QWidget* fresh = rebuildWriting_(partial);
    // The new widget goes in at the old one's place and pushes it one further, so it stays ahead
    // of the closing stretch. The old one is taken out of the layout at once but deleted later.
    const int at = turns_->indexOf(writing_);
    turns_->insertWidget(at, fresh);
    turns_->removeWidget(writing_);
    writing_->deleteLater();
    writing_ = fresh;
    scrollToEnd(false);
}

// Only notes the wish and leaves the moving to settleAtEnd. The wish stays set after the end is
// reached, so later growth is followed until the user scrolls.
void AssistantView::scrollToEnd(bool animated) {
    followEnd_ = true;
    followAnimated_ = animated;
    QPointer<AssistantView> self(this);
    // After the layout has taken the new content in; a later growth of the range moves on too.
    QTimer::singleShot(0, this, [self] {
        if (self) self->settleAtEnd();
    });
}

// Reached from the timer in scrollToEnd and from each change of the scroll range, so it must be
// harmless to call again and again.
void AssistantView::settleAtEnd() {
    if (!followEnd_) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Growing text jumps straight to the end. A running animation is stopped first, as it would
    // pull the bar back towards its older target.
    if (!followAnimated_) {
        if (scrolling_) scrolling_->stop();
        bar->setValue(bar->maximum());
        return;
    }
    // A running animation gets a new target instead of a rival: if the range grows from 900 to
    // 1200 on the way, the same movement ends at 1200.
    if (scrolling_ && scrolling_->state() == QAbstractAnimation::Running) {
        scrolling_->setEndValue(bar->maximum());
        return;
    }
    if (bar->value() == bar->maximum()) return;
    // No start value is set, so the movement begins wherever the bar is. The animation belongs to
    // the bar and deletes itself when it stops.
    scrolling_ = new QPropertyAnimation(bar, "value", bar);
    scrolling_->setDuration(200);
    scrolling_->setEasingCurve(QEasingCurve::OutCubic);
    scrolling_->setEndValue(bar->maximum());
    scrolling_->start(QAbstractAnimation::DeleteWhenStopped);
}

void AssistantView::ask(const std::string& question) {
    assistant_->ask(question, model_);
}

// The Control shortcuts work wherever the focus is in the window, and do what a click on the send
// button does.
void AssistantView::sendOrStop() {
    if (assistant_->isResponding())
        assistant_->cancel();
    else
        assistant_->ask(assistant_->draft(), model_);
}

// Carries out a button under an answer. Quitting, relaunching and stopping wait for a
// confirmation; unloading, opening a section and queueing the reviewed items happen at once.
void AssistantView::perform(const AssistantAction& action) {
    using Kind = AssistantAction::Kind;
    switch (action.kind) {
    case Kind::quit:
    case Kind::relaunch:
    case Kind::stop: {
        // Only an entry of the live list, matched by id, is ever acted on.
        const auto& apps = model_.memory().apps();
        // The answer may be old and its app gone since, so the target is looked up again at the
        // click. If it isn't found, a toast says so and nothing is asked.
        auto entry = std::find_if(apps.begin(), apps.end(),
                                  [&](const AppMemoryUsage& a) { return a.id == action.target; });
        if (entry == apps.end()) {
            model_.showToast(action.name + " isn't running any more.");
            return;
        }
        pending_ = action.kind == Kind::stop
                       ? RowAction::stop(*entry, false)
                       : EntryActions::quit(*entry, apps, action.kind == Kind::relaunch);
        // The dialog is opened from the event loop, after the click has returned, because the
        // button may be deleted by a rebuild while the dialog is up. Nothing is asked when no row
        // action came back.
        if (pending_) QTimer::singleShot(0, this, [this] { askPending(); });
        return;
    }
    case Kind::unload:
        model_.ollama().unload(action.target);
        return;
    case Kind::open:
        if (model_.section() != action.section) model_.setSection(action.section);
        return;
    case Kind::reviewSafe:
        // Without a finished scan nothing is queued, but the review section opens all the same.
        if (const ScanOutcome* outcome = model_.outcome()) model_.queueSafe(outcome->actionable());
        if (model_.section() != AppSection::review) model_.setSection(AppSection::review);
        return;
    }
}

// Handles each kind of offer on a failed answer. The last branch takes whatever isn't named above
// it and opens the settings, so a new kind of recovery would end up there unless it gets a branch
// of its own.
void AssistantView::recover(const AssistantRecovery& recovery) {
    std::visit(
        [this](const auto& choice) {
            using C = std::decay_t<decltype(choice)>;
            if constexpr (std::is_same_v<C, AssistantRecovery::FreeAndRetry>) {
                // Nothing is freed yet: the steps are kept for the dialog, and the question is
                // asked again only after they have been confirmed and carried out.
                confirmFree_ = choice.steps;
                QTimer::singleShot(0, this, [this] { askPending(); });
            } else if constexpr (std::is_same_v<C, AssistantRecovery::UseModel>) {
                // The choice is set before the retry so that the question is asked again with the
                // new model; the same order holds for a new provider.
                assistant_->setChosenModel(choice.name, AssistantProvider::ollama);
                assistant_->retry(model_);
            } else if constexpr (std::is_same_v<C, AssistantRecovery::SwitchProvider>) {
                assistant_->setProvider(choice.provider);
                assistant_->retry(model_);
            } else if constexpr (std::is_same_v<C, AssistantRecovery::Retry>) {
                assistant_->retry(model_);
            } else if constexpr (std::is_same_v<C, AssistantRecovery::ChooseWhatToFree>) {
                if (model_.section() != AppSection::memory) model_.setSection(AppSection::memory);
            } else {
                SettingsLink::open(model_, this, SettingsTab::assistant);
            }
        },
        recovery.choice);
}

// Works through the stored requests one dialog after another. A request to free memory that
// arrives while a row action's dialog is open doesn't open a second one but gets its turn in the
// loop.
void AssistantView::askPending() {
    // One dialog at a time; the screen may be gone when it closes, and then nothing is done.
    if (asking_) return;
    asking_ = true;
    // The dialog may outlive the screen, so what is needed afterwards is copied into locals first.
    // After each dialog self is tested before a member is touched.
    QPointer<AssistantView> self(this);
    AppModel& model = model_;
    AssistantModel* assistant = assistant_;
    while (pending_ || confirmFree_) {
        if (pending_) {
            // A copy, since the dialog's text and the step performed must be the same even if the
            // member changes while the dialog is open.
            const RowAction action = *pending_;
            const bool yes = confirm_ && confirm_(action.confirmation(), window());
            if (!self) return;
            // Cleared for a no as well as a yes; otherwise the loop would ask the same question
            // again.
            pending_.reset();
            if (yes)
                model.relief().performSingle(action.step, action.force,
                                             [&model](const std::string& text) { model.showToast(text); });
        } else {
            const std::vector<ReliefStep> steps = *confirmFree_;
            const bool yes = confirm_ && confirm_(T::freeConfirmation(steps), window());
            if (!self) return;
            confirmFree_.reset();
            if (yes) // runs to its end, whether or not the screen is still shown
                MainThread::then(assistant, model.relief().perform(steps),
                                 [assistant, &model] { assistant->retry(model); });
        }
    }
    // Reached only while the view still exists; the early returns skip it because the flag is gone
    // with the view.
    asking_ = false;
}

// Centres the bar 18 pixels above the bottom edge. Its height comes from the size hint and its
// lower edge is fixed, so a longer draft makes it grow upwards.
void AssistantView::placeBar() {
    if (!bar_) return;
    // A view 1000 wide gives 720 with 140 on each side, and one 600 wide gives 552 with 24 on each
    // side. Below 48 the width is held at 0 instead of turning negative.
    const int width = std::min(720, std::max(0, this->width() - 48));
    const int height = bar_->sizeHint().height();
    bar_->setGeometry((this->width() - width) / 2, this->height() - 18 - height, width, height);
    // The bar and the scroll area are siblings that overlap, so the bar has to be on top to be
    // seen and clicked.
    bar_->raise();
}

void AssistantView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

void AssistantView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeBar();
    // The user can type as soon as the screen appears. Without an assistant there is no field and
    // the focus stays where it was.
    if (QPlainTextEdit* field = askField()) field->setFocus(Qt::OtherFocusReason);
}

} // namespace ostrilan::ui
