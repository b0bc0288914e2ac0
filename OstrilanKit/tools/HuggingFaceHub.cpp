/*
 * Builds one finding from the repository folders that a finished disk walk recorded under the Hub
 * cache. huggingFaceHub looks up the cache's node in the tree, keeps child directories whose names
 * start with a known prefix, and turns each into an item with a readable title. Sizes and dates
 * come from the tree, while revisionCount goes to the disk, so the two can differ if the cache
 * changed in between.
 */
#include "tools/HuggingFaceHub.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "foundation/Fmt.h"
#include "foundation/Json.h"
#include "platform/PathDisplay.h"

namespace ostrilan::Providers {

namespace fs = std::filesystem;

namespace {

struct RepositoryKind {
    std::string_view prefix;
    std::string_view kind;
};

// The kind is shown as a note, except for "Model", which huggingFaceHub compares by this exact
// text.
constexpr std::array<RepositoryKind, 3> kinds{{
    {"models--", "Model"},
    {"datasets--", "Dataset"},
    {"spaces--", "Space"},
}};

// A variable that is set but empty counts as unset, so the lookup moves on to the next place.
std::optional<std::string> nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// "org--name" is the repository "org/name".
std::string repositoryTitle(std::string_view rest) {
    std::string title;
    for (size_t i = 0; i < rest.size();) {
        // Pairs are taken from the left, so "a---b" becomes "a/-b". A single hyphen is kept as
        // part of the name.
        if (rest.substr(i, 2) == "--") {
            title += '/';
            i += 2;
        } else {
            title += rest[i++];
        }
    }
    return title;
}

// Visible entries of the repository's "snapshots" folder, or nothing when it cannot be listed.
std::optional<int> revisionCount(const std::string& repository) {
    std::error_code error;
    fs::directory_iterator it(repository + "/snapshots", error);
    if (error) return std::nullopt;
    int count = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        if (!it->path().filename().string().starts_with(".")) ++count;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // its own check runs. Without this test a partial count would be returned.
    if (error) return std::nullopt;
    return count;
}

} // namespace

std::string huggingFaceHubDirectory(const std::string& home) {
    if (auto cache = nonEmptyVariable("HUGGINGFACE_HUB_CACHE")) return *cache;
    if (auto hfHome = nonEmptyVariable("HF_HOME")) return *hfHome + "/hub";
    return home + "/.cache/huggingface/hub";
}

std::string huggingFaceHubDirectory() {
    return huggingFaceHubDirectory(Paths::home());
}

std::optional<Finding> huggingFaceHub(const ScanNode::Ptr& tree, const std::string& hubFolder) {
    if (!tree) return std::nullopt;
    ScanNode::Ptr hub = tree->find(hubFolder);
    if (!hub) return std::nullopt;

    std::vector<FindingItem> items;
    for (const ScanNode::Ptr& child : hub->children) {
        if (!child || !child->isDirectory) continue;
        auto match = std::find_if(kinds.begin(), kinds.end(),
                                  [&](const RepositoryKind& k) { return child->name.starts_with(k.prefix); });
        // A folder named with just the prefix, such as "models--", has no repository name to show
        // and is skipped.
        if (match == kinds.end() || child->name.size() == match->prefix.size()) continue;

        FindingItem item;
        item.id = child->path;
        item.path = child->path;
        item.title = repositoryTitle(std::string_view(child->name).substr(match->prefix.size()));
        item.detail = Fmt::path(child->path);
        item.size = child->size;
        // A time of 0 or less is not taken as a date, and the item then has none.
        if (child->newestModified > 0) item.modified = json::fromUnixSeconds(child->newestModified);
        item.safety = SafetyLevel::review;
        // The note needs at least two revisions. If the snapshots folder cannot be listed the item
        // is still reported, just without the note.
        if (auto revisions = revisionCount(child->path); revisions && *revisions >= 2)
            item.notes.push_back(std::to_string(*revisions) +
                                 " revisions kept; the older ones are usually no longer needed.");
        if (match->kind != "Model") item.notes.emplace_back(match->kind);
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::nullopt;
    // Largest first; equal sizes keep the order of the tree.
    std::stable_sort(items.begin(), items.end(),
                     [](const FindingItem& a, const FindingItem& b) { return a.size > b.size; });

    Finding finding;
    finding.id = "huggingface-hub";
    finding.title = "Hugging Face models";
    finding.explanation =
        "Models and datasets Python libraries downloaded from the Hugging Face Hub, one folder "
        "per repository. A library downloads one again the next time a script asks for it.";
    finding.category = StorageCategory::aiModels;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    finding.source = "Hugging Face";
    return finding;
}

} // namespace ostrilan::Providers
