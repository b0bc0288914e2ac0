// The assistant screen's and settings tab's texts for given states of the assistant model: the
// header's tag per provider, the welcome's questions, the buttons under an answer, the send
// button while typing and answering, each kind of failed answer with its offers, the free-and-ask
// dialog, and each provider's settings section with and without a key.
#include <gtest/gtest.h>

#include "memory/MemoryRelief.h"
#include "ui/screens/assistant/AssistantText.h"

using namespace ostrilan;
using namespace ostrilan::ui;
namespace T = ostrilan::ui::AssistantText;

namespace {

// Every step gets the same consequence, "It goes.", so the confirmation test can spell out its
// whole message. Only the id, title, gain and recommendation vary, and those are what decide which
// steps count towards the memory to free.
ReliefStep step(std::string id, std::string title, int64_t gain, bool recommended) {
    ReliefStep s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.consequence = "It goes.";
    s.gain = gain;
    s.recommended = recommended;
    return s;
}

// Keeps the offers in the order they are shown, so comparing the result with a list checks their
// number, their order and their wording at once.
std::vector<std::string> titles(const T::FailureLook& look) {
    std::vector<std::string> out;
    for (const auto& offer : look.offers)
        out.push_back(offer.title);
    return out;
}

// Passing `std::nullopt` gives a turn that failed without a known kind, since `failed` is set
// either way. The text matters too: for a failure without a kind and for a setup failure it comes
// back unchanged as the explanation.
AssistantTurn failedTurn(std::optional<AssistantFailure> failure, std::string text = "It broke.") {
    AssistantTurn turn;
    turn.role = AssistantTurn::Role::assistant;
    turn.text = std::move(text);
    turn.failed = true;
    turn.failure = std::move(failure);
    return turn;
}

} // namespace

TEST(AssistantText, HeaderTagFollowsTheProvider) {
    // The last argument comes back as `newConversation`, and the stored model name is passed
    // through as it is for a provider that shows one.
    auto ollama = T::header(AssistantProvider::ollama, std::string("qwen3:4b"), false);
    EXPECT_EQ(ollama.tag, "On this computer");
    EXPECT_EQ(ollama.tint, Tint(&ThemeColors::success));
    EXPECT_EQ(ollama.symbol, "lock.fill");
    EXPECT_EQ(ollama.model, std::optional<std::string>("qwen3:4b"));
    EXPECT_FALSE(ollama.newConversation);

    auto grok = T::header(AssistantProvider::grok, std::nullopt, true);
    EXPECT_EQ(grok.tag, "Sends a summary to xAI");
    EXPECT_EQ(grok.tint, Tint(&ThemeColors::warning));
    EXPECT_EQ(grok.symbol, "icloud.and.arrow.up");
    // The help is compared with the model's own privacy note instead of a literal, so the header
    // and the note can't drift apart.
    EXPECT_EQ(grok.help, Assistant::privacyNote(AssistantProvider::grok));
    EXPECT_TRUE(grok.newConversation);

    // The on-device model never shows a model name, even a stored one.
    EXPECT_FALSE(T::header(AssistantProvider::apple, std::string("x"), false).model);
    // The tag names the company that receives the summary, not the provider the user picked:
    // Claude gives Anthropic and Codex gives OpenAI.
    EXPECT_EQ(T::header(AssistantProvider::claude, std::nullopt, false).tag, "Sends a summary to Anthropic");
    EXPECT_EQ(T::header(AssistantProvider::codex, std::nullopt, false).tag, "Sends a summary to OpenAI");
}

TEST(AssistantText, BannerOnlyWhileSetUpIsNeeded) {
    // No setup message means no banner at all, not an empty one. With a message, the title is
    // built from the provider's name and the message is shown word for word.
    EXPECT_FALSE(T::banner(AssistantProvider::ollama, std::nullopt));
    auto banner = T::banner(AssistantProvider::ollama, std::string("Start it."));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->title, "Ollama isn't ready");
    EXPECT_EQ(banner->message, "Start it.");
}

