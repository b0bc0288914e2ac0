/*
 * Turns the assistant's providers, errors and recovery choices into stable ids and user-facing
 * sentences, and makes the small decisions behind them. Provider helpers come first and feed the
 * rest: key names go into messages, raw values into recovery ids. Errors take two paths,
 * describe() for the sentence and AssistantFailure::of() for the kind and memory figures. All of
 * it works on the values passed in and keeps no state beyond a constant provider list.
 */
#include "assistant/AssistantRecords.h"

#include "foundation/Fmt.h"

namespace ostrilan {
namespace Assistant {

// providerFromString() searches this list, so a provider left out of it can't be read back from
// its raw value.
const std::vector<AssistantProvider>& allProviders() {
    static const std::vector<AssistantProvider> all{AssistantProvider::apple,  AssistantProvider::ollama,
                                                    AssistantProvider::claude, AssistantProvider::codex,
                                                    AssistantProvider::openAI, AssistantProvider::grok};
    return all;
}

// These strings are also the account names in the keyring: changing one would leave its stored key
// unfound.
std::string toString(AssistantProvider provider) {
    switch (provider) {
    case AssistantProvider::apple:
        return "apple";
    case AssistantProvider::ollama:
        return "ollama";
    case AssistantProvider::claude:
        return "claude";
    case AssistantProvider::codex:
        return "codex";
    case AssistantProvider::openAI:
        return "openAI";
    case AssistantProvider::grok:
        return "grok";
    }
    // Reached just for a value outside the enum.
    return "ollama";
}

// Compares exactly, case included: "openAI" is found, "openai" gives nothing.
std::optional<AssistantProvider> providerFromString(const std::string& raw) {
    for (AssistantProvider provider : allProviders())
        if (toString(provider) == raw) return provider;
    return std::nullopt;
}

std::string title(AssistantProvider provider) {
    switch (provider) {
    case AssistantProvider::apple:
        return "Apple Intelligence";
    case AssistantProvider::ollama:
        return "Ollama";
    case AssistantProvider::claude:
        return "Claude";
    case AssistantProvider::codex:
        return "Codex (ChatGPT sign-in)";
    case AssistantProvider::openAI:
        return "OpenAI API (GPT)";
    case AssistantProvider::grok:
        return "Grok";
    }
    return {};
}

// The OpenAI title, "OpenAI API (GPT)", would read badly before the words "API key", so the short
// name is used there.
std::string keyName(AssistantProvider provider) {
    return provider == AssistantProvider::openAI ? std::string("OpenAI") : title(provider);
}

// Codex isn't local although its app runs here, because the questions go on to OpenAI.
bool isLocal(AssistantProvider provider) {
    return provider == AssistantProvider::apple || provider == AssistantProvider::ollama;
}

// Not the opposite of isLocal(): Codex is neither local nor in need of a key, as it uses its own
// sign-in.
bool needsKey(AssistantProvider provider) {
    return provider == AssistantProvider::claude || provider == AssistantProvider::openAI ||
           provider == AssistantProvider::grok;
}

std::string privacyNote(AssistantProvider provider) {
    // The hosted notes are built as `hosted`, the company's name, then `what`, so a change to
    // either part alters all three.
    const std::string hosted = "Each question sends a summary of this computer's status to ";
    const std::string what =
        ": app names, sizes and readings. Never file contents, file paths or browsing data.";
    switch (provider) {
    case AssistantProvider::apple:
        return "Runs on this computer with Apple's on-device model. Nothing leaves your computer.";
    case AssistantProvider::ollama:
        return "Runs on this computer through Ollama. Nothing leaves your computer, but the model uses "
               "memory "
               "while it answers.";
    case AssistantProvider::codex:
        return "Uses the Codex app on this computer, signed in with your ChatGPT account. Each question "
               "sends a "
               "summary of this computer's status to OpenAI: app names, sizes and readings. Never file "
               "contents, file paths or browsing data. Codex's tools are switched off, so it can only "
               "answer.";
    case AssistantProvider::claude:
        return hosted + "Anthropic" + what;
    case AssistantProvider::openAI:
        return hosted + "OpenAI" + what;
    case AssistantProvider::grok:
        return hosted + "xAI" + what;
    }
    return {};
}

bool isChatModel(const OllamaModel& model) {
    // A capability list, when present, decides alone: an empty one means no chat model, whatever
    // the name says.
    if (model.capabilities) {
        for (const auto& capability : *model.capabilities)
            if (capability == "completion") return true;
        return false;
    }
    // Without a list, embedding models are guessed from a family containing "bert" or a name
    // containing "embed", both in lower case. A missing family counts as empty and passes.
    std::string family = model.details && model.details->family ? *model.details->family : std::string();
    return family.find("bert") == std::string::npos && model.name.find("embed") == std::string::npos;
}

} // namespace Assistant

// What `text` means depends on the kind: the provider's name for a missing key, the model for
// memory, the full sentence for noModel and unavailable, the service's message for http.
std::string AssistantError::description() const {
    const std::string parenthesised = " (" + text + ")";
    switch (kind) {
    case Kind::missingKey:
        return "Add your " + text + " API key in Settings ▸ Assistant.";
    case Kind::noModel:
    case Kind::unavailable:
        return text;
    case Kind::http:
        if (status == 401 || status == 403)
            return "The API key was refused. Check it in Settings ▸ Assistant." + parenthesised;
        if (status == 429) return "Too many requests for now. Wait a moment and ask again." + parenthesised;
        if (status >= 500 && status <= 599)
            return "The service is having trouble. Try again in a moment." + parenthesised;
        // Other statuses show the service's message as it is, so http(0, "No response.") reads "No
        // response."; a 404 without text reads "The request failed (404)."
        return text.empty() ? "The request failed (" + std::to_string(status) + ")." : text;
    case Kind::notEnoughMemory:
        return "There isn't enough free memory to run " + text + " safely right now. " +
               (fit ? fit->message() : std::string());
    case Kind::declined:
        return "The model declined to answer this one. Try rephrasing it, or ask another provider.";
    case Kind::tooLarge:
        return "The answer was unexpectedly large and was cut off.";
    }
    return text;
}

// The detail is added in brackets for some sentences alone; those for Ollama and for time-outs
// leave it out.
std::string TransportError::description() const {
    const std::string because = detail.empty() ? std::string() : " (" + detail + ")";
    switch (kind) {
    case Kind::refused:
        if (local) return "Ollama isn't running. Start it, then ask again.";
        return "Ostrilan couldn't reach the service" + because +
               ". Check this computer's internet connection and ask again.";
    case Kind::timedOut:
        if (local)
            return "Ollama is taking too long to answer. It may still be loading the model: wait a moment "
                   "and ask again, or pick a smaller model.";
        return "The service took too long to answer. Ask again in a moment.";
    case Kind::closed:
        if (local)
            return "Ollama stopped before the answer was complete. Check that it still runs, then ask again.";
        return "The connection closed before the answer was complete. Ask again.";
    case Kind::tls:
        return "Ostrilan couldn't verify the service's certificate, so it sent nothing" + because +
               ". Check the address in Settings ▸ Assistant.";
    // Shares the sentence after the switch, which also covers a value outside the enum. A
    // cancelled request reads "(cancelled)" there.
    case Kind::other:
        break;
    }
    return "Ostrilan couldn't talk to the service" + because + ". Ask again in a moment.";
}

// Each alternative of the variant needs a description() method, or this won't compile.
std::string describe(const AnswerError& error) {
    return std::visit([](const auto& e) { return e.description(); }, error);
}

AssistantFailure AssistantFailure::of(const AnswerError& error) {
    // Transport errors carry nothing to act on here and give the default failure.
    const auto* assistant = std::get_if<AssistantError>(&error);
    if (!assistant) return {};
    using K = AssistantError::Kind;
    switch (assistant->kind) {
    case K::missingKey:
    case K::noModel:
        return {Kind::setup, {}, 0, 0, 0};
    case K::http:
        // A refused key is mended in the settings, like a missing one; other statuses aren't.
        return {
            assistant->status == 401 || assistant->status == 403 ? Kind::setup : Kind::other, {}, 0, 0, 0};
    case K::notEnoughMemory: {
        int64_t needed = assistant->fit ? assistant->fit->required : 0;
        int64_t available = assistant->fit ? assistant->fit->available : 0;
        // What to free leaves 1,500,000,000 bytes over after loading. With 6,000,000,000 required
        // and 4,000,000,000 available it is 3,500,000,000; with 9,000,000,000 available it is
        // negative and becomes 0 below.
        int64_t toFree = needed + 1'500'000'000 - available;
        // A model too big for the computer gets 0 to free, since freeing can't help, and the total
        // is passed along instead.
        if (assistant->fit && assistant->fit->exceedsComputer())
            return {Kind::notEnoughMemory, assistant->text, needed, available, 0, assistant->fit->total};
        return {Kind::notEnoughMemory, assistant->text, needed, available, toFree < 0 ? 0 : toFree};
    }
    default:
        return {};
    }
}

// The prefixes keep names apart from the fixed ids: a model called "retry" gives "model:retry".
std::string AssistantRecovery::id() const {
    // One overload per choice and no catch-all, so a new alternative fails to compile until it is
    // given an id.
    struct {
        std::string operator()(const FreeAndRetry&) const { return "free"; }
        std::string operator()(const UseModel& c) const { return "model:" + c.name; }
        std::string operator()(const SwitchProvider& c) const {
            return "provider:" + Assistant::toString(c.provider);
        }
        std::string operator()(const Retry&) const { return "retry"; }
        std::string operator()(const ChooseWhatToFree&) const { return "choose"; }
        std::string operator()(const OpenSettings&) const { return "settings"; }
    } visitor;
    return std::visit(visitor, choice);
}

std::string AssistantRecovery::title() const {
    struct {
        std::string operator()(const FreeAndRetry& c) const {
            // A gain of zero or less is written out as "0 MB" and never reaches the formatter.
            return "Free " + (c.gain <= 0 ? std::string("0 MB") : Fmt::memory(c.gain)) + " and ask again";
        }
        std::string operator()(const UseModel& c) const { return "Switch to " + c.name; }
        std::string operator()(const SwitchProvider& c) const {
            return "Switch to " + Assistant::title(c.provider);
        }
        std::string operator()(const Retry&) const { return "Try again"; }
        std::string operator()(const ChooseWhatToFree&) const { return "Choose what to free\u2026"; }
        std::string operator()(const OpenSettings&) const { return "Open Settings"; }
    } visitor;
    return std::visit(visitor, choice);
}

// Picks the largest installed chat model, other than `than`, that is loaded or fits. With sizes 2,
// 5 and 9 GB where the last doesn't fit, the 5 GB one is chosen; nothing is returned when none
// qualifies.
std::optional<std::string>
AssistantRecovery::smallerModel(const std::string& than, const std::vector<OllamaModel>& installed,
                                const std::function<LLMGuard::Fit::Verdict(const OllamaModel&)>& verdict) {
    // Points into `installed`, which isn't changed during the loop, so no model is copied.
    const OllamaModel* best = nullptr;
    for (const auto& model : installed) {
        // Tested first, so the verdict isn't worked out for models that are ruled out anyway.
        if (model.name == than || !Assistant::isChatModel(model)) continue;
        auto v = verdict(model);
        if (v != LLMGuard::Fit::Verdict::loaded && v != LLMGuard::Fit::Verdict::fits) continue;
        // Strictly larger, so of two equal sizes the earlier one in the list stays.
        if (!best || model.size > best->size) best = &model;
    }
    if (!best) return std::nullopt;
    return best->name;
}

} // namespace ostrilan
