#pragma once
// Folder explanations by a model of the local model server, never a hosted one: plain-text
// evidence about one folder, read from the file system, is sent with a fixed instruction and a
// JSON schema to the server's generate endpoint; the answer is read tolerantly (reasoning text,
// code fences, answers cut off midway) into an `AIExplanation`.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QFuture>

#include "assistant/OllamaClient.h"
#include "assistant/OllamaModel.h"
#include "foundation/Json.h"

namespace ostrilan {

// A local model's answer about one folder.
struct AIExplanation {
    std::string summary;
    std::string createdBy;    // the app or tool that most likely made it, or "Unknown"
    std::string safeToDelete; // "yes", "no" or "unsure"
    std::string reason;
    std::optional<std::string> model; // the model that answered; set in every result of `explain`
    bool operator==(const AIExplanation&) const = default;
};

// Keys "summary", "created_by", "safe_to_delete", "reason" (required) and "model" (only when set).
void to_json(Json& json, const AIExplanation& explanation);
void from_json(const Json& json, AIExplanation& explanation); // throws DecodeError

namespace AIExplainer {

using Date = std::chrono::system_clock::time_point;

// The model's answer could not be read, even after the second attempt.
struct ExplainError {
    std::string answer; // the first 160 characters of the last answer; never shown
    std::string description() const;
    bool operator==(const ExplainError&) const = default;
};

// What `explain` fails with: an unreadable answer, or the client's error unchanged (a reply that
// is not JSON comes as an `other` error carrying the JSON reader's description).
using Failure = std::variant<ExplainError, OllamaError>;
std::string description(const Failure& failure);
using Result = std::expected<AIExplanation, Failure>;

// The fixed instruction sent as the request's "system" text.
const std::string& systemInstruction();
// The answer's required format; built once.
const Json& schema();
// The names looked for directly inside the folder, in the order they are listed.
const std::vector<std::string>& markerNames();

// The evidence text about the folder at `path` (absolute). `knownChildren` holds names and sizes,
// largest first as the caller chose them. Reads the file system and blocks: call it off the main
// thread. A folder that cannot be listed or walked still gives evidence.
std::string evidence(const std::string& path, int64_t size, int64_t fileCount, std::optional<Date> modified,
                     const std::vector<std::pair<std::string, int64_t>>& knownChildren);

// Asks `model` through `client`, with one second attempt when the first answer cannot be read.
// The result comes on the thread that finishes the request; continue it with MainThread::then.
QFuture<Result> explain(const std::string& evidence, const OllamaModel& model, const OllamaClient& client);

// The model's answer text read into an explanation (without `model`); nothing when it holds no
// summary. Pure.
std::optional<AIExplanation> parse(const std::string& answer);

// The installed model named `preferred` whatever its kind, else the smallest chat model (the
// first of equal sizes), else nothing. Pure.
std::optional<OllamaModel> chooseModel(const std::vector<OllamaModel>& installed,
                                       const std::optional<std::string>& preferred);

} // namespace AIExplainer
} // namespace ostrilan
