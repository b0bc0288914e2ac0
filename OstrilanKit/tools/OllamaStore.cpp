/*
 * Reads Ollama's model store from disk and answers two questions: which models are installed and
 * how much each one holds, and which blobs no manifest refers to. Both start from the manifest
 * files, but with opposite attitudes to errors. The list of models skips what it cannot read,
 * while the search for orphans gives up, because a manifest it missed would make blobs in use look
 * unused.
 */
#include "tools/OllamaStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "foundation/Fmt.h"
#include "foundation/Json.h"

namespace ostrilan::Providers {

namespace fs = std::filesystem;

namespace {

// Manifests are a few kilobytes; anything far larger is not one.
constexpr size_t manifestLimit = size_t(16) << 20;
// One day in seconds: 24 * 60 * 60.
constexpr int64_t orphanMinimumAge = 86'400;

struct ManifestLayer {
    std::string digest;
    int64_t size = 0;
};

// The manifest's "layers" followed by its "config" when present.
using Manifest = std::vector<ManifestLayer>;

// A DecodeError raised here ends in readManifest's catch, so one bad layer rejects the whole
// manifest instead of shortening it.
ManifestLayer decodeLayer(const Json& value) {
    json::requireObjectValue(value, "a manifest layer");
    return ManifestLayer{json::requireString(value, "digest"), json::requireInt64(value, "size")};
}

// Nothing means the file could not be read, is not a JSON object or has a malformed layer.
// installedOllamaModels skips such a file; referencedOllamaBlobs abandons its whole answer.
std::optional<Manifest> readManifest(const std::string& path) {
    auto text = AtomicFile::read(path, manifestLimit);
    if (!text) return std::nullopt;
    Json root = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;
    try {
        Manifest layers;
        for (const Json& layer : json::requireArray(root, "layers"))
            layers.push_back(decodeLayer(layer));
        // The config is a blob in the store like the layers. Left out, it would later be taken for
        // an orphan.
        if (auto config = root.find("config"); config != root.end() && !config->is_null())
            layers.push_back(decodeLayer(*config));
        return layers;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

struct ManifestFile {
    std::string relative; // below the manifests folder, "/"-separated
    std::string full;
};

// Every entry below `folder` that exists and is not a folder (a link is judged by what it points to).
// Nothing when the folder cannot be enumerated; with `strict`, also when any folder below it cannot.
std::optional<std::vector<ManifestFile>> manifestFiles(const std::string& folder, bool strict) {
    std::error_code error;
    // The lenient mode steps over folders it may not open; the strict one has to hear about them
    // as errors.
    auto options = strict ? fs::directory_options::none : fs::directory_options::skip_permission_denied;
    fs::recursive_directory_iterator it(folder, options, error);
    if (error) return std::nullopt;
    std::vector<ManifestFile> files;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code statusError;
        fs::file_status status = fs::status(it->path(), statusError);
        if (statusError || !fs::exists(status) || fs::is_directory(status)) continue;
        std::string full = it->path().string();
        // The cut removes `folder` and one slash, so `folder` must not end in a slash. Braced
        // initializers are evaluated left to right, so the relative part is copied out before
        // `full` is moved.
        files.push_back({full.substr(folder.size() + 1), std::move(full)});
    }
    // After an error part-way, the lenient mode returns the files found so far.
    if (error && strict) return std::nullopt;
    return files;
}

// True only when the path does not exist. A folder that cannot be reached for lack of permission
// does not count as missing, which referencedOllamaBlobs relies on.
bool missing(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Empty pieces are dropped, so "a//b" gives "a" and "b".
std::vector<std::string> pieces(const std::string& relative) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) out.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Needs at least host, space, model and tag. Under the default registry, host/library/llama3/8b
// becomes "llama3:8b" and host/team/llama3/8b becomes "team/llama3:8b"; any other host is put in
// front.
std::optional<std::string> modelName(const std::string& relative) {
    std::vector<std::string> parts = pieces(relative);
    if (parts.size() < 4) return std::nullopt;
    const std::string& host = parts.front();
    const std::string& space = parts[parts.size() - 3];
    const std::string& model = parts[parts.size() - 2];
    const std::string& tag = parts.back();
    std::string name = space == "library" ? model : space + "/" + model;
    if (host != ollamaDefaultRegistry) name = host + "/" + name;
    return name + ":" + tag;
}

// Follows a link to its target, as manifestFiles does when it decides what counts as a file.
std::optional<Date> modificationDate(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// Layer sizes are read from JSON and may be any 64-bit number, so sums stop at the limit instead
// of overflowing.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Up to `count` characters of UTF-8 text (a stray byte counts as one).
std::string firstCharacters(std::string_view text, size_t count) {
    size_t end = 0;
    for (size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        // Bytes of the form 10xxxxxx continue a character, so the two bytes of "é" are taken
        // together and count once.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

} // namespace

std::string ollamaModelsDirectory(const std::string& home) {
    if (const char* folder = std::getenv("OLLAMA_MODELS")) return folder;
    return home + "/.ollama/models";
}

std::string ollamaModelsDirectory() {
    return ollamaModelsDirectory(Paths::home());
}

std::vector<LocalOllamaModel> installedOllamaModels(const std::string& modelsFolder) {
    auto files = manifestFiles(modelsFolder + "/manifests", /*strict=*/false);
    if (!files) return {};
    // The order decides which model is charged for a shared layer. Directory order is unspecified,
    // so without sorting the sizes could change from run to run.
    std::sort(files->begin(), files->end(),
              [](const ManifestFile& a, const ManifestFile& b) { return a.relative < b.relative; });

    // Digests counted so far, across all models. If a and b share a 4 GB layer and each adds 1 GB,
    // a gets size 5 GB, while b gets size 1 GB and 4 GB of sharedBytes.
    std::set<std::string> seen;
    std::vector<LocalOllamaModel> models;
    for (const ManifestFile& file : *files) {
        auto manifest = readManifest(file.full);
        if (!manifest) continue;
        auto name = modelName(file.relative);
        // Skipped before the layers are counted, so a file without a usable name cannot claim a
        // layer that a listed model holds.
        if (!name) continue;
        LocalOllamaModel model{.name = *name, .modified = modificationDate(file.full)};
        for (const ManifestLayer& layer : *manifest) {
            if (seen.insert(layer.digest).second)
                model.size = saturatingAdd(model.size, layer.size);
            else
                model.sharedBytes = saturatingAdd(model.sharedBytes, layer.size);
        }
        models.push_back(std::move(model));
    }
    // Equal sizes stay in path order.
    std::stable_sort(models.begin(), models.end(),
                     [](const LocalOllamaModel& a, const LocalOllamaModel& b) { return a.size > b.size; });
    return models;
}

std::optional<Finding> ollamaModels(const std::string& modelsFolder) {
    std::vector<LocalOllamaModel> models = installedOllamaModels(modelsFolder);
    if (models.empty()) return std::nullopt;

    Finding finding;
    finding.id = "ollama-models";
    finding.title = "Ollama models";
    finding.explanation =
        "Language models you downloaded with Ollama. Each one takes several GB. Remove the ones "
        "you don't use; 'ollama pull' downloads them again.";
    finding.category = StorageCategory::aiModels;
    finding.safety = SafetyLevel::review;
    finding.source = "Ollama";
    for (const LocalOllamaModel& model : models) {
        FindingItem item;
        item.id = "ollama-" + model.name;
        item.title = model.name;
        if (model.modified) item.detail = "Downloaded " + Fmt::ago(model.modified);
        item.size = model.size;
        item.modified = model.modified;
        item.safety = SafetyLevel::review;
        // The name comes from folder names in the store; one starting with "-" would reach ollama as an
        // option.
        if (model.name.starts_with("-"))
            item.blockedReason =
                "Ostrilan won't pass a model name that begins with \"-\" to Ollama. Remove this "
                "model with Ollama yourself.";
        else
            item.command = CommandSpec{.title = "Remove " + model.name + " from Ollama",
                                       .executable = "ollama",
                                       .arguments = {"rm", model.name},
                                       .environment = {},
                                       .needsAdmin = false,
                                       .requiresRunning = "Ollama"};
        // item.size leaves these bytes out, because a model earlier in path order already counts
        // them.
        if (model.sharedBytes > 0)
            item.notes.push_back("Shares " + Fmt::bytes(model.sharedBytes) + " with another model");
        finding.items.push_back(std::move(item));
    }
    return finding;
}

// The names of the blobs that manifests mention, or nothing whenever the set might be incomplete.
// Callers must not treat nothing as an empty set: every blob would then look unused.
std::optional<std::set<std::string>> referencedOllamaBlobs(const std::string& modelsFolder) {
    std::set<std::string> referenced;
    bool readOne = false;
    for (const char* subfolder : {"manifests", "manifests-v2"}) {
        const std::string folder = modelsFolder + "/" + subfolder;
        auto files = manifestFiles(folder, /*strict=*/true);
        if (!files) {
            // A store without this folder is normal; one we cannot read may hide installed models.
            if (missing(folder)) continue;
            return std::nullopt;
        }
        for (const ManifestFile& file : *files) {
            auto manifest = readManifest(file.full);
            // A single unreadable manifest is enough to stop, since its layers would be missing
            // from the set.
            if (!manifest) return std::nullopt;
            for (ManifestLayer& layer : *manifest) {
                // Manifests write "sha256:ab12" while the blob's file is called "sha256-ab12"; the
                // set holds the file's form so that names can be compared directly.
                std::replace(layer.digest.begin(), layer.digest.end(), ':', '-');
                referenced.insert(std::move(layer.digest));
            }
            readOne = true;
        }
    }
    // Without one manifest read there is nothing to compare with, and an empty set would declare
    // the whole store unused.
    if (!readOne) return std::nullopt;
    return referenced;
}

std::vector<OllamaBlob> ollamaOrphans(const std::vector<OllamaBlob>& blobs,
                                      const std::set<std::string>& referenced, Date now) {
    std::vector<OllamaBlob> orphans;
    for (const OllamaBlob& blob : blobs) {
        // Files whose names do not start with "sha256-" are left alone, referenced or not.
        if (!blob.name.starts_with("sha256-") || referenced.contains(blob.name)) continue;
        // A download in progress writes its blob before its manifest.
        if (blob.modified && now - *blob.modified < std::chrono::seconds(orphanMinimumAge)) continue;
        orphans.push_back(blob);
    }
    return orphans;
}

std::optional<Finding> ollamaOrphanBlobs(Date now, const std::string& modelsFolder) {
    const std::string blobFolder = modelsFolder + "/blobs";
    std::vector<std::string> names;
    {
        std::error_code error;
        fs::directory_iterator it(blobFolder, error);
        if (error) return std::nullopt;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) return std::nullopt;
            names.push_back(it->path().filename().string());
        }
        // Catches an increment that failed and thereby ended the loop, so a partial listing is not
        // used.
        if (error) return std::nullopt;
    }
    std::sort(names.begin(), names.end());

    // Read after the blobs were listed: a blob that arrives in between is not in `names`, and a
    // manifest finished in between still protects its blobs.
    auto referenced = referencedOllamaBlobs(modelsFolder);
    if (!referenced) return std::nullopt;

    std::vector<OllamaBlob> blobs;
    for (const std::string& name : names) {
        struct stat status {};
        // lstat does not follow links, so a link in the folder is never reported; a file that
        // vanished since the listing is skipped too.
        if (::lstat((blobFolder + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        blobs.push_back(
            OllamaBlob{.name = name,
                       .size = static_cast<int64_t>(status.st_blocks) * 512,
                       .modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec)});
    }
    std::vector<OllamaBlob> orphans = ollamaOrphans(blobs, *referenced, now);
    if (orphans.empty()) return std::nullopt;

    std::vector<FindingItem> items;
    for (const OllamaBlob& blob : orphans) {
        FindingItem item;
        item.id = blobFolder + "/" + blob.name;
        item.path = item.id;
        // Drops the 7 characters of "sha256-". ollamaOrphans lets through only names with that
        // prefix, so the position always exists.
        item.title = "Unused blob " + firstCharacters(std::string_view(blob.name).substr(7), 12) + "…";
        if (blob.modified) item.detail = "Written " + Fmt::ago(blob.modified, now);
        item.size = blob.size;
        item.modified = blob.modified;
        item.safety = SafetyLevel::safe;
        items.push_back(std::move(item));
    }
    // Equal sizes stay in name order, thanks to the sort of `names` above.
    std::stable_sort(items.begin(), items.end(),
                     [](const FindingItem& a, const FindingItem& b) { return a.size > b.size; });

    Finding finding;
    finding.id = "ollama-orphans";
    finding.title = "Unused Ollama downloads";
    finding.explanation =
        "Pieces of models in Ollama's store that no installed model uses anymore: what an "
        "interrupted download left behind, or a model removed while Ollama wasn't running. No "
        "model refers to them, so nothing changes when they go.";
    finding.category = StorageCategory::aiModels;
    // Rated safe, unlike installed models, which are marked for review. These items name a path
    // and carry no Ollama command.
    finding.safety = SafetyLevel::safe;
    finding.items = std::move(items);
    finding.source = "Ollama";
    return finding;
}

} // namespace ostrilan::Providers
