/*
 * Turns a question into answer text that grows as the provider replies, produced on a detached
 * thread and handed to the caller's sink. The thread picks one provider operation, which checks
 * the address, builds the request, and has a parser turn the lines of the reply into events. The
 * HTTP providers share one loop that gathers those events, while codex runs a command and gathers
 * its own. Failures travel as AnswerFailure exceptions up to the thread, which hands them to the
 * sink as a value. The handle and the thread share one state, whose lock and flag silence the sink
 * after a cancel. Model lists are fetched and ordered apart from all this, in blocking calls.
 */
#include "assistant/AssistantStream.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include "assistant/CodexCLI.h"
#include "assistant/OllamaClient.h"

namespace ostrilan {
namespace {

// The type check comes before get, which would throw on a null or a number. A member that is
// absent and one of another type both give nothing, so the parsers need no exception handling for
// odd replies.
std::optional<std::string> stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Puts the system text first, as a message of its own, when one is given. Ollama and the
// OpenAI-style providers take it this way; claudeBody passes nullopt because it sends the system
// text in a separate field.
Json messageList(const std::vector<AssistantMessage>& messages, const std::optional<std::string>& system) {
    Json list = Json::array();
    if (system) list.push_back(Json{{"role", "system"}, {"content", *system}});
    for (const auto& message : messages)
        list.push_back(Json{{"role", message.role}, {"content", message.text}});
    return list;
}

// Text that is not valid UTF-8, such as an odd file name, would make dump throw under its default
// handler. With replace, the bad bytes become U+FFFD and the question still goes out.
QByteArray bodyOf(const Json& body) {
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The shared answer loop: text grows the answer, a failure ends it, a refusal declines when asked to.
template <typename Next, typename Parse>
void answerLoop(Next next, Parse parse, const AssistantStream::Yield& yield, bool refusalDeclines,
                bool endsAtDone = false) {
    // Holds the whole answer, since each yield passes all of it and not just the new piece. With
    // the pieces "Hel" and "lo" the calls are yield("Hel", 0) and yield("Hello", 3).
    std::string answer;
    while (auto line = next()) {
        // The end marker is compared as plain text because it is not JSON. Returning here finishes
        // the answer without waiting for the server to close the connection.
        if (endsAtDone && *line == "[DONE]") return;
        StreamEvent event = parse(*line);
        switch (event.kind) {
        case StreamEvent::Kind::text: {
            const size_t kept = answer.size();
            answer += event.text;
            yield(answer, kept);
            break;
        }
        case StreamEvent::Kind::failure:
            // Status 0 stands for an error reported inside the stream, where there is no HTTP
            // error status to pass on. Text yielded before it has already reached the sink.
            throw AnswerFailure(AssistantError::http(0, event.text));
        case StreamEvent::Kind::refusal:
            if (refusalDeclines) throw AnswerFailure(AssistantError::declined());
            break;
        case StreamEvent::Kind::skip:
            break;
        }
    }
}

// Sets what the chat requests have in common. Headers are left to the caller, so a key is added
// only after endpoint() has accepted the address.
AssistantHttp::Request chatRequest(const QUrl& url, const AssistantEndpoints& endpoints, const Json& body) {
    AssistantHttp::Request request;
    request.url = url;
    request.method = "POST";
    request.body = bodyOf(body);
    request.timeout = endpoints.chatTimeout;
    request.transferLimit = endpoints.transferLimit;
    return request;
}

// An empty key counts as missing. The result refers into the request, so the request must outlive
// it.
const std::string& requireKey(const AssistantRequest& request) {
    if (!request.key || request.key->empty())
        throw AnswerFailure(AssistantError::missingKey(request.provider));
    return *request.key;
}

} // namespace

namespace AssistantStream {

QUrl endpoint(const AssistantEndpoints& endpoints, AssistantProvider provider, const std::string& path) {
    QUrl base;
    switch (provider) {
    case AssistantProvider::claude:
        base = endpoints.claude;
        break;
    case AssistantProvider::openAI:
        base = endpoints.openAI;
        break;
    case AssistantProvider::grok:
        base = endpoints.grok;
        break;
    case AssistantProvider::ollama:
        base = endpoints.ollama;
        break;
    default:
        throw AnswerFailure(AssistantError::missingKey(provider));
    }
    // The two kinds of address have different rules: the local one may use http but must be
    // loopback, a hosted one must be https with a host. Both reject a user name or password in the
    // address. The callers add the key only after this returns, so a throw here keeps it from
    // being sent.
    if (provider == AssistantProvider::ollama) {
        // Paths and file names go with a question: they never leave this computer.
        if (!base.isValid() || !OllamaClient::isLoopback(base) ||
            (base.scheme() != "http" && base.scheme() != "https") || !base.userInfo().isEmpty())
            throw AnswerFailure(AssistantError::unavailable(
                "Ostrilan only talks to Ollama on this computer, so it didn't send the question. Set "
                "Ollama's "
                "address back to http://127.0.0.1:11434 in Settings ▸ Assistant."));
    } else if (!base.isValid() || base.scheme() != "https" || base.host().isEmpty() ||
               !base.userInfo().isEmpty()) {
        throw AnswerFailure(AssistantError::unavailable("The address set for " + Assistant::title(provider) +
                                                        " isn't a secure https address, so Ostrilan didn't "
                                                        "send your key. Fix it in Settings ▸ Assistant."));
    }
    // Keeps the path of the base and joins with exactly one slash where the base has one or none:
    // "/v1" and "messages" give "/v1/messages", and an empty path with "api/chat" gives
    // "/api/chat".
    QString prefix = base.path();
    if (!prefix.endsWith('/')) prefix += '/';
    base.setPath(prefix + QString::fromStdString(path));
    return base;
}

Json ollamaBody(const AssistantRequest& request) {
    Json body{{"model", request.model},
              {"messages", messageList(request.messages, request.system)},
              {"stream", true},
              {"keep_alive", "2m"},
              {"options", Json{{"num_ctx", 8192}}}};
    // The field is sent only for a model that lists thinking, and then to turn it off; for other
    // models it is left out altogether.
    if (request.thinks) body["think"] = false;
    return body;
}

Json claudeBody(const AssistantRequest& request) {
    Json body{{"model", request.model},
              {"max_tokens", 64000},
              {"stream", true},
              {"system", request.system},
              {"messages", messageList(request.messages, std::nullopt)}};
    // Goes together with the beta header that claude() adds under the same test. Change both or
    // neither.
    if (ClaudeEvents::hasSafetyClassifiers(request.model)) body["fallbacks"] = "default";
    return body;
}

Json openAIBody(const AssistantRequest& request) {
    return Json{{"model", request.model},
                {"messages", messageList(request.messages, request.system)},
                {"stream", true}};
}

void ollama(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation) {
    auto http = chatRequest(endpoint(request.endpoints, AssistantProvider::ollama, "api/chat"),
                            request.endpoints, ollamaBody(request));
    http.headers.emplace_back("Content-Type", "application/json");
    http.local = true;
    auto reader = AssistantHttp::lines(http, &cancellation);
    // The network layer can report a chunked body cut by the server's close as complete, so an
    // answer counts as whole only once the server's closing object has come.
    bool ended = false;
    // Each line is examined twice: here for the closing object, then by the parser for its text.
    // Comparing "done" as a Json value means a "done" of another type simply doesn't match, where
    // converting it to bool would throw.
    answerLoop(
        [&] {
            auto line = reader->next();
            if (line && !ended) {
                Json object = Json::parse(*line, nullptr, false);
                ended = object.is_object() && object.value("done", Json(false)) == Json(true);
            }
            return line;
        },
        OllamaEvents::parse, yield, false);
    // Reached only when the loop ends without throwing, so an error sent by the server is reported
    // in its own words and not as an early end. The text received so far has been yielded by then;
    // the failure tells the receiver that it is incomplete.
    if (!ended)
        throw AnswerFailure(TransportError{TransportError::Kind::closed, "the reply ended early", true});
}

void claude(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation) {
    // Checked before the address, so with both wrong the person is told about the key first.
    const std::string& key = requireKey(request);
    auto http = chatRequest(endpoint(request.endpoints, AssistantProvider::claude, "messages"),
                            request.endpoints, claudeBody(request));
    http.headers = {{"content-type", "application/json"},
                    {"x-api-key", QByteArray::fromStdString(key)},
                    {"anthropic-version", "2023-06-01"}};
    if (ClaudeEvents::hasSafetyClassifiers(request.model))
        http.headers.emplace_back("anthropic-beta", "server-side-fallback-2026-07-01");
    auto payloads = AssistantHttp::dataLines(http, &cancellation);
    answerLoop([&] { return payloads.next(); }, ClaudeEvents::parse, yield, true);
}

// Serves both openAI and grok: request.provider selects the address and the name in a missing-key
// failure, while the body, the header form and the parser are the same.
void openAICompatible(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation) {
    const std::string& key = requireKey(request);
    auto http = chatRequest(endpoint(request.endpoints, request.provider, "chat/completions"),
                            request.endpoints, openAIBody(request));
    http.headers = {{"Content-Type", "application/json"},
                    {"Authorization", "Bearer " + QByteArray::fromStdString(key)}};
    auto payloads = AssistantHttp::dataLines(http, &cancellation);
    answerLoop([&] { return payloads.next(); }, OpenAIEvents::parse, yield, true, true);
}

void codex(const AssistantRequest& request, const Yield& yield, Cancellation& cancellation) {
    // Shared between the line callback and the code after the run, so every access takes the lock.
    struct Answer {
        std::mutex lock;
        std::string text;
        std::optional<std::string> failure;
    } answer;
    auto features = CodexCLI::features();
    if (auto refusal = CodexCLI::refusal(features))
        throw AnswerFailure(AssistantError::unavailable(*refusal));
    std::optional<std::string> model;
    if (request.model != "default") model = request.model;
    // Stays unset when no feature list could be had, which is different from an empty set:
    // execArguments can then tell an unknown list from one with no features.
    std::optional<std::set<std::string>> known;
    if (features) {
        known.emplace();
        for (const auto& feature : *features)
            known->insert(feature.name);
    }
    auto result = CodexCLI::run(
        CodexCLI::execArguments(model, known), CodexCLI::prompt(request.system, request.messages), 300,
        [&](const std::string& line, bool fromError) {
            // Only standard output carries events. The error output is looked at after the run,
            // through result.error.
            if (fromError) return;
            StreamEvent event = CodexEvents::parse(line);
            if (event.kind == StreamEvent::Kind::text) {
                {
                    // The lock covers just the assignment and is released before yield, which
                    // takes the state's lock and runs the receiver's code.
                    std::lock_guard guard(answer.lock);
                    answer.text = event.text;
                }
                yield(event.text, 0); // each message replaces the one before
            } else if (event.kind == StreamEvent::Kind::failure) {
                std::lock_guard guard(answer.lock);
                answer.failure = event.text;
            }
        },
        &cancellation);
    std::lock_guard guard(answer.lock);
    // The order decides what the person sees. Any text counts as an answer, even if a failure
    // event came as well; then the failure event's own message is used, then a sign-in hint found
    // in the error output, and last the raw error output or, if that is empty, the exit status.
    if (!answer.text.empty()) return;
    if (answer.failure) throw AnswerFailure(AssistantError::http(0, *answer.failure));
    const QString lower = QString::fromStdString(result.error).toLower();
    if (lower.contains("log in") || lower.contains("login") || lower.contains("not logged in"))
        throw AnswerFailure(AssistantError::unavailable(
            "Codex isn't signed in. Sign in with your ChatGPT account in Settings ▸ Assistant."));
    throw AnswerFailure(AssistantError::http(
        0, result.error.empty() ? "Codex didn't answer (exit " + std::to_string(result.status) + ")."
                                : result.error));
}

// Owned jointly by the handle and the thread, so it outlives a dropped handle until the thread is
// done. The lock is not recursive: a sink must not call cancel() or drop the handle from inside
// its own call, or it would wait for itself.
struct Answer::State {
    std::mutex lock; // held while the sink is called, so that cancel() waits for a call under way
    bool cancelled = false;
    Cancellation cancellation;
    Sink sink;
};

Answer::~Answer() {
    cancel();
}

void Answer::cancel() {
    {
        // The flag is set before the transfer is stopped. In the other order the thread could
        // report the broken transfer to the sink as a failure before the flag was seen.
        std::lock_guard guard(state_->lock);
        state_->cancelled = true;
    }
    state_->cancellation.cancel();
}

// The sink is stored before the thread starts, so the thread can read it without a race. The
// request is moved into the thread and needs nothing from the caller afterwards.
std::unique_ptr<Answer> start(AssistantRequest request, Sink sink) {
    auto state = std::make_shared<Answer::State>();
    state->sink = std::move(sink);
    auto answer = std::make_unique<Answer>(state);
    std::thread([state, request = std::move(request)] {
        // Checks the flag and calls the sink under one lock, so a cancel falls either before the
        // call, which is then dropped, or after it has returned. A slow receiver therefore holds
        // up both the answer and cancel().
        auto yield = [&](const std::string& text, size_t kept) {
            std::lock_guard guard(state->lock);
            if (!state->cancelled && state->sink.element) state->sink.element(text, kept);
        };
        std::optional<AnswerError> failure;
        try {
            switch (request.provider) {
            case AssistantProvider::apple:
                // The reason is dereferenced without a check, so unavailableReason() must go on
                // returning a sentence for as long as this case throws.
                throw AnswerFailure(AssistantError::unavailable(*AppleIntelligence::unavailableReason()));
            case AssistantProvider::ollama:
                ollama(request, yield, state->cancellation);
                break;
            case AssistantProvider::claude:
                claude(request, yield, state->cancellation);
                break;
            case AssistantProvider::openAI:
            case AssistantProvider::grok:
                openAICompatible(request, yield, state->cancellation);
                break;
            case AssistantProvider::codex:
                codex(request, yield, state->cancellation);
                break;
            }
        } catch (const AnswerFailure& e) {
            failure = e.error;
        } catch (const std::exception& e) {
            // Catches the remaining standard exceptions, because one that left the thread's
            // function would end the whole program. Marking ollama as local selects the sentences
            // meant for the local server.
            failure = TransportError{TransportError::Kind::other, e.what(),
                                     request.provider == AssistantProvider::ollama};
        }
        // Runs after success and failure alike, which is what makes finished the last call; an
        // empty failure means success.
        std::lock_guard guard(state->lock);
        if (!state->cancelled && state->sink.finished) state->sink.finished(failure);
    }).detach();
    return answer;
}

std::vector<std::string> models(AssistantProvider provider, const std::optional<std::string>& key,
                                const AssistantEndpoints& endpoints) {
    // Comes before the key check, so a provider that needs no key gets an empty list and not a
    // missing-key failure.
    if (!Assistant::needsKey(provider)) return {};
    if (!key || key->empty()) throw AnswerFailure(AssistantError::missingKey(provider));
    AssistantHttp::Request request;
    request.url = endpoint(endpoints, provider, "models");
    if (provider == AssistantProvider::claude) {
        request.url.setQuery("limit=100");
        request.headers = {{"x-api-key", QByteArray::fromStdString(*key)},
                           {"anthropic-version", "2023-06-01"}};
    } else {
        request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(*key)}};
    }
    request.timeout = endpoints.fetchTimeout;
    request.transferLimit = endpoints.transferLimit;
    const std::string body = AssistantHttp::fetch(request);
    Json json = Json::parse(body, nullptr, false);
    std::vector<std::string> identifiers;
    auto data = json.is_object() ? json.find("data") : json.end();
    // A reply of an unexpected shape gives an empty list, not an error. The same holds for the
    // entries below: one without a string "id" discards the whole list, so a partly read list is
    // never offered.
    if (!json.is_object() || data == json.end() || !data->is_array()) return {};
    for (const auto& model : *data) {
        if (!model.is_object()) return {};
        auto id = stringMember(model, "id");
        if (!id) return {};
        identifiers.push_back(*id);
    }
    return rankModels(identifiers, provider);
}

// Drops identifiers by the words they contain, then by the provider's own prefixes, and sorts the
// rest by rank and then by name. An identifier keeps its original spelling; only the tests use
// lower case.
std::vector<std::string> rankModels(const std::vector<std::string>& identifiers, AssistantProvider provider) {
    static const char* const dropped[] = {"audio",     "realtime",   "tts",    "transcribe", "image",
                                          "embedding", "moderation", "search", "whisper",    "dall-e",
                                          "davinci",   "babbage",    "vision"};
    // Matches a date at the end of the name, with or without dashes: "-2024-08-06" and "-20240806"
    // both count, while a four-digit ending such as "-0613" does not.
    static const QRegularExpression dated("-\\d{4}-?\\d{2}-?\\d{2}$|-\\d{8}$");
    struct Ranked {
        std::string id;
        std::array<int, 3> rank;
    };
    std::vector<Ranked> kept;
    for (const auto& id : identifiers) {
        const QString lower = QString::fromStdString(id).toLower();
        if (std::any_of(std::begin(dropped), std::end(dropped),
                        [&](const char* word) { return lower.contains(word); }))
            continue;
        if (provider == AssistantProvider::grok && !lower.contains("grok")) continue;
        // Lets through names that start with "gpt-", "chatgpt" or an "o" followed by a digit. "o3"
        // passes, "omni" does not. The size test must come first, since at(1) needs two
        // characters.
        if (provider == AssistantProvider::openAI &&
            !(lower.startsWith("gpt-") || lower.startsWith("chatgpt") ||
              (lower.size() >= 2 && lower.at(0) == u'o' && lower.at(1).isDigit())))
            continue;
        if (provider == AssistantProvider::claude && !lower.startsWith("claude")) continue;
        const bool small = lower.contains("-mini") || lower.contains("-nano") || lower.contains("-lite") ||
                           lower.contains("-preview") || lower.contains("-fast");
        // The ranks are compared from left to right and lower comes first, so a date weighs more
        // than a small variant, and that more than the name's family. For openAI, "gpt-4o" is
        // {0,0,0}, "o3" {0,0,1}, "gpt-4o-mini" {0,1,0} and "gpt-4o-2024-08-06" {1,0,0}, and they
        // are offered in that order.
        kept.push_back({id,
                        {dated.match(lower).hasMatch() ? 1 : 0, small ? 1 : 0,
                         provider == AssistantProvider::openAI && !lower.startsWith("gpt-") ? 1 : 0}});
    }
    // The C locale's collation has no numeric mode: English stands in for it.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator{locale};
    // Digits are compared as numbers, so "gpt-10" counts as greater than "gpt-9"; compared as
    // plain text it would be less.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(kept.begin(), kept.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // Greater than zero makes the order descending, which puts higher version numbers first.
        // Names that compare equal keep the order they arrived in, thanks to the stable sort.
        return collator.compare(QString::fromStdString(a.id), QString::fromStdString(b.id)) > 0;
    });
    std::vector<std::string> offered;
    for (auto& entry : kept)
        offered.push_back(std::move(entry.id));
    return offered;
}

} // namespace AssistantStream

