#pragma once
// Ollama's local model store, read straight from disk: the installed models (manifests naming
// content-addressed blobs) and the blobs no manifest refers to any more.
//
// Every reader takes the models folder; the default is ollamaModelsDirectory(), read afresh per call.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "scan/Finding.h"

namespace ostrilan::Providers {

// One installed model.
struct LocalOllamaModel {
    std::string name;             // "llama3:latest", "user/model:tag" or "host/user/model:tag"
    int64_t size = 0;             // bytes of the blobs this model is the first (in manifest order) to use
    std::optional<Date> modified; // the manifest file's modification date
    int64_t sharedBytes = 0;      // bytes of its blobs already counted for a model listed before it
    bool operator==(const LocalOllamaModel&) const = default;
};

// One file of the blob folder.
struct OllamaBlob {
    std::string name;             // "sha256-" and the digest
    int64_t size = 0;             // allocated bytes
    std::optional<Date> modified; // whole seconds
    bool operator==(const OllamaBlob&) const = default;
};

// The registry host whose models are named without a host in front.
inline constexpr const char* ollamaDefaultRegistry = "registry.ollama.ai";

// "OLLAMA_MODELS" when set (even empty), else `home` + "/.ollama/models".
std::string ollamaModelsDirectory(const std::string& home);
std::string ollamaModelsDirectory(); // with the user's home folder

// The models whose manifests can be read, largest first. Empty when the store is missing.
std::vector<LocalOllamaModel>
installedOllamaModels(const std::string& modelsFolder = ollamaModelsDirectory());

// The finding "ollama-models", or nothing when no model is installed.
std::optional<Finding> ollamaModels(const std::string& modelsFolder = ollamaModelsDirectory());

// The blob names ("sha256-…") every manifest of "manifests" and "manifests-v2" refers to. Nothing when
// no manifest was read, and also when any manifest (or a folder holding manifests) could not be read
// or decoded: a blob of a model we failed to read must never look unused.
std::optional<std::set<std::string>>
referencedOllamaBlobs(const std::string& modelsFolder = ollamaModelsDirectory());

// The blobs, in input order, that are named "sha256-…", are not referenced and were not written
// during the day before `now`.
std::vector<OllamaBlob> ollamaOrphans(const std::vector<OllamaBlob>& blobs,
                                      const std::set<std::string>& referenced, Date now);

// The finding "ollama-orphans", or nothing.
std::optional<Finding> ollamaOrphanBlobs(Date now, const std::string& modelsFolder = ollamaModelsDirectory());

} // namespace ostrilan::Providers
