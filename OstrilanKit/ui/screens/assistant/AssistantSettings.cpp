/*
 * Draws one settings page from the assistant's current state and replaces the whole content widget
 * when that state changes, instead of updating controls in place. Controls write to the
 * AssistantModel; its change signals request a rebuild through rebuild_, and build() reads the
 * state again to choose the sections. Because widgets do not survive a rebuild, the typed key and
 * the last key message live in members and are put back into the new widgets. Wording and the
 * choice of what to show come from the AssistantText functions.
 */
#include "ui/screens/assistant/AssistantSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "conversation/AssistantModel.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "ui/components/Buttons.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/StdText.h"
#include "ui/screens/assistant/AssistantText.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/SettingsBlocks.h"

namespace ostrilan::ui {

namespace T = AssistantText;

namespace {

// Returns a QWidget although it is a ThemedLabel underneath; codexSection casts it back to set a
// tint, so the concrete type must stay. Plain text format keeps a message containing markup
// characters from being rendered as rich text.
QWidget* statusText(const std::string& text) {
    auto* label = new ThemedLabel(q(text), &ThemeColors::inkDull, UiFont::font(12));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

HButton* small(const std::string& title, HButton::Kind kind) {
    return new HButton(q(title), kind, true);
}

// A link drawn as a ghost button that opens an https address in the browser.
HButton* link(const std::string& title, const std::string& url, const char* name) {
    auto* b = new HButton(q(title), HButton::Kind::ghost, true);
    b->setObjectName(name);
    b->setToolTip(q(url));
    QObject::connect(b, &QAbstractButton::clicked, b, [url] {
        // Strict parsing leaves a malformed address empty, so its scheme is not https and the
        // click does nothing. The same holds for an empty string, which keyPage() returns for
        // providers without a key page.
        const QUrl address(q(url), QUrl::StrictMode);
        if (address.scheme() == "https") QDesktopServices::openUrl(address);
    });
    return b;
}

} // namespace

// The cast gives null when the model's assistant is not an AssistantModel. The page then stays an
// empty layout: nothing is connected and build() is not called, which matters because build() and
// the section methods use assistant_ without checking it.
AssistantSettings::AssistantSettings(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), assistant_(dynamic_cast<AssistantModel*>(model.assistant())) {
    setObjectName("assistantSettings");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    if (!assistant_) return;
    shownProvider_ = assistant_->provider();
    // The braces deduce a single element type, so a signal added here must have the same signature
    // as the others. The chosen model has no signal in this list, so typing a Codex model name
    // does not by itself ask for a rebuild that would replace the field.
    for (auto signal : {&AssistantModel::keyedChanged, &AssistantModel::offeredModelsChanged,
                        &AssistantModel::modelsErrorChanged, &AssistantModel::codexChanged})
        connect(assistant_, signal, this, [this] { rebuild_.request(); });
    // The signal can arrive without the provider differing from the one last shown, so the draft
    // and message are dropped only on a real change. Otherwise a key typed for one provider would
    // reappear in the next provider's field, or be lost for no reason.
    connect(assistant_, &AssistantModel::providerChanged, this, [this] {
        if (assistant_->provider() != shownProvider_) {
            shownProvider_ = assistant_->provider();
            keyDraft_.clear();
            keyMessage_.reset();
            loadModels();
        }
        rebuild_.request();
    });
    // The monitor reports whatever provider is selected; its changes affect only the Ollama
    // section, so the other sections are not rebuilt for them.
    connect(&model_.ollama(), &OllamaMonitor::changed, this, [this] {
        if (assistant_->provider() == AssistantProvider::ollama) rebuild_.request();
    });
    // The page is built first with what is already known; the lists that loadModels() asks for
    // come in later through the signals connected above.
    build();
    loadModels();
}

// Asks for the current provider's models. Codex takes two steps, first refreshing its sign-in
// state and then loading, while the others load directly.
void AssistantSettings::loadModels() {
    const AssistantProvider provider = assistant_->provider();
    if (provider == AssistantProvider::codex) {
        QPointer<AssistantSettings> self(this);
        MainThread::then(this, assistant_->refreshCodex(), [self] {
            // The page may be gone when the refresh finishes, hence the guarded pointer. The
            // provider is named outright instead of read again, since the user may have picked
            // another one in the meantime.
            if (self) self->assistant_->loadModels(AssistantProvider::codex);
        });
        return;
    }
    assistant_->loadModels(provider);
}

// Assembles a complete new content widget before touching the old one, so the layout changes once,
// at the end. It takes the provider once at the top, which keeps the radio, the privacy note and
// the set-up section in agreement.
void AssistantSettings::build() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);
    const AssistantProvider provider = assistant_->provider();