namespace OllamaEvents {
// An "error" string wins over any message in the same object. Empty content, as in a closing
// object, is skipped so that the receiver gets no element without new text.
StreamEvent parse(std::string_view line) {
    Json json = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!json.is_object()) return StreamEvent::skip();
    if (auto error = stringMember(json, "error")) return StreamEvent::failureOf(*error);
    auto message = json.find("message");
    if (message != json.end() && message->is_object())
        if (auto content = stringMember(*message, "content"); content && !content->empty())
            return StreamEvent::textOf(*content);
    return StreamEvent::skip();
}
} // namespace OllamaEvents

namespace ClaudeEvents {
// Only three event types matter; every other type, and a payload that is not a JSON object, is
// skipped without ending the answer, so a new kind of event does no harm.
StreamEvent parse(std::string_view payload) {
    Json json = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!json.is_object()) return StreamEvent::skip();
    auto type = stringMember(json, "type");
    if (!type) return StreamEvent::skip();
    auto object = [&](const char* key) -> const Json* {
        auto it = json.find(key);
        return it != json.end() && it->is_object() ? &*it : nullptr;
    };
    if (*type == "content_block_delta") {
        const Json* delta = object("delta");
        // Other deltas, such as those for thinking or tool input, must not end up in the answer. A
        // delta with no type is skipped too, since an empty optional never equals the text.
        if (!delta || stringMember(*delta, "type") != "text_delta") return StreamEvent::skip();
        if (auto text = stringMember(*delta, "text")) return StreamEvent::textOf(*text);
        return StreamEvent::skip();
    }
    if (*type == "message_delta") {
        const Json* delta = object("delta");
        // A refusal arrives as a stop reason, not as an error, so text may have been yielded
        // already. answerLoop turns it into a declined failure.
        if (delta && stringMember(*delta, "stop_reason") == "refusal") return StreamEvent::refusal();
        return StreamEvent::skip();
    }
    if (*type == "error") {
        const Json* error = object("error");
        if (error)
            if (auto message = stringMember(*error, "message")) return StreamEvent::failureOf(*message);
        return StreamEvent::failureOf("The request failed.");
    }
    return StreamEvent::skip();
}

