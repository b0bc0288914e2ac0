// The assistant screen and its settings tab on a staged application model with a stand-in answer
// stream and key store: the welcome, a streamed answer, an answer's buttons (acting only on what
// the live lists hold), a failed answer's offers, the keys saved, removed and failing, and
// off-screen renders of the welcome, an answered turn with Markdown and a failed turn.
#include <map>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "conversation/AssistantModel.h"
#include "ui/components/Buttons.h"
#include "ui/components/MarkdownText.h"
#include "ui/screens/assistant/AssistantSettings.h"
#include "ui/screens/assistant/AssistantView.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::testing;

namespace {

// The answers' stand-in: every request's sink is kept for the test to feed.
struct Stage {
    std::vector<AssistantStream::Sink> sinks;
    std::map<AssistantProvider, std::string> keys;
    std::optional<std::string> keyringDown; // the keyring's failure, when it fails
};

struct StagedAssistant {
    Bench bench;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>();
    std::unique_ptr<AppModel> model;
    AssistantModel* assistant = nullptr;
    explicit StagedAssistant(AssistantProvider provider = AssistantProvider::claude) {
        clearDefaults();
        auto d = bench.dependencies();
        ui::OstrilanMainView::useThemes(d);
        d.makeAssistant = [stage = stage]() -> std::unique_ptr<AssistantPort> {
            AssistantModel::Dependencies seams;
            seams.key = [stage](AssistantProvider p) -> std::optional<std::string> {
                auto found = stage->keys.find(p);
                if (found == stage->keys.end()) return std::nullopt;
                return found->second;
            };
            seams.setKey =
                [stage](const std::string& key,
                        AssistantProvider p) -> std::expected<void, AssistantKeychain::KeychainError> {
                if (stage->keyringDown)
                    return std::unexpected(AssistantKeychain::KeychainError{1, *stage->keyringDown});
                const std::string trimmed = QString::fromStdString(key).trimmed().toStdString();
                if (trimmed.empty())
                    stage->keys.erase(p);
                else
                    stage->keys[p] = trimmed;
                return {};
            };
            seams.models = [](AssistantProvider, const std::optional<std::string>&) {
                return std::vector<std::string>{"model-a", "model-b"};
            };
            seams.stream = [stage](AssistantRequest, AssistantStream::Sink sink) {
                stage->sinks.push_back(std::move(sink));
                return std::unique_ptr<AssistantStream::Answer>();
            };
            return std::make_unique<AssistantModel>(std::move(seams));
        };
        model = std::make_unique<AppModel>(std::move(d));
        assistant = dynamic_cast<AssistantModel*>(model->assistant());
        assistant->setProvider(provider);
        // A provider's key is read on a worker and the screen rebuilds once it is known: the
        // screens below are made after that, so the widgets a test holds stay.
        await(assistant->keysRead());
    }
};

QAbstractButton* abstractButtonNamed(QWidget& root, const QString& name) {
    return root.findChild<QAbstractButton*>(name);
}

QAbstractButton* titled(QWidget& root, const QString& text) {
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

bool showsText(QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

std::string labels(QWidget& root) {
    std::string all;
    for (QLabel* label : root.findChildren<QLabel*>())
        all += "[" + label->text().toStdString() + "] ";
    return all;
}

using uitest::layOut;

void renderAll(QWidget& view, const std::string& name) {
    for (auto scheme : {ui::Appearance::light, ui::Appearance::dark}) {
        uitest::ThemeScope theme("ostrilan", scheme);
        for (QSize size : {QSize(820, 680), QSize(1400, 900)}) {
            settle();
            layOut(view, size);
            uitest::render(view, size,
                           name + "-" + (scheme == ui::Appearance::dark ? "dark" : "light") + "-" +
                               std::to_string(size.width()),
                           ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window));
        }
    }
}

const char* markdownAnswer = "Here is what uses memory:\n\n"
                             "- **Firefox** holds 3 GB\n- The build server holds 1 GB\n\n"
                             "```\nsystemctl --user stop build\n```\n\n"
                             "| App | Memory |\n|---|---|\n| Firefox | 3 GB |\n| Build | 1 GB |\n";

} // namespace

TEST(AssistantScreen, WelcomeThenAStreamedAnswer) {
    StagedAssistant staged;
    staged.stage->keys[AssistantProvider::claude] = "sk-test";
    StagedAssistant& s = staged;
    s.assistant->saveKey("sk-test", AssistantProvider::claude);
    ui::AssistantView view(*s.model);
    settle();
    ASSERT_NE(view.findChild<QWidget*>("welcome"), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>("setupBanner"), nullptr);
    EXPECT_EQ(abstractButtonNamed(view, "newConversation"), nullptr);
    EXPECT_NE(abstractButtonNamed(view, "providerSettings"), nullptr);
    EXPECT_TRUE(showsText(view, "What would you like to know about this computer?"));
    auto* ask = abstractButtonNamed(view, "question:What can I safely delete?");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->toolTip(), "Ask \u201CWhat can I safely delete?\u201D");
    EXPECT_FALSE(view.sendButton()->isEnabled());
    renderAll(view, "assistant-welcome");

