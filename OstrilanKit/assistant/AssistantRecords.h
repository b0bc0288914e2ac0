#pragma once
// The assistant's small value types: the providers, one request and its messages, the meaning of
// one line of a provider's stream, the typed failure with its sentences, the kind of a failed
// answer and the recoveries offered under it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actions/ReliefStep.h"
#include "assistant/LLMGuard.h"
#include "assistant/OllamaModel.h"

namespace ostrilan {

enum class AssistantProvider { apple, ollama, claude, codex, openAI, grok };

namespace Assistant {
const std::vector<AssistantProvider>& allProviders(); // in declaration order
std::string toString(AssistantProvider provider);     // the raw value: "apple", …, "openAI", "grok"
std::optional<AssistantProvider> providerFromString(const std::string& raw); // exact raw values only
std::string title(AssistantProvider provider);
// What the provider's key is called before " API key": the title without a word "API" of its own
// ("OpenAI" for "OpenAI API (GPT)"), so no sentence says "API" twice.
std::string keyName(AssistantProvider provider);
bool isLocal(AssistantProvider provider);
bool needsKey(AssistantProvider provider);
std::string privacyNote(AssistantProvider provider);

// An installed local model that can chat: its capabilities list "completion", or, with no list,
// its family has no "bert" and its name no "embed".
bool isChatModel(const OllamaModel& model);
} // namespace Assistant

struct AssistantMessage {
    std::string role; // "user" for the person; anything else is the assistant
    std::string text;
    bool operator==(const AssistantMessage&) const = default;
};

// The meaning of one line of a provider's stream.
struct StreamEvent {
    enum class Kind { text, failure, refusal, skip };
    Kind kind = Kind::skip;
    std::string text; // text and failure

    static StreamEvent textOf(std::string text) { return {Kind::text, std::move(text)}; }
    static StreamEvent failureOf(std::string message) { return {Kind::failure, std::move(message)}; }
    static StreamEvent refusal() { return {Kind::refusal, {}}; }
    static StreamEvent skip() { return {Kind::skip, {}}; }
    bool operator==(const StreamEvent&) const = default;
};

struct AssistantError {
    enum class Kind { missingKey, noModel, http, unavailable, notEnoughMemory, declined, tooLarge };
    Kind kind = Kind::unavailable;
    std::string text; // missingKey: the provider's key name; noModel, unavailable: the sentence;
                      // http: the message; notEnoughMemory: the model
    int status = 0;   // http
    std::optional<LLMGuard::Fit> fit; // notEnoughMemory

    static AssistantError missingKey(AssistantProvider provider) {
        return {Kind::missingKey, Assistant::keyName(provider), 0, {}};
    }
    static AssistantError noModel(std::string sentence) {
        return {Kind::noModel, std::move(sentence), 0, {}};
    }
    static AssistantError http(int status, std::string message) {
        return {Kind::http, std::move(message), status, {}};
    }
    static AssistantError unavailable(std::string sentence) {
        return {Kind::unavailable, std::move(sentence), 0, {}};
    }
    static AssistantError notEnoughMemory(std::string model, LLMGuard::Fit fit) {
        return {Kind::notEnoughMemory, std::move(model), 0, std::move(fit)};
    }
    static AssistantError declined() { return {Kind::declined, {}, 0, {}}; }
    static AssistantError tooLarge() { return {Kind::tooLarge, {}, 0, {}}; }

    // The sentence every screen and the command line show.
    std::string description() const;
    bool operator==(const AssistantError&) const = default;
};

// A failure of the connection itself: refused, timed out, closed, the TLS check, or any other.
struct TransportError {
    enum class Kind { refused, timedOut, closed, tls, other };
    Kind kind = Kind::other;
    std::string detail; // the network layer's own description
    bool local = false; // the local model server, whose sentences differ
    std::string description() const;
    bool operator==(const TransportError&) const = default;
};

// Why an answer ended early: the assistant's own failure or the connection's.
using AnswerError = std::variant<AssistantError, TransportError>;
std::string describe(const AnswerError& error);

// The kind of a failed answer.
struct AssistantFailure {
    enum class Kind { notEnoughMemory, setup, other };
    Kind kind = Kind::other;
    std::string model; // notEnoughMemory
    int64_t needed = 0, available = 0, toFree = 0;
    int64_t total = 0; // the computer's memory, when the model needs more than that (toFree is then 0)
    bool operator==(const AssistantFailure&) const = default;

    static AssistantFailure of(const AnswerError& error);
};

// One choice offered under a failed answer.
struct AssistantRecovery {
    struct FreeAndRetry {
        std::vector<ReliefStep> steps;
        int64_t gain = 0;
        bool operator==(const FreeAndRetry&) const = default;
    };
    struct UseModel {
        std::string name;
        bool operator==(const UseModel&) const = default;
    };
    struct SwitchProvider {
        AssistantProvider provider = AssistantProvider::ollama;
        bool operator==(const SwitchProvider&) const = default;
    };
    struct Retry {
        bool operator==(const Retry&) const = default;
    };
    struct ChooseWhatToFree {
        bool operator==(const ChooseWhatToFree&) const = default;
    };
    struct OpenSettings {
        bool operator==(const OpenSettings&) const = default;
    };
    std::variant<FreeAndRetry, UseModel, SwitchProvider, Retry, ChooseWhatToFree, OpenSettings> choice;
    bool operator==(const AssistantRecovery&) const = default;

    std::string id() const;
    std::string title() const;

    // The largest other installed chat model whose verdict is loaded or fits; the first of equal sizes.
    static std::optional<std::string>
    smallerModel(const std::string& than, const std::vector<OllamaModel>& installed,
                 const std::function<LLMGuard::Fit::Verdict(const OllamaModel&)>& verdict);
};

} // namespace ostrilan
