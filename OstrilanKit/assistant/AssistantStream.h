#pragma once
// One assistant request turned into a stream of answer text, whichever provider answers it: each
// element is the whole answer so far. The providers' requests, their event parsers, the hosted
// providers' model lists and the rule that orders them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "assistant/AssistantHttp.h"
#include "assistant/AssistantRecords.h"
#include "foundation/Json.h"

namespace ostrilan {

// Where the providers are reached and how long a request may wait. The hosted addresses are
// settings (only https is accepted); the local server's stays on the loopback interface.
struct AssistantEndpoints {
    QUrl claude = QUrl("https://api.anthropic.com/v1");
    QUrl openAI = QUrl("https://api.openai.com/v1");
    QUrl grok = QUrl("https://api.x.ai/v1");
    QUrl ollama = QUrl("http://127.0.0.1:11434");
    double chatTimeout = 60;    // seconds without data, a chat request
    double fetchTimeout = 20;   // seconds without data, a model list
    double transferLimit = 600; // seconds, any one transfer
};

struct AssistantRequest {
    AssistantProvider provider = AssistantProvider::ollama;
    std::string model; // for codex, "default" lets the command choose
    std::optional<std::string> key;
    std::string system;
    std::vector<AssistantMessage> messages; // oldest first, the last is the question
    bool thinks = false;                    // the local model lists "thinking"
    AssistantEndpoints endpoints;
};

namespace AssistantStream {

// Receives the answer on the producer's thread, in order; `finished` comes exactly once (nothing
// on success), unless the answer was cancelled first. With each element comes how many of its
// first bytes the element before it already had (0 for the first, or for an element that
// replaces the one before), so a receiver need copy only what is new.
struct Sink {
    std::function<void(const std::string& answerSoFar, size_t kept)> element;
    std::function<void(const std::optional<AnswerError>& failure)> finished;
};

// A running answer. Cancelling (or dropping the handle) stops the transfer or the child; after
// `cancel()` returns the sink is not called again.
class Answer {
  public:
    ~Answer();
    void cancel();
    struct State;
    explicit Answer(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

// Returns at once; the answer is produced on a thread of its own.
std::unique_ptr<Answer> start(AssistantRequest request, Sink sink);

// The provider operations `start` dispatches to; they block and throw AnswerFailure.
using Yield = std::function<void(const std::string& answerSoFar, size_t kept)>;
void ollama(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation);
void claude(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation);
void openAICompatible(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation);
void codex(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation);

Json ollamaBody(const AssistantRequest& request);
Json claudeBody(const AssistantRequest& request);
Json openAIBody(const AssistantRequest& request);

// The address a provider's operation goes to; a hosted base that is not https, or a local one off
// the loopback interface, throws `unavailable` with a sentence saying what to fix.
QUrl endpoint(const AssistantEndpoints& endpoints, AssistantProvider provider, const std::string& path);

// The model identifiers a hosted provider offers, filtered and ordered; empty without a request for
// the others. Blocks; throws AnswerFailure.
std::vector<std::string> models(AssistantProvider provider, const std::optional<std::string>& key,
                                const AssistantEndpoints& endpoints = {});
std::vector<std::string> rankModels(const std::vector<std::string>& identifiers, AssistantProvider provider);

} // namespace AssistantStream

namespace OllamaEvents {
StreamEvent parse(std::string_view line);
}
namespace ClaudeEvents {
StreamEvent parse(std::string_view payload);
bool hasSafetyClassifiers(const std::string& model);
} // namespace ClaudeEvents
namespace OpenAIEvents {
StreamEvent parse(std::string_view payload);
}

// The on-device model has no counterpart on this system: it is never available.
namespace AppleIntelligence {
std::optional<std::string> unavailableReason();
std::string prompt(const std::vector<AssistantMessage>& messages);
} // namespace AppleIntelligence

} // namespace ostrilan