    // Typing enables the button; Return asks and empties the draft.
    view.askField()->setPlainText("  Why is it slow?  ");
    EXPECT_TRUE(view.sendButton()->isEnabled());
    view.sendButton()->click();
    settle();
    EXPECT_TRUE(s.assistant->isResponding());
    EXPECT_EQ(s.assistant->draft(), "");
    EXPECT_EQ(view.askField()->toPlainText(), "");
    EXPECT_EQ(view.findChild<QWidget*>("welcome"), nullptr);
    EXPECT_NE(view.findChild<QWidget*>("userTurn"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return s.stage->sinks.size() == 1; }));
    EXPECT_TRUE(showsText(view, "Looking at your computer\u2026"));
    EXPECT_EQ(view.sendButton()->toolTip(), "Stop");

    // The streamed text grows as Markdown in the writing turn.
    s.stage->sinks[0].element("Firefox holds the most", 0);
    ASSERT_TRUE(waitUntil([&] {
        auto* writing = view.findChild<QWidget*>("writingTurn");
        auto* text = writing ? writing->findChild<ui::MarkdownText*>() : nullptr;
        return text && text->text().contains("Firefox holds the most");
    }));
    s.stage->sinks[0].element("Firefox holds the most memory.\nACTION: open Storage", 22);
    s.stage->sinks[0].finished(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !s.assistant->isResponding(); }));
    settle();
    EXPECT_EQ(view.findChild<QWidget*>("writingTurn"), nullptr);
    auto* open = abstractButtonNamed(
        view, "action:" + QString::fromStdString(AssistantAction::open(AppSection::storage).id()));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open Storage");
    EXPECT_EQ(open->toolTip(), "Opens Storage.");
    open->click();
    EXPECT_EQ(s.model->section(), AppSection::storage);
    EXPECT_NE(abstractButtonNamed(view, "newConversation"), nullptr);

    // A new conversation shows the welcome again.
    abstractButtonNamed(view, "newConversation")->click();
    settle();
    EXPECT_TRUE(s.assistant->turns().empty());
    EXPECT_NE(view.findChild<QWidget*>("welcome"), nullptr);
}

TEST(AssistantScreen, AnswerButtonsActOnlyOnLiveEntries) {
    StagedAssistant s;
    s.assistant->show("Why?", markdownAnswer, std::string("Claude \u00B7 claude-opus-5"), nullptr);
    ui::AssistantView view(*s.model);
    std::vector<ui::Confirmation> asked;
    view.setConfirm([&](const ui::Confirmation& c, QWidget*) {
        asked.push_back(c);
        return false;
    });
    settle();
    auto* text = view.findChild<ui::MarkdownText*>("answerText");
    ASSERT_NE(text, nullptr);
    std::set<ui::MarkdownBlock::Kind> kinds;
    for (const auto& block : text->blocks())
        kinds.insert(block.kind);
    EXPECT_TRUE(kinds.contains(ui::MarkdownBlock::Kind::listItem));
    EXPECT_TRUE(kinds.contains(ui::MarkdownBlock::Kind::code));
    EXPECT_TRUE(kinds.contains(ui::MarkdownBlock::Kind::table));
    EXPECT_TRUE(showsText(view, "Claude \u00B7 claude-opus-5"));
    renderAll(view, "assistant-answer");

    // A program named by an answer that isn't in the live list: only a toast, nothing asked.
    view.perform(AssistantAction::quit("/opt/gone.AppImage", "Gone"));
    EXPECT_EQ(s.model->toast(), std::optional<std::string>("Gone isn't running any more."));
    view.perform(AssistantAction::stop("job-1", "vite"));
    settle();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(view.pending());

    // Adding safe items without a scan only switches to Review.
    view.perform(AssistantAction::reviewSafe());
    EXPECT_EQ(s.model->section(), AppSection::review);
}

// A rebuild keeps the widgets of unchanged turns, already laid out, and never shows a stale one.
TEST(AssistantScreen, ARebuildKeepsOnlyUnchangedTurns) {
    StagedAssistant s;
    const std::optional<std::string> source("Claude \u00B7 claude-opus-5");
    s.assistant->show("Why?", "First answer.", source, nullptr);
    ui::AssistantView view(*s.model);
    settle();
    auto shown = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (auto* text : view.findChildren<ui::MarkdownText*>("answerText"))
            texts << text->text();
        texts.sort();
        return texts;
    };
    QPointer<ui::MarkdownText> first = view.findChild<ui::MarkdownText*>("answerText");
    ASSERT_NE(first, nullptr);

    s.assistant->show("And now?", "Second answer.", source, nullptr);
    settle();
    EXPECT_EQ(shown(), QStringList({"First answer.", "Second answer."}));
    EXPECT_NE(first, nullptr);

    // The same place in a new conversation holds another turn: new widgets.
    s.assistant->newConversation();
    s.assistant->show("Why?", "Other answer.", source, nullptr);
    settle();
    EXPECT_EQ(shown(), QStringList({"Other answer."}));
    EXPECT_EQ(first, nullptr);
}

