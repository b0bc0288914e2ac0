#pragma once
// The local model server's records: installed models, models loaded in memory, their details and
// the geometry that sizes a model's key/value cache. Decoding only; keys a record does not name
// are ignored, a present key of the wrong type fails the whole reply (DecodeError).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace ostrilan {

struct OllamaDetails {
    std::optional<std::string> family;            // "family"
    std::optional<std::string> parameterSize;     // "parameter_size"
    std::optional<std::string> quantizationLevel; // "quantization_level"
    std::optional<int64_t> contextLength;         // "context_length"
    bool operator==(const OllamaDetails&) const = default;
};

// One installed model, identified by its name.
struct OllamaModel {
    std::string name;
    int64_t size = 0; // bytes of its weights
    std::optional<std::string> modifiedAt;
    std::optional<OllamaDetails> details;
    std::optional<std::vector<std::string>> capabilities;
    bool operator==(const OllamaModel&) const = default;
};

// One model loaded in memory, identified by its name.
struct OllamaLoadedModel {
    std::string name;
    int64_t size = 0;
    std::optional<int64_t> sizeVRAM;
    std::optional<std::string> expiresAt; // ISO 8601 time
    std::optional<int64_t> contextLength;
    std::optional<OllamaDetails> details;
    bool operator==(const OllamaLoadedModel&) const = default;

    // `expiresAt` as a date (millisecond precision), nothing when it cannot be read; a date the
    // clock cannot hold (a model kept loaded) reads as the latest one it holds.
    std::optional<std::chrono::system_clock::time_point> expiresDate() const;
};

// A model's geometry, read from the server's model_info.
struct OllamaModelShape {
    int64_t blockCount = 0; // layers
    double kvHeads = 0;     // key/value heads per layer (a mean over layers when given per layer)
    int64_t keyLength = 0;
    int64_t valueLength = 0;
    std::optional<int64_t> maxContext;
    bool operator==(const OllamaModelShape&) const = default;

    // Bytes of key/value cache for one request; "q8_0" and "q4_0" are quantised, anything else
    // counts two bytes an element. Saturates at the 64-bit range instead of overflowing.
    int64_t kvCacheBytes(int64_t context, const std::string& cacheType) const;

    // The shape in a reply of the model details endpoint; nothing when the reply does not describe
    // the model's layers. Throws Json::parse_error when the body is not JSON.
    static std::optional<OllamaModelShape> fromShowReply(const std::string& body);
};

// A double truncated toward zero into the 64-bit range (saturating; not-a-number gives 0).
int64_t truncatedToInt64(double value);

void from_json(const Json& json, OllamaDetails& details);
void from_json(const Json& json, OllamaModel& model);
void from_json(const Json& json, OllamaLoadedModel& model);

// The "models" list of a model-list reply; throws DecodeError (or Json::parse_error) on a bad reply.
std::vector<OllamaModel> decodeInstalledModels(const std::string& body);
std::vector<OllamaLoadedModel> decodeLoadedModels(const std::string& body);

} // namespace ostrilan