    auto* source = new SettingsGroup("Answers come from");
    auto* radios = new QWidget;
    radios->setObjectName("providerRadios");
    radios->setAccessibleName("Answers come from");
    auto* column = new QVBoxLayout(radios);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* group = new QButtonGroup(radios);
    for (AssistantProvider p : AssistantModel::choosableProviders()) {
        auto* radio = new QRadioButton(q(T::providerOption(p)));
        radio->setObjectName(q("provider:" + Assistant::toString(p)));
        // Checked before the signal is connected, so building the page does not count as a choice
        // by the user.
        radio->setChecked(p == provider);
        group->addButton(radio);
        // A switch toggles two radios, the one going off and the one coming on; only the second
        // may set the provider. The page then follows through providerChanged, not from here.
        connect(radio, &QRadioButton::toggled, this, [this, p](bool on) {
            if (on && assistant_->provider() != p) assistant_->setProvider(p);
        });
        column->addWidget(radio);
    }
    source->add(new SettingsRow("Provider", Assistant::privacyNote(provider), radios));
    v->addWidget(source);

    auto* setup = new SettingsGroup(Assistant::title(provider));
    switch (provider) {
    case AssistantProvider::apple:
        setup->add(
            new SettingsRow("Status",
                            std::string("Apple's on-device model is small and quick. It has less room for "
                                        "detail than the others, so Ostrilan gives it a shorter status."),
                            statusText(AssistantModel::refusal(provider).value_or("Ready"))));
        break;
    case AssistantProvider::ollama:
        ollamaSection(*setup);
        break;
    case AssistantProvider::codex:
        codexSection(*setup);
        break;
    default:
        // The providers that need an API key land here. The model picker appears only once a key
        // is stored, so a first visit shows the key row alone.
        keySection(*setup, provider);
        if (assistant_->keyed().contains(provider)) modelSection(*setup, provider);
        break;
    }
    v->addWidget(setup);
    v->addStretch(1);

    // content_ moves to the new widget before the swap. On the first build there is nothing to
    // replace, so the widget is simply added.
    QWidget* old = content_;
    content_ = content;
    if (old)
        ContentSwap::replace(stack_, old, content);
    else
        stack_->addWidget(content);
}

// Lists only the installed models that can chat. With none, a note takes the picker's place and
// says either that the server is down or that a model has to be installed, depending on whether a
// server version is known.
void AssistantSettings::ollamaSection(SettingsGroup& group) {
    const OllamaMonitor& ollama = model_.ollama();
    std::vector<const OllamaModel*> chat;
    for (const auto& m : ollama.installed())
        if (Assistant::isChatModel(m)) chat.push_back(&m);
    if (chat.empty()) {
        group.add(new SettingsNote(T::ollamaNote(ollama.version().has_value()), &ThemeColors::inkFaint));
        return;
    }
    auto* picker = new QComboBox;
    picker->setObjectName("ollamaModel");
    picker->setAccessibleName("Model");
    picker->setFixedWidth(260);
    // The empty item data stands for no fixed choice: the handler below turns it into nullopt. It
    // is added first, so it is also what shows when no listed model matches the chosen one.
    picker->addItem("Smallest installed", QString());
    const auto chosen = assistant_->chosenModel(AssistantProvider::ollama);
    for (const OllamaModel* m : chat) {
        const auto verdict =
            ollama.fit(*m, model_.memory().snapshot(), model_.machine().gpuWorkingSet).verdict;
        // The visible text carries the size and the fit as of this build, so the bare model name
        // travels as item data. Comparing or storing the visible text would not match a model
        // name.
        picker->addItem(q(T::modelOption(m->name, m->size, verdict)), q(m->name));
        if (chosen && *chosen == m->name) picker->setCurrentIndex(picker->count() - 1);
    }
    // activated fires for a user's pick and not for setCurrentIndex, so selecting the stored model
    // above does not write it back.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const std::string name = picker->itemData(index).toString().toStdString();
        assistant_->setChosenModel(name.empty() ? std::nullopt : std::optional(name),
                                   AssistantProvider::ollama);
    });
    group.add(
        new SettingsRow("Model",
                        std::string("Before each answer Ostrilan checks the model fits in the memory that's "
                                    "free, and it unloads two minutes after the last question."),
                        picker));
}