TEST(AssistantText, WelcomeQuestionsFollowTheMonitors) {
    EXPECT_EQ(T::welcomeCaption(AssistantProvider::ollama), "Ask Ostrilan \u00B7 answers from Ollama");
    // With no app to name and the flag off, exactly these five questions remain, in this order.
    EXPECT_EQ(T::suggestions(std::nullopt, false),
              (std::vector<std::string>{"Why is my computer slow right now?", "What's using my memory?",
                                        "What's in swap, and should I care?", "What can I safely delete?",
                                        "Give me a quick health check."}));
    auto seven = T::suggestions(std::string("Firefox"), true);
    // The named app and the flag add one question each, so 5 + 2 = 7. The checks on places 2 and 5
    // pin where the two are inserted, and the size is asserted first because both places are read
    // by index.
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[2], "Why does Firefox use so much memory?");
    EXPECT_EQ(seven[5], "Which local model can I run right now?");
    EXPECT_EQ(T::questionHelp("What can I safely delete?"), "Ask \u201CWhat can I safely delete?\u201D");
}

TEST(AssistantText, AnswerButtonsCarrySymbolAndHelp) {
    struct Case {
        AssistantAction action;
        std::string title, symbol, help;
    } cases[] = {
        {AssistantAction::quit("a1", "Firefox"), "Quit Firefox", "xmark.circle",
         "Asks first, then quits Firefox."},
        {AssistantAction::relaunch("a1", "Firefox"), "Relaunch Firefox", "arrow.clockwise.circle",
         "Asks first, then quits Firefox and opens it again, which gives back the memory it built up."},
        {AssistantAction::stop("j1", "vite"), "Stop vite", "stop.circle", "Asks first, then stops vite."},
        {AssistantAction::unload("llama3"), "Unload llama3", "eject",
         "Unloads llama3 from memory right away. It loads again the next time something asks for it."},
        {AssistantAction::open(AppSection::storage), "Open Storage", "arrow.right.circle", "Opens Storage."},
        {AssistantAction::reviewSafe(), "Add safe items to Review", "plus.circle",
         "Adds every safe item to Review and opens it. Nothing is removed until you confirm there."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.title(), c.title);
        // The symbol depends on the kind alone, while the help takes the whole action because it
        // names the app, process, model or section. The title printed on failure tells which row
        // of the table it was.
        EXPECT_EQ(T::actionSymbol(c.action.kind), c.symbol) << c.title;
        EXPECT_EQ(T::actionHelp(c.action), c.help);
    }
}

TEST(AssistantText, SendButtonWhileTypingAndAnswering) {
    // A draft of nothing but spaces, tabs or line breaks counts as empty, so there is nothing to
    // send. The arrow stays, and only its state changes.
    for (const char* empty : {"", "   ", "\t", "\n\n", " \n\t "}) {
        auto look = T::send(empty, false);
        EXPECT_FALSE(look.enabled) << '"' << empty << '"';
        EXPECT_FALSE(look.active);
        EXPECT_EQ(look.symbol, "arrow.up");
    }
    // One visible character is enough to enable sending. The tooltip carries the shortcut, while
    // the accessible name leaves it out.
    auto typed = T::send("a", false);
    EXPECT_TRUE(typed.enabled);
    EXPECT_TRUE(typed.active);
    EXPECT_EQ(typed.help, "Ask (Enter)");
    EXPECT_EQ(typed.accessible, "Ask");
    // Streaming: a stop button, enabled even with an empty draft.
    auto stop = T::send("", true);
    // Answering wins over the draft: the same empty text that disables the button above must leave
    // it usable here, or a running answer could not be stopped.
    EXPECT_TRUE(stop.enabled);
    EXPECT_TRUE(stop.active);
    EXPECT_EQ(stop.symbol, "stop.fill");
    EXPECT_EQ(stop.help, "Stop");
    EXPECT_EQ(stop.accessible, "Stop");
}

TEST(AssistantText, FailureWithoutKindOffersOnlyTryAgain) {
    // The arguments after the turn are whether it is the latest one, the provider, whether an
    // answer is running, whether memory is being freed, and the memory situation.
    auto look = T::failure(failedTurn(std::nullopt), true, AssistantProvider::ollama, false, false, {});
    EXPECT_EQ(look.title, "No answer this time");
    EXPECT_EQ(look.explanation, "It broke.");
    ASSERT_EQ(look.offers.size(), 1u);
    EXPECT_EQ(look.offers[0].title, "Try again");
    EXPECT_FALSE(look.offers[0].primary); // a lone offer is secondary
}

