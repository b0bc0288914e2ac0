#pragma once
// What the assistant screen and its settings tab show for a state of the assistant model: the
// header's tag, the set-up banner, the welcome's questions, the buttons under an answer, the ask
// bar's send button, a failed answer's card and offers, the free-and-ask dialog, and the texts of
// each provider's settings section. Plain functions, so they are tested without a display.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/AssistantActions.h"
#include "assistant/AssistantRecords.h"
#include "assistant/AssistantTurn.h"
#include "assistant/CodexCLI.h"
#include "ui/screens/memory/RowAction.h"
#include "ui/theme/Tint.h"

namespace ostrilan::ui::AssistantText {

// "Apple", "Ollama", "Anthropic", "OpenAI", "OpenAI", "xAI".
std::string makerName(AssistantProvider provider);
// The web page of the provider's console where keys are made; empty for the others.
std::string keyPage(AssistantProvider provider);

struct HeaderLook {
    std::optional<std::string> model; // none for the on-device model or without a name
    std::string tag;                  // "On this computer" or "Sends a summary to …"
    Tint tint;
    std::string symbol;
    std::string help; // the provider's privacy note
    bool newConversation = false;
    bool operator==(const HeaderLook&) const = default;
};
HeaderLook header(AssistantProvider provider, const std::optional<std::string>& chosenModel, bool hasTurns);

struct Banner {
    std::string title, message;
    bool operator==(const Banner&) const = default;
};
std::optional<Banner> banner(AssistantProvider provider, const std::optional<std::string>& setupNeeded);

// The welcome's caps line: "Ask Ostrilan · answers from " + the provider's name.
std::string welcomeCaption(AssistantProvider provider);
inline constexpr const char* welcomeTitle = "What would you like to know about this computer?";
inline constexpr const char* welcomeText = "Answers use what Ostrilan measures right now. A suggested fix "
                                           "comes as a button, and nothing happens until you click it.";
inline constexpr const char* welcomeHelp =
    "Memory and swap, every running app, temperatures, the disk scan and your local models.";
// Five to seven questions: `largestApp` is the first app of the memory list, `serverUp` whether
// the local model server answered its last poll.
std::vector<std::string> suggestions(const std::optional<std::string>& largestApp, bool serverUp);
// "Ask “question”".
std::string questionHelp(const std::string& question);

inline constexpr const char* lookingText = "Looking at your computer…";
std::string actionSymbol(AssistantAction::Kind kind);
std::string actionHelp(const AssistantAction& action);

struct SendLook {
    bool enabled = false;
    bool active = false; // the accent circle
    std::string symbol;  // "stop.fill" or "arrow.up"
    std::string help;    // "Stop" or "Ask (Enter)"
    std::string accessible;
    bool operator==(const SendLook&) const = default;
};
// One trim of white space and line breaks, as the model's own.
bool blank(const std::string& text);
SendLook send(const std::string& draft, bool isResponding);
inline constexpr const char* askPlaceholder = "Ask about this computer…";

// A failed answer's card.
struct Offer {
    AssistantRecovery recovery;
    std::string title, symbol;
    std::optional<std::string> help; // none for the settings link
    bool primary = false;
    bool operator==(const Offer&) const = default;
};
struct Figure {
    std::string label, value;
    std::optional<std::string> caption;
    bool operator==(const Figure&) const = default;
};
struct FailureLook {
    std::string title, explanation;
    std::vector<Figure> figures; // three for a model that didn't fit, else none
    double meter = 0;            // the share already free
    bool freeing = false;        // "Freeing memory, then asking again…" in place of the offers
    std::vector<Offer> offers;
    bool operator==(const FailureLook&) const = default;
};
inline constexpr const char* freeingText = "Freeing memory, then asking again…";

// What the offers depend on beside the failure.
struct Situation {
    std::vector<ReliefStep> plan;
    std::map<std::string, bool> choices;
    std::optional<std::string> smallerModel; // another installed chat model that fits now
    bool onDeviceAvailable = false;          // never here
};
std::vector<AssistantRecovery> options(const AssistantFailure& failure, AssistantProvider provider,
                                       const Situation& situation);
std::optional<std::string> help(const AssistantRecovery& recovery);
std::string symbol(const AssistantRecovery& recovery);
FailureLook failure(const AssistantTurn& turn, bool isLatest, AssistantProvider provider, bool isResponding,
                    bool reliefRunning, const Situation& situation);

// "Free about … and ask again?" with a line per step.
Confirmation freeConfirmation(const std::vector<ReliefStep>& steps);

// The settings tab.
// The provider picker's option: the shown name, "  (on this computer)" after the local ones.
std::string providerOption(AssistantProvider provider);

struct KeyRow {
    bool saved = false;
    std::string caption;
    std::string placeholder; // no key: "Paste your … API key"
    std::string getKey;      // no key: "Get a key from …"
    bool operator==(const KeyRow&) const = default;
};
KeyRow keyRow(AssistantProvider provider, bool saved, const std::optional<std::string>& message);
// The message after a save: "Saved. …", "Removed." or "Couldn't save the key: …".
std::string saveMessage(AssistantProvider provider, const std::string& key,
                        const std::optional<std::string>& failure);

struct CodexStatus {
    std::optional<std::string> caption;
    std::string status;     // the status text, when no button stands there
    std::string button;     // "Sign In with ChatGPT", "Cancel", "Sign out" or none
    bool openAgain = false; // "Open the sign-in page again"
    bool modelRow = false;
    bool operator==(const CodexStatus&) const = default;
};
CodexStatus codex(const std::optional<CodexCLI::SignIn>& signIn, bool signingIn,
                  const std::optional<std::string>& signInURL);
// The sign-in page is opened only when it is https on the provider's own host.
bool openableSignIn(const std::optional<std::string>& url);

// The local model server's note without a chat model.
std::string ollamaNote(bool serverUp);
// "name · size · fit".
std::string modelOption(const std::string& name, int64_t size, LLMGuard::Fit::Verdict verdict);
std::string verdictWord(LLMGuard::Fit::Verdict verdict);

// The Codex model field's value as stored: trimmed of spaces and tabs, none when empty.
std::optional<std::string> codexModel(const std::string& typed);
// The hosted picker's options: a chosen name missing from the offered ones comes first.
std::vector<std::string> modelOptions(const std::vector<std::string>& offered,
                                      const std::optional<std::string>& chosen);

} // namespace ostrilan::ui::AssistantText