// Shows either a plain status text or a row of buttons, as decided by T::codex(): an empty button
// title means there is nothing to press, as while checking or when the CLI is not installed.
void AssistantSettings::codexSection(SettingsGroup& group) {
    const T::CodexStatus status =
        T::codex(assistant_->codexSignIn(), assistant_->isSigningInToCodex(), assistant_->codexSignInURL());
    QWidget* control = nullptr;
    if (status.button.empty()) {
        control = statusText(status.status);
    } else {
        control = new QWidget;
        auto* row = new QHBoxLayout(control);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // openAgain is true only when the sign-in address exists and passed openableSignIn(),
        // which is what allows the optional to be dereferenced here.
        if (status.openAgain)
            row->addWidget(link("Open the sign-in page again", *assistant_->codexSignInURL(), "signInAgain"));
        HButton* b = nullptr;
        // The button's title decides its action, so these strings must match those in
        // AssistantText's codex() exactly. A reworded "Sign out" there would fall through to the
        // last branch and start a sign-in.
        if (status.button == "Cancel") {
            b = small(status.button, HButton::Kind::ghost);
            connect(b, &QAbstractButton::clicked, this, [this] { assistant_->cancelSignIn(); });
        } else if (status.button == "Sign out") {
            b = small(status.button, HButton::Kind::secondary);
            // Signing out runs as blocking work and the follow-up comes later, so the handler
            // holds a guarded pointer to the assistant instead of this page. The refresh still
            // happens if the page was closed meanwhile, and is skipped if the assistant is gone.
            QPointer<AssistantModel> assistant(assistant_);
            connect(b, &QAbstractButton::clicked, this, [assistant] {
                MainThread::then(assistant.data(), BlockingWork::future([] { CodexCLI::signOut(); }),
                                 [assistant] {
                                     if (assistant) assistant->refreshCodex();
                                 });
            });
        } else {
            b = small(status.button, HButton::Kind::primary);
            connect(b, &QAbstractButton::clicked, this, [this] { assistant_->signInToCodex(); });
        }
        b->setObjectName("codexButton");
        row->addWidget(b);
    }
    group.add(new SettingsRow("Status", status.caption, control));
    // A refusal gets its own row beside the sign-in status, because both can apply at once.
    if (const auto& refusal = assistant_->codexRefusal()) {
        auto* mark = statusText("\u26A0");
        static_cast<ThemedLabel*>(mark)->setTint(&ThemeColors::warning);
        group.add(new SettingsRow("Not run", *refusal, mark));
    }
    if (status.modelRow) {
        auto* field = new QLineEdit;
        field->setObjectName("codexModel");
        field->setPlaceholderText("Codex's default");
        field->setFixedWidth(200);
        field->setText(q(assistant_->chosenModel(AssistantProvider::codex).value_or("")));
        // Each keystroke stores the name, trimmed by codexModel(); clearing the field stores
        // nullopt, which goes with the placeholder's default. textEdited ignores setText, so
        // filling the field above does not store anything.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            assistant_->setChosenModel(T::codexModel(text.toStdString()), AssistantProvider::codex);
        });
        group.add(
            new SettingsRow("Model",
                            std::string("Codex runs with its commands, browser, plugins and file access "
                                        "switched off, in an empty folder, so it can only answer. Questions "
                                        "count toward your ChatGPT plan."),
                            field));
    }
}