// Matches by prefix, so longer names that begin the same way are included. The result decides both
// the "fallbacks" field and the beta header, so a prefix added here changes both.
bool hasSafetyClassifiers(const std::string& model) {
    return model.starts_with("claude-opus-5") || model.starts_with("claude-fable-5") ||
           model.starts_with("claude-mythos");
}
} // namespace ClaudeEvents

namespace OpenAIEvents {
// Tests for an error first, because an error object need not have choices. An "error" that is null
// or a plain string is passed over.
StreamEvent parse(std::string_view payload) {
    Json json = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!json.is_object()) return StreamEvent::skip();
    auto error = json.find("error");
    if (error != json.end() && error->is_object())
        return StreamEvent::failureOf(stringMember(*error, "message").value_or("The request failed."));
    auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array() || choices->empty()) return StreamEvent::skip();
    for (const auto& choice : *choices)
        if (!choice.is_object()) return StreamEvent::skip();
    // Only the first choice supplies text. The check for an empty list above is what makes front()
    // valid.
    const Json& first = choices->front();
    auto delta = first.find("delta");
    if (delta != first.end() && delta->is_object())
        if (auto content = stringMember(*delta, "content"); content && !content->empty())
            return StreamEvent::textOf(*content);
    if (stringMember(first, "finish_reason") == "content_filter") return StreamEvent::refusal();
    return StreamEvent::skip();
}
} // namespace OpenAIEvents