TEST(AssistantText, SetupFailureOffersSettingsFirst) {
    AssistantFailure setup;
    setup.kind = AssistantFailure::Kind::setup;
    auto look =
        T::failure(failedTurn(setup, "Add a key."), true, AssistantProvider::claude, false, false, {});
    // The title names the provider, and the explanation is the turn's own text, here "Add a key.",
    // not a fixed sentence.
    EXPECT_EQ(look.title, "Claude needs setting up");
    EXPECT_EQ(look.explanation, "Add a key.");
    EXPECT_EQ(titles(look), (std::vector<std::string>{"Open Settings", "Try again"}));
    EXPECT_TRUE(look.offers[0].primary);
    EXPECT_FALSE(look.offers[0].help); // a settings link has no help
    EXPECT_EQ(look.offers[0].symbol, "gearshape");
    EXPECT_FALSE(look.offers[1].primary);
}

TEST(AssistantText, MemoryFailureFiguresAndOffers) {
    // The model needs 9 GB and 5 GB are available, a gap of 4 GB, yet 5.5 GB are to be freed. The
    // extra 1.5 GB is what the third figure's caption calls room for the user's apps.
    AssistantFailure memory{AssistantFailure::Kind::notEnoughMemory, "llama3:70b", 9'000'000'000,
                            5'000'000'000, 5'500'000'000};
    T::Situation little;
    // Without recorded choices only recommended steps count, so the plan frees 1 GB from "Quit A"
    // and ignores the 9 GB of "Quit B". That is short of the 5.5 GB asked for.
    little.plan = {step("a", "Quit A", 1'000'000'000, true), step("b", "Quit B", 9'000'000'000, false)};
    auto look = T::failure(failedTurn(memory), true, AssistantProvider::ollama, false, false, little);
    EXPECT_EQ(look.title, "Not enough free memory for llama3:70b");
    ASSERT_EQ(look.figures.size(), 3u);
    EXPECT_EQ(look.figures[2].label, "Free up about");
    EXPECT_EQ(look.figures[2].value, MemoryRelief::memoryText(5'500'000'000));
    EXPECT_EQ(look.figures[2].caption, std::optional<std::string>("with room for your apps"));
    // The meter is the available memory over available plus what is to be freed, 5 / (5 + 5.5),
    // about 0.476. It is not 5 / 9, because the room for apps is part of the goal.
    EXPECT_NEAR(look.meter, 5.0 / 10.5, 1e-9);
    // The recommended step frees too little: the memory screen is offered instead.
    EXPECT_EQ(titles(look), (std::vector<std::string>{"Choose what to free\u2026", "Try again"}));
    EXPECT_TRUE(look.offers[0].primary);

    // Choosing the big step too (a recorded choice beats the recommendation) frees enough.
    T::Situation enough = little;
    // Choices are looked up by step id. "a" has no entry and stays in through its recommendation,
    // so both steps count: 1 + 9 = 10 GB, more than the 5.5 GB needed.
    enough.choices = {{"b", true}};
    // A smaller model adds the switch offer. The situation above has none, which is why its list
    // goes straight to "Try again".
    enough.smallerModel = "qwen3:4b";
    look = T::failure(failedTurn(memory), true, AssistantProvider::ollama, false, false, enough);
    ASSERT_EQ(look.offers.size(), 3u);
    EXPECT_EQ(look.offers[0].title, "Free " + MemoryRelief::memoryText(10'000'000'000) + " and ask again");
    EXPECT_EQ(look.offers[0].help, std::optional<std::string>("Quit A, Quit B"));
    EXPECT_EQ(look.offers[1].title, "Switch to qwen3:4b");
    EXPECT_EQ(look.offers[2].title, "Try again");
    // No on-device offer is made here.
    for (const auto& offer : look.offers)
        EXPECT_FALSE(std::holds_alternative<AssistantRecovery::SwitchProvider>(offer.recovery.choice));

    // Figures of nothing read "0 MB".
    AssistantFailure none{AssistantFailure::Kind::notEnoughMemory, "m", 0, -5, 0};
    // Taken literally, -5 / (-5 + 0) would give a full meter of 1, so amounts that aren't positive
    // have to be caught before dividing. The turn isn't the latest one here, and its figures are
    // still filled in.
    look = T::failure(failedTurn(none), false, AssistantProvider::ollama, false, false, {});
    EXPECT_EQ(look.figures[0].value, "0 MB");
    EXPECT_EQ(look.meter, 0);
}

// A model bigger than the computer: what it needs against what the computer has, and no freeing.
TEST(AssistantText, AModelBiggerThanTheComputerOffersNoFreeing) {
    // The last number is the computer's total memory, 23 GB, which the earlier failures leave out.
    // The model needs 38.6 GB, so even an empty computer could not hold it.
    AssistantFailure memory{AssistantFailure::Kind::notEnoughMemory,
                            "llama3:70b",
                            38'600'000'000,
                            20'000'000'000,
                            0,
                            23'000'000'000};
    T::Situation situation;
    // This step is recommended and large on purpose: 20 + 30 = 50 GB would look like enough for
    // 38.6 GB. The freeing offer must still be left out, because the total decides first.
    situation.plan = {step("a", "Quit A", 30'000'000'000, true)};
    situation.smallerModel = "qwen3:4b";
    auto look = T::failure(failedTurn(memory), true, AssistantProvider::ollama, false, false, situation);
    EXPECT_EQ(look.title, "Not enough memory for llama3:70b");
    // This fixed explanation replaces the turn's own text, "It broke.", which the helper filled
    // in.
    EXPECT_EQ(look.explanation, "It needs more memory than this computer has, so freeing some won't make "
                                "room. Answer with something lighter.");
    // Two figures instead of three: the amount to free up has no meaning when freeing can't help.
    ASSERT_EQ(look.figures.size(), 2u);
    EXPECT_EQ(look.figures[1].label, "This computer has");
    EXPECT_EQ(look.figures[1].value, MemoryRelief::memoryText(23'000'000'000));
    EXPECT_EQ(titles(look), (std::vector<std::string>{"Switch to qwen3:4b", "Try again"}));
}
// Each case starts from the setup failure, which has two offers when its turn is the latest and
// nothing is running, and changes one flag: not the latest, then an answer running, then memory
// being freed. Any one of them removes the offers.
TEST(AssistantText, OffersOnlyOnTheLatestIdleTurn) {
    AssistantFailure setup;
    setup.kind = AssistantFailure::Kind::setup;
    EXPECT_TRUE(
        T::failure(failedTurn(setup), false, AssistantProvider::grok, false, false, {}).offers.empty());
    EXPECT_TRUE(T::failure(failedTurn(setup), true, AssistantProvider::grok, true, false, {}).offers.empty());
    auto freeing = T::failure(failedTurn(setup), true, AssistantProvider::grok, false, true, {});
    EXPECT_TRUE(freeing.freeing);
    EXPECT_TRUE(freeing.offers.empty());
}

TEST(AssistantText, FreeConfirmationListsEveryStep) {
    // The title adds up the gains of the steps passed in, 1 + 2 = 3 GB. The message has one bullet
    // per step, made of its title and consequence, with line breaks only between bullets and none
    // at the end.
    auto c = T::freeConfirmation(
        {step("a", "Quit A", 1'000'000'000, true), step("b", "Quit B", 2'000'000'000, true)});
    EXPECT_EQ(c.title, "Free about " + MemoryRelief::memoryText(3'000'000'000) + " and ask again?");
    EXPECT_EQ(c.message, "\u2022 Quit A: It goes.\n\u2022 Quit B: It goes.");
    EXPECT_EQ(c.confirm, "Free and Ask Again");
}

TEST(AssistantText, KeySectionWithAndWithoutKey) {
    auto none = T::keyRow(AssistantProvider::claude, false, std::nullopt);
    EXPECT_EQ(none.caption, "Kept in your keychain.");
    EXPECT_EQ(none.placeholder, "Paste your Anthropic API key");
    EXPECT_EQ(none.getKey, "Get a key from Anthropic");
    auto saved = T::keyRow(AssistantProvider::grok, true, std::nullopt);
    EXPECT_EQ(saved.caption, "Saved in your keychain. Ostrilan only sends it to xAI.");
    // A message left by the last save or removal takes the caption's place, in front of the text
    // about the keychain.
    EXPECT_EQ(T::keyRow(AssistantProvider::openAI, false, std::string("Removed.")).caption, "Removed.");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix and not for the text somewhere in the address.
    EXPECT_EQ(T::keyPage(AssistantProvider::openAI).rfind("https://", 0), 0u);

    EXPECT_EQ(T::saveMessage(AssistantProvider::openAI, "  sk-1 ", std::nullopt),
              "Saved. Ostrilan only sends it to OpenAI.");
    // One trim decides both Save and what saving does: a draft of line breaks is blank.
    EXPECT_TRUE(T::blank("\n \t\n"));
    // Saving an empty draft removes the key, so the message says so. An error comes before both:
    // with one, the same empty draft reports the failure instead of "Removed."
    EXPECT_EQ(T::saveMessage(AssistantProvider::openAI, "", std::nullopt), "Removed.");
    EXPECT_EQ(T::saveMessage(AssistantProvider::openAI, "", std::string("No keyring.")),
              "Couldn't save the key: No keyring.");
}

TEST(AssistantText, OtherProviderSections) {
    EXPECT_EQ(T::providerOption(AssistantProvider::ollama), "Ollama  (on this computer)");
    EXPECT_EQ(T::providerOption(AssistantProvider::grok), "Grok");
    EXPECT_EQ(T::ollamaNote(false), "Ollama isn't running.");
    EXPECT_NE(T::ollamaNote(true).find("ollama pull"), std::string::npos);
    EXPECT_EQ(T::modelOption("qwen3:4b", 2'500'000'000, LLMGuard::Fit::Verdict::tooBig),
              "qwen3:4b \u00B7 " + MemoryRelief::memoryText(2'500'000'000) + " \u00B7 won't fit now");

    // Spaces and tabs around a typed model name are cut off, and a name that is blank after that
    // counts as no model chosen, not as an empty name.
    EXPECT_EQ(T::codexModel("  gpt-5\t"), std::optional<std::string>("gpt-5"));
    EXPECT_FALSE(T::codexModel(" \t"));
    // A stored model that is no longer in the list is put first, so the picker can still show the
    // current choice. One that is in the list is neither moved nor repeated.
    EXPECT_EQ(T::modelOptions({"a", "b"}, std::string("old")), (std::vector<std::string>{"old", "a", "b"}));
    EXPECT_EQ(T::modelOptions({"a", "b"}, std::string("b")), (std::vector<std::string>{"a", "b"}));
}

TEST(AssistantText, CodexStatesAndTheSignInLink) {
    // No sign-in state yet means the check is still running. The model row is already there and
    // goes away only once the tool turns out not to be installed.
    auto checking = T::codex(std::nullopt, false, std::nullopt);
    EXPECT_EQ(checking.status, "Checking\u2026");
    EXPECT_TRUE(checking.modelRow);
    auto missing = T::codex(CodexCLI::SignIn{CodexCLI::SignIn::Kind::notInstalled, {}}, false, std::nullopt);
    EXPECT_FALSE(missing.modelRow);
    EXPECT_NE(missing.caption->find("npm install"), std::string::npos);
    EXPECT_EQ(missing.caption->find("brew"), std::string::npos);
    auto out = CodexCLI::SignIn{CodexCLI::SignIn::Kind::signedOut, {}};
    EXPECT_EQ(T::codex(out, false, std::nullopt).button, "Sign In with ChatGPT");
    // The state is still signed out while the browser is open. The second argument turns the
    // button into "Cancel", and the address decides whether the page can be opened again.
    auto signing = T::codex(out, true, std::string("https://auth.openai.com/x"));
    EXPECT_EQ(signing.button, "Cancel");
    EXPECT_EQ(signing.caption, std::optional<std::string>("Finish signing in in your browser\u2026"));
    EXPECT_TRUE(signing.openAgain);
    // Each address breaks one rule: the first has the right host but not https, the second only
    // begins with openai.com and belongs to another domain, the third is another host, and the
    // last two aren't web addresses.
    for (const char* bad : {"http://auth.openai.com/x", "https://openai.com.evil.test/x",
                            "https://evil.test/", "file:///etc/passwd", "javascript:alert(1)"})
        EXPECT_FALSE(T::codex(out, true, std::string(bad)).openAgain) << bad;
    auto in =
        T::codex(CodexCLI::SignIn{CodexCLI::SignIn::Kind::signedIn, "Signed in as a@b"}, false, std::nullopt);
    EXPECT_EQ(in.button, "Sign out");
    EXPECT_EQ(in.caption, std::optional<std::string>("Signed in as a@b"));
}