// Has two shapes. A saved key shows only a remove button, and the key itself is not displayed;
// without one there is a password field, a save button and a link to the maker's key page.
// keyMessage_, when set, replaces the usual caption in both.
void AssistantSettings::keySection(SettingsGroup& group, AssistantProvider provider) {
    const T::KeyRow look = T::keyRow(provider, assistant_->keyed().contains(provider), keyMessage_);
    if (look.saved) {
        auto* remove = small("Remove key", HButton::Kind::secondary);
        remove->setObjectName("removeKey");
        // An empty key means removal, so removing and saving share the same path and the same
        // message handling.
        connect(remove, &QAbstractButton::clicked, this, [this, provider] { save({}, provider); });
        auto* row = new SettingsRow("API key", look.caption, remove);
        row->setObjectName("keyRow");
        group.add(row);
        return;
    }
    auto* control = new QWidget;
    auto* h = new QHBoxLayout(control);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* field = new QLineEdit;
    field->setObjectName("keyField");
    field->setAccessibleName("API key");
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(q(look.placeholder));
    field->setFixedWidth(220);
    // Restores what was being typed when a rebuild replaced the previous field, for example after
    // a failed save.
    field->setText(q(keyDraft_));
    auto* saveButton = small("Save", HButton::Kind::primary);
    saveButton->setObjectName("saveKey");
    saveButton->setEnabled(!T::blank(keyDraft_));
    // Keeps the draft current without asking for a rebuild, so the field is not replaced under the
    // cursor. A draft of only whitespace keeps Save disabled, so the button cannot end up in the
    // removal path.
    connect(field, &QLineEdit::textEdited, this, [this, saveButton](const QString& text) {
        keyDraft_ = text.toStdString();
        saveButton->setEnabled(!T::blank(keyDraft_));
    });
    connect(saveButton, &QAbstractButton::clicked, this, [this, provider] { save(keyDraft_, provider); });
    h->addWidget(field);
    h->addWidget(saveButton);
    auto* row = new SettingsRow("API key", look.caption, control);
    row->setObjectName("keyRow");
    group.add(row);
    group.add(
        new SettingsRow("No key yet?", std::nullopt, link(look.getKey, T::keyPage(provider), "getKey")));
}

// Offers the fetched models plus the chosen one, even if the provider does not list it. Before any
// list has arrived the offered part is empty, so the picker holds just the chosen model or
// nothing.
void AssistantSettings::modelSection(SettingsGroup& group, AssistantProvider provider) {
    auto* control = new QWidget;
    auto* h = new QHBoxLayout(control);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* picker = new QComboBox;
    picker->setObjectName("hostedModel");
    picker->setAccessibleName("Model");
    picker->setFixedWidth(220);
    const auto offered = assistant_->offeredModels().find(provider);
    const auto chosen = assistant_->chosenModel(provider);
    const auto names = T::modelOptions(
        offered == assistant_->offeredModels().end() ? std::vector<std::string>{} : offered->second, chosen);
    for (const auto& name : names) {
        picker->addItem(q(name));
        // With no chosen model the first entry shows, but nothing is stored until the user picks
        // one.
        if (chosen && *chosen == name) picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::activated, this, [this, picker, provider](int index) {
        assistant_->setChosenModel(picker->itemText(index).toStdString(), provider);
    });
    auto* refresh =
        new IconButton("arrow.clockwise", q("Ask " + T::makerName(provider) + " for the current list"), false,
                       [this, provider] { assistant_->loadModels(provider); });
    h->addWidget(picker);
    h->addWidget(refresh);
    std::optional<std::string> caption;
    if (provider == AssistantProvider::claude)
        caption = "If Claude's safety filters decline a question, Anthropic answers it with its recommended "
                  "fallback model instead.";
    group.add(new SettingsRow("Model", caption, control));
    // A failed fetch adds a note below the picker and leaves the picker usable with the names it
    // has.
    const auto error = assistant_->modelsError().find(provider);
    if (error != assistant_->modelsError().end())
        group.add(new SettingsNote(error->second, &ThemeColors::danger));
}

// The outcome is stored as a message and shown by the rebuild requested at the end, so both
// branches have to reach that line. After a success the models are loaded again, since what the
// provider offers may depend on the key.
void AssistantSettings::save(const std::string& key, AssistantProvider provider) {
    auto saved = assistant_->saveKey(key, provider);
    if (!saved) {
        // The typed key stays; the provider's key state is unchanged.
        keyMessage_ = T::saveMessage(provider, key, saved.error().message);
    } else {
        keyMessage_ = T::saveMessage(provider, key, std::nullopt); // `key` may be the draft itself
        keyDraft_.clear();
        assistant_->loadModels(provider);
    }
    rebuild_.request();
}

} // namespace ostrilan::ui