namespace AppleIntelligence {
std::optional<std::string> unavailableReason() {
    return "This computer can't run Apple Intelligence.";
}

// Folds the conversation into one text: the last message is the question, given in full, and at
// most four before it become the history. With 7 messages, first is 2 and the loop takes indexes 2
// to 5.
std::string prompt(const std::vector<AssistantMessage>& messages) {
    if (messages.empty()) return {};
    const std::string& question = messages.back().text;
    const size_t first = messages.size() > 5 ? messages.size() - 5 : 0;
    std::string history;
    for (size_t i = first; i + 1 < messages.size(); ++i) {
        if (!history.empty()) history += "\n";
        // The first 600 characters, not bytes.
        QString text = QString::fromStdString(messages[i].text);
        qsizetype cut = 0;
        // Steps over a surrogate pair as one character, so an emoji counts once and is never cut
        // in half. The cut is an index in UTF-16 units and can therefore exceed 600.
        for (int count = 0; cut < text.size() && count < 600; ++count)
            cut += (text.at(cut).isHighSurrogate() && cut + 1 < text.size()) ? 2 : 1;
        history += (messages[i].role == "user" ? "Person: " : "You: ") + text.left(cut).toStdString();
    }
    // With a single message there is no history, and the question goes out without the headings.
    if (history.empty()) return question;
    return "Earlier in this conversation:\n" + history + "\n\nQuestion: " + question;
}
} // namespace AppleIntelligence

} // namespace ostrilan
