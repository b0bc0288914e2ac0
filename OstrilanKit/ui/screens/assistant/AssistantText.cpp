/*
 * Turns assistant state into the words, symbols and flags the assistant's screens show, without
 * touching widgets or keeping state. Each function takes everything it needs as arguments and
 * returns a string or a small struct. For a failed answer, options() decides which ways out make
 * sense, and failure() wraps them with title, symbol and help for display. The key and Codex
 * functions do the same for the settings page, which also depends on some exact button titles from
 * here.
 */
#include "ui/screens/assistant/AssistantText.h"

#include <algorithm>
#include <numeric>

#include "foundation/AppSection.h"
#include "memory/MemoryRelief.h"

namespace ostrilan::ui::AssistantText {

namespace {

std::string memoryText(int64_t bytes) {
    return MemoryRelief::memoryText(bytes);
}

// Cuts the given characters from both ends and leaves those inside alone. For " a b " and a space,
// first is 1 and last is 3, so substr(1, 3) gives "a b". Text made up only of those characters has
// no first match and gives an empty string.
std::string trimmed(const std::string& text, const char* characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

} // namespace

// Names the company behind a provider, so Codex and the OpenAI API share one answer. The switch
// has no default, which lets the compiler warn when a new provider is not handled; the return
// after it covers values outside the enumerators.
std::string makerName(AssistantProvider provider) {
    switch (provider) {
    case AssistantProvider::apple:
        return "Apple";
    case AssistantProvider::ollama:
        return "Ollama";
    case AssistantProvider::claude:
        return "Anthropic";
    case AssistantProvider::codex:
    case AssistantProvider::openAI:
        return "OpenAI";
    case AssistantProvider::grok:
        return "xAI";
    }
    return {};
}

std::string keyPage(AssistantProvider provider) {
    switch (provider) {
    case AssistantProvider::claude:
        return "https://console.anthropic.com/settings/keys";
    case AssistantProvider::openAI:
        return "https://platform.openai.com/api-keys";
    case AssistantProvider::grok:
        return "https://console.x.ai";
    // The providers without an API key have no page, and the empty string tells callers so.
    default:
        return {};
    }
}

// Everything about privacy in the header, from the tag to the tint and symbol, follows from the
// single isLocal() answer, so the parts cannot contradict each other.
HeaderLook header(AssistantProvider provider, const std::optional<std::string>& chosenModel, bool hasTurns) {
    HeaderLook look;
    // Apple's provider shows no model name even if one is stored, and an empty name counts as
    // none.
    if (provider != AssistantProvider::apple && chosenModel && !chosenModel->empty())
        look.model = chosenModel;
    const bool local = Assistant::isLocal(provider);
    look.tag = local ? "On this computer" : "Sends a summary to " + makerName(provider);
    look.tint = local ? Tint(&ThemeColors::success) : Tint(&ThemeColors::warning);
    look.symbol = local ? "lock.fill" : "icloud.and.arrow.up";
    look.help = Assistant::privacyNote(provider);
    look.newConversation = hasTurns;
    return look;
}

// The presence of setupNeeded is the whole condition: no reason means no banner, and a reason
// becomes the banner's text unchanged.
std::optional<Banner> banner(AssistantProvider provider, const std::optional<std::string>& setupNeeded) {
    if (!setupNeeded) return std::nullopt;
    return Banner{Assistant::title(provider) + " isn't ready", *setupNeeded};
}

std::string welcomeCaption(AssistantProvider provider) {
    return "Ask Ostrilan \u00B7 answers from " + Assistant::title(provider);
}

// Five questions are fixed and two depend on the situation, so the list has five to seven entries.
// The one about the largest app comes third when there is one, and the one about local models is
// offered only while the server is up.
std::vector<std::string> suggestions(const std::optional<std::string>& largestApp, bool serverUp) {
    std::vector<std::string> list{"Why is my computer slow right now?", "What's using my memory?"};
    if (largestApp) list.push_back("Why does " + *largestApp + " use so much memory?");
    list.push_back("What's in swap, and should I care?");
    list.push_back("What can I safely delete?");
    if (serverUp) list.push_back("Which local model can I run right now?");
    list.push_back("Give me a quick health check.");
    return list;
}

std::string questionHelp(const std::string& question) {
    return "Ask \u201C" + question + "\u201D";
}

std::string actionSymbol(AssistantAction::Kind kind) {
    using Kind = AssistantAction::Kind;
    switch (kind) {
    case Kind::quit:
        return "xmark.circle";
    case Kind::relaunch:
        return "arrow.clockwise.circle";
    case Kind::stop:
        return "stop.circle";
    case Kind::unload:
        return "eject";
    case Kind::open:
        return "arrow.right.circle";
    case Kind::reviewSafe:
        return "plus.circle";
    }
    return {};
}

// The texts for quit, relaunch and stop promise a confirmation, while unload says it acts right
// away. The code that carries out an action has to keep to that. Unload names the action's target,
// the other three its name.
std::string actionHelp(const AssistantAction& action) {
    using Kind = AssistantAction::Kind;
    switch (action.kind) {
    case Kind::quit:
        return "Asks first, then quits " + action.name + ".";
    case Kind::relaunch:
        return "Asks first, then quits " + action.name +
               " and opens it again, which gives back the memory it built up.";
    case Kind::stop:
        return "Asks first, then stops " + action.name + ".";
    case Kind::unload:
        return "Unloads " + action.target +
               " from memory right away. It loads again the next time something asks for it.";
    case Kind::open:
        return "Opens " + std::string(AppSections::title(action.section)) + ".";
    case Kind::reviewSafe:
        return "Adds every safe item to Review and opens it. Nothing is removed until you confirm there.";
    }
    return {};
}

// Counts line breaks as blank too, unlike codexModel(), which strips only spaces and tabs. A draft
// of "\n " is therefore blank.
bool blank(const std::string& text) {
    return trimmed(text, " \t\n\r\v\f").empty();
}

// One button serves as both send and stop. While an answer is coming it works even with an empty
// draft, since it then stops the answer; otherwise it needs some text.
SendLook send(const std::string& draft, bool isResponding) {
    SendLook look;
    const bool empty = blank(draft);
    look.active = !empty || isResponding;
    // By De Morgan this is the same condition as active, so the two flags agree in every case.
    look.enabled = !(empty && !isResponding);
    look.symbol = isResponding ? "stop.fill" : "arrow.up";
    look.help = isResponding ? "Stop" : "Ask (Enter)";
    look.accessible = isResponding ? "Stop" : "Ask";
    return look;
}

// Lists the ways out of a failure in order of preference, and the order matters: failure()
// highlights the first one. Setup and other failures have fixed lists, and only a lack of memory
// depends on the situation. Retry is part of every list.
std::vector<AssistantRecovery> options(const AssistantFailure& failure, AssistantProvider provider,
                                       const Situation& situation) {
    using Kind = AssistantFailure::Kind;
    switch (failure.kind) {
    case Kind::setup:
        return {{AssistantRecovery::OpenSettings{}}, {AssistantRecovery::Retry{}}};
    case Kind::other:
        return {{AssistantRecovery::Retry{}}};
    case Kind::notEnoughMemory:
        break;
    }
    std::vector<AssistantRecovery> list;
    std::vector<ReliefStep> chosen;
    int64_t gain = 0;
    for (const auto& step : situation.plan) {
        auto choice = situation.choices.find(step.id);
        // A tick the user has set or cleared wins over the recommendation; a step without an entry
        // in choices follows its recommended flag.
        const bool on = choice != situation.choices.end() ? choice->second : step.recommended;
        if (!on) continue;
        chosen.push_back(step);
        gain += step.gain;
    }
    // A model bigger than the computer's memory gets no freeing offer: no freeing makes room.
    if (failure.total == 0) {
        // Freeing is offered only if the chosen steps together gain enough. With 3 GB to free and
        // chosen steps of 2 GB and 0.5 GB, gain is 2.5 GB and the user is sent to choose more. The
        // emptiness check matters when toFree is zero: a gain of zero would pass, and the offer
        // would free nothing.
        if (!chosen.empty() && gain >= failure.toFree)
            list.push_back({AssistantRecovery::FreeAndRetry{std::move(chosen), gain}});
        else
            list.push_back({AssistantRecovery::ChooseWhatToFree{}});
    }
    if (situation.smallerModel) list.push_back({AssistantRecovery::UseModel{*situation.smallerModel}});
    // Switching to the on-device model is pointless when it is the provider that just failed.
    if (provider != AssistantProvider::apple && situation.onDeviceAvailable)
        list.push_back({AssistantRecovery::SwitchProvider{AssistantProvider::apple}});
    list.push_back({AssistantRecovery::Retry{}});
    return list;
}

// One overload per alternative of the variant, so a new kind of recovery does not compile until it
// gets its text here. Retry gives an empty string and OpenSettings gives no value, which are
// different results for the caller.
std::optional<std::string> help(const AssistantRecovery& recovery) {
    struct {
        std::optional<std::string> operator()(const AssistantRecovery::FreeAndRetry& c) const {
            std::string text;
            for (const auto& step : c.steps)
                text += (text.empty() ? "" : ", ") + step.title;
            return text;
        }
        std::optional<std::string> operator()(const AssistantRecovery::UseModel& c) const {
            return c.name + " fits in the memory that's free now. It becomes the model Ask Ostrilan uses.";
        }
        std::optional<std::string> operator()(const AssistantRecovery::SwitchProvider& c) const {
            return Assistant::title(c.provider) +
                   " answers on this computer too, without loading a model into your memory.";
        }
        std::optional<std::string> operator()(const AssistantRecovery::Retry&) const { return std::string(); }
        std::optional<std::string> operator()(const AssistantRecovery::ChooseWhatToFree&) const {
            return "The idle things Ostrilan would free aren't enough. Pick more on the Memory screen, then "
                   "ask again.";
        }
        std::optional<std::string> operator()(const AssistantRecovery::OpenSettings&) const {
            return std::nullopt;
        }
    } visitor;
    return std::visit(visitor, recovery.choice);
}

std::string symbol(const AssistantRecovery& recovery) {
    // Indexed by the variant's position, so the entries must stay in the order of its
    // alternatives. Reordering those would silently swap symbols, and adding one without an entry
    // would read past the end.
    static const char* const symbols[] = {"arrow.down.circle", "cpu",        "lock.laptopcomputer",
                                          "arrow.clockwise",   "memorychip", "gearshape"};
    return symbols[recovery.choice.index()];
}

// Builds the title, explanation and figures for any failed turn, then adds offers only where they
// can be acted on. Older turns keep their explanation without buttons.
FailureLook failure(const AssistantTurn& turn, bool isLatest, AssistantProvider provider, bool isResponding,
                    bool reliefRunning, const Situation& situation) {
    // A turn without a recorded failure is treated as a default-constructed one, so the code below
    // need not check again.
    const AssistantFailure shown = turn.failure.value_or(AssistantFailure{});
    FailureLook look;
    using Kind = AssistantFailure::Kind;
    switch (shown.kind) {
    case Kind::setup:
        look.title = Assistant::title(provider) + " needs setting up";
        look.explanation = turn.text;
        break;
    case Kind::other:
        look.title = "No answer this time";
        look.explanation = turn.text;
        break;
    case Kind::notEnoughMemory:
        // A total above zero marks a model that exceeds the computer's whole memory. The figures
        // then compare need with total, the meter is full, and options() leaves out freeing for
        // the same reason.
        if (shown.total > 0) {
            look.title = "Not enough memory for " + shown.model;
            look.explanation =
                "It needs more memory than this computer has, so freeing some won't make room. "
                "Answer with something lighter.";
            look.figures = {{"It needs", memoryText(shown.needed), std::nullopt},
                            {"This computer has", memoryText(shown.total), std::nullopt}};
            look.meter = 1.0;
            break;
        }
        look.title = "Not enough free memory for " + shown.model;
        look.explanation = "Loading it now would push your apps into swap and could freeze this computer. "
                           "Free some memory and ask again, or answer with something lighter.";
        look.figures = {{"Free now", memoryText(shown.available), std::nullopt},
                        {"It needs", memoryText(shown.needed), std::nullopt},
                        {"Free up about", memoryText(shown.toFree), std::string("with room for your apps")}};
        // The meter is the free share of what must be free in the end: with 6 GB available and 2
        // GB to free it is 6 / 8 = 0.75. The sum is used instead of needed because toFree includes
        // room for other apps. The lower bound of 1 avoids dividing by zero, and the clamp catches
        // negative input.
        look.meter = double(shown.available) / double(std::max<int64_t>(shown.available + shown.toFree, 1));
        look.meter = std::clamp(look.meter, 0.0, 1.0);
        break;
    }
    if (!isLatest) return look;
    // Tested before isResponding, so running relief shows as freeing even if an answer is under
    // way as well. Both cases return without offers, which keeps a second attempt from being
    // started from here.
    if (reliefRunning) {
        look.freeing = true;
        return look;
    }
    if (isResponding) return look;
    const auto list = options(shown, provider, situation);
    // The last value marks the preferred offer: the first of several. A lone Retry is not marked,
    // as there is nothing to prefer it over.
    for (const auto& option : list)
        look.offers.push_back({option, option.title(), symbol(option), help(option),
                               list.size() > 1 && option == list.front()});
    return look;
}

// Adds up the gain from the same steps it lists, so the title's amount always matches the lines
// below it. Each step takes one bulleted line, with breaks only between lines.
Confirmation freeConfirmation(const std::vector<ReliefStep>& steps) {
    int64_t gain = 0;
    std::string message;
    for (const auto& step : steps) {
        gain += step.gain;
        if (!message.empty()) message += "\n";
        message += "\u2022 " + step.title + ": " + step.consequence;
    }
    return Confirmation{"Free about " + memoryText(gain) + " and ask again?", message, "Free and Ask Again",
                        false};
}

std::string providerOption(AssistantProvider provider) {
    return Assistant::title(provider) + (Assistant::isLocal(provider) ? "  (on this computer)" : "");
}

// A message from the last save or removal takes the place of the standing caption. The placeholder
// and the link text are filled only when no key is saved, because the saved row has neither a
// field nor a link.
KeyRow keyRow(AssistantProvider provider, bool saved, const std::optional<std::string>& message) {
    KeyRow row;
    row.saved = saved;
    const std::string maker = makerName(provider);
    if (saved) {
        row.caption = message.value_or("Saved in your keychain. Ostrilan only sends it to " + maker + ".");
    } else {
        row.caption = message.value_or("Kept in your keychain.");
        row.placeholder = "Paste your " + maker + " API key";
        row.getKey = "Get a key from " + maker;
    }
    return row;
}

// The failure is tested first, so a removal that failed does not read as "Removed." A blank key
// without a failure means the key was taken away, matching how the settings page removes one.
std::string saveMessage(AssistantProvider provider, const std::string& key,
                        const std::optional<std::string>& failure) {
    if (failure) return "Couldn't save the key: " + *failure;
    if (blank(key)) return "Removed.";
    return "Saved. Ostrilan only sends it to " + makerName(provider) + ".";
}

// Fills either status or button, and the settings page tells the two layouts apart by the empty
// button. The button titles also select the action there, so changing one means changing both
// places.
CodexStatus codex(const std::optional<CodexCLI::SignIn>& signIn, bool signingIn,
                  const std::optional<std::string>& signInURL) {
    CodexStatus status;
    using Kind = CodexCLI::SignIn::Kind;
    // The model field stays visible while the sign-in state is still unknown and goes away only
    // once the CLI is known to be missing.
    status.modelRow = !signIn || signIn->kind != Kind::notInstalled;
    if (!signIn) {
        status.status = "Checking\u2026";
        return status;
    }
    switch (signIn->kind) {
    case Kind::notInstalled:
        status.caption = "Install it with npm: npm install -g @openai/codex. Then sign in here with your "
                         "ChatGPT account.";
        status.status = "The Codex CLI isn't installed";
        break;
    case Kind::signedOut:
        status.caption = signingIn ? "Finish signing in in your browser\u2026" : "Not signed in";
        // Whether the page can be opened again depends on the address alone; the signing-in flag
        // only changes the caption and the button.
        status.openAgain = openableSignIn(signInURL);
        status.button = signingIn ? "Cancel" : "Sign In with ChatGPT";
        break;
    case Kind::signedIn:
        status.caption = signIn->text;
        status.button = "Sign out";
        break;
    }
    return status;
}

// Accepts an address only if CodexCLI's own extraction gives back exactly the same text. An
// address with anything extra around it, or one the extraction does not recognise, compares
// unequal and is not offered as a link.
bool openableSignIn(const std::optional<std::string>& url) {
    return url && CodexCLI::signInURL(*url) == url;
}

std::string ollamaNote(bool serverUp) {
    return serverUp ? "No chat model is installed. A small one is enough, for example: ollama pull qwen3.5:4b"
                    : "Ollama isn't running.";
}

std::string verdictWord(LLMGuard::Fit::Verdict verdict) {
    using Verdict = LLMGuard::Fit::Verdict;
    switch (verdict) {
    case Verdict::loaded:
        return "Loaded";
    case Verdict::fits:
        return "Fits now";
    case Verdict::tight:
        return "Tight";
    case Verdict::tooBig:
        return "Won't fit now";
    }
    return {};
}

// The verdict stands at the end of a line here, so "Fits now" becomes "fits now". The character is
// taken as unsigned because tolower is undefined for negative values other than EOF.
std::string modelOption(const std::string& name, int64_t size, LLMGuard::Fit::Verdict verdict) {
    std::string word = verdictWord(verdict);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name + " \u00B7 " + memoryText(size) + " \u00B7 " + word;
}

// Runs on every edit of the model field, so it only trims and does not judge the name. Nothing
// left after trimming means no choice.
std::optional<std::string> codexModel(const std::string& typed) {
    std::string value = trimmed(typed, " \t");
    if (value.empty()) return std::nullopt;
    return value;
}

// Keeps the user's choice selectable when the provider's list lacks it or has not arrived. Offered
// {a, b} with chosen c gives {c, a, b}; with chosen b it stays {a, b}, so the choice does not
// appear twice.
std::vector<std::string> modelOptions(const std::vector<std::string>& offered,
                                      const std::optional<std::string>& chosen) {
    std::vector<std::string> list;
    if (chosen && !chosen->empty() && std::find(offered.begin(), offered.end(), *chosen) == offered.end())
        list.push_back(*chosen);
    list.insert(list.end(), offered.begin(), offered.end());
    return list;
}

} // namespace ostrilan::ui::AssistantText