TEST(AssistantScreen, FailedAnswersOfferTheirRecovery) {
    StagedAssistant s(AssistantProvider::grok);
    s.assistant->showFailure("Disk?", AnswerError(AssistantError::http(401, "Invalid key")), std::nullopt);
    ui::AssistantView view(*s.model);
    settle();
    ASSERT_NE(view.findChild<QWidget*>("failureCard"), nullptr);
    EXPECT_TRUE(showsText(view, "Grok needs setting up"));
    auto* settings = abstractButtonNamed(view, "offer:settings");
    auto* retry = abstractButtonNamed(view, "offer:retry");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(static_cast<ui::HButton*>(settings)->kind(), ui::HButton::Kind::primary);
    EXPECT_EQ(static_cast<ui::HButton*>(retry)->kind(), ui::HButton::Kind::secondary);
    // Grok has no key: the banner explains it above the conversation.
    EXPECT_NE(view.findChild<QWidget*>("setupBanner"), nullptr);
    renderAll(view, "assistant-failed");

    // "Try again" removes the failed answer and asks the same question again.
    retry->click();
    settle();
    ASSERT_TRUE(waitUntil([&] { return s.assistant->turns().size() == 2 || s.assistant->isResponding(); }));
    ASSERT_TRUE(waitUntil([&] { return !s.assistant->isResponding(); }));
    EXPECT_EQ(s.assistant->turns().front().text, "Disk?");
}

TEST(AssistantSettingsTab, KeysAreSavedRemovedAndTheirFailuresShown) {
    StagedAssistant s(AssistantProvider::openAI);
    ui::AssistantSettings tab(*s.model);
    settle();
    auto* field = tab.findChild<QLineEdit*>("keyField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), "Paste your OpenAI API key");
    EXPECT_TRUE(showsText(tab, "Kept in your keychain."));
    EXPECT_NE(titled(tab, "Get a key from OpenAI"), nullptr);
    auto* save = abstractButtonNamed(tab, "saveKey");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    // Line breaks alone never enable Save: the same trim as the save.
    field->setText("\n \t");
    emit field->textEdited(field->text());
    EXPECT_FALSE(save->isEnabled());

    field->setText("  sk-live  ");
    emit field->textEdited(field->text());
    ASSERT_TRUE(save->isEnabled());
    save->click();
    settle();
    EXPECT_EQ(s.stage->keys[AssistantProvider::openAI], "sk-live");
    EXPECT_TRUE(s.assistant->keyed().contains(AssistantProvider::openAI));
    EXPECT_TRUE(showsText(tab, "Saved. Ostrilan only sends it to OpenAI.")) << labels(tab);
    ASSERT_TRUE(waitUntil([&] { return tab.findChild<QWidget*>("hostedModel") != nullptr; }));
    renderAll(tab, "assistant-settings-keyed");

    // A keyring that fails on removal keeps the key and says so.
    s.stage->keyringDown = "The keyring is locked.";
    abstractButtonNamed(tab, "removeKey")->click();
    settle();
    EXPECT_TRUE(showsText(tab, "Couldn't save the key: The keyring is locked."));
    EXPECT_TRUE(s.assistant->keyed().contains(AssistantProvider::openAI));
    EXPECT_EQ(s.stage->keys[AssistantProvider::openAI], "sk-live");

    s.stage->keyringDown.reset();
    abstractButtonNamed(tab, "removeKey")->click();
    settle();
    EXPECT_TRUE(showsText(tab, "Removed."));
    EXPECT_FALSE(s.assistant->keyed().contains(AssistantProvider::openAI));
    EXPECT_NE(tab.findChild<QLineEdit*>("keyField"), nullptr);

    // Switching the provider clears a half-typed key and the message.
    tab.findChild<QLineEdit*>("keyField")->setText("half");
    emit tab.findChild<QLineEdit*>("keyField")->textEdited("half");
    tab.findChild<QRadioButton*>("provider:grok")->setChecked(true);
    settle();
    EXPECT_EQ(s.assistant->provider(), AssistantProvider::grok);
    EXPECT_EQ(tab.keyDraft(), "");
    EXPECT_FALSE(tab.keyMessage());
    EXPECT_EQ(tab.findChild<QLineEdit*>("keyField")->placeholderText(), "Paste your xAI API key");
    renderAll(tab, "assistant-settings-nokey");

    // The local server's section without a server.
    tab.findChild<QRadioButton*>("provider:ollama")->setChecked(true);
    settle();
    EXPECT_TRUE(showsText(tab, "Ollama isn't running."));
    // The other OS's on-device model is never offered here.
    EXPECT_EQ(tab.findChild<QRadioButton*>("provider:apple"), nullptr);
}
