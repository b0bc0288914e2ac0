/*
 * Turns the entries of Xcode's build cache into one cleanup finding, in two steps.
 * derivedDataFolders walks the directory and gathers for each folder the workspace named in its
 * info.plist and the size and date held by the scan tree. derivedData takes that list, asks the
 * caller's callback whether each workspace still exists, and writes the items, notes and summary.
 * A folder without a workspace passes through both steps as a shared cache.
 */
#include "tools/DerivedData.h"

#include <filesystem>
#include <system_error>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "tools/PropertyList.h"
#include "tools/ProviderText.h"

namespace ostrilan::Providers {

const std::string& derivedDataPath() {
    static const std::string path = Paths::expand("~/Library/Developer/Xcode/DerivedData");
    return path;
}

std::vector<DerivedDataFolder> derivedDataFolders(const ScanNode::Ptr& tree) {
    return derivedDataFolders(tree, derivedDataPath());
}

// A failed listing is not reported: the loop ends as soon as `error` is set, and the entries
// gathered up to then are returned.
std::vector<DerivedDataFolder> derivedDataFolders(const ScanNode::Ptr& tree, const std::string& folder) {
    std::vector<DerivedDataFolder> result;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        DerivedDataFolder entry;
        entry.path = folder + "/" + name;
        // A separate error code keeps a failed check of one entry from ending the loop through
        // `error`. The check follows symbolic links, so a link to a directory is listed too.
        std::error_code ignored;
        if (!std::filesystem::is_directory(entry.path, ignored)) continue;
        // An unreadable plist or a missing key leaves `workspace` absent, which derivedData reads
        // as a shared cache.
        if (auto plist = readPlistStrings(entry.path + "/info.plist")) {
            if (auto workspace = plist->find("WorkspacePath"); workspace != plist->end())
                entry.workspace = workspace->second;
        }
        if (tree) {
            if (auto node = tree->find(entry.path)) {
                entry.size = node->size;
                // A zero or negative time leaves the date absent, so no item claims a change in
                // 1970.
                if (node->newestModified > 0) entry.modified = json::fromUnixSeconds(node->newestModified);
            }
        }
        result.push_back(std::move(entry));
    }
    return result;
}

std::optional<Finding> derivedData(const std::vector<DerivedDataFolder>& folders,
                                   const std::function<bool(const std::string&)>& projectExists, Date now) {
    if (folders.empty()) return std::nullopt;

    // Both counters cover only folders with a workspace, so `gone` never exceeds `projects`.
    int projects = 0, gone = 0;
    std::vector<FindingItem> items;
    for (const auto& folder : folders) {
        const std::string component = text::lastPathComponent(folder.path);
        FindingItem item;
        item.id = folder.path;
        item.path = folder.path;
        item.size = folder.size;
        item.modified = folder.modified;
        item.safety = SafetyLevel::safe;
        if (folder.workspace) {
            ++projects;
            // Xcode names the folder after the project, a dash and a hash.
            size_t dash = component.rfind('-');
            // Cutting at the last dash keeps dashes in the project's own name: "My-App-abcd" gives
            // "My-App". A name without a dash stays whole.
            item.title = dash == std::string::npos ? component : component.substr(0, dash);
            item.detail = Fmt::path(*folder.workspace);
            if (projectExists(*folder.workspace)) {
                if (folder.modified)
                    item.notes.push_back("Last built " + Fmt::ago(folder.modified, now) + ".");
            } else {
                ++gone;
                item.notes.push_back("The project it was built for is gone from " +
                                     Fmt::path(text::deletingLastPathComponent(*folder.workspace)) + ".");
            }
        } else {
            // "ModuleCache.noindex" is shown as "Shared cache: ModuleCache".
            item.title = "Shared cache: " + text::replacingAll(component, ".noindex", "");
            item.detail = "Modules, symbols and indexes shared by every project";
        }
        items.push_back(std::move(item));
    }
    text::sortBySizeDescending(items);

    Finding finding;
    finding.id = "xcode-deriveddata";
    finding.title = "Xcode build cache";
    finding.explanation = "Intermediate build files Xcode makes for every project it opens, one folder per "
                          "project, plus caches shared by all of them. Xcode rebuilds whatever is missing on "
                          "the next build, so the only cost is a slower first build.";
    // Three projects with one gone give "3 projects here, 1 of which no longer exists on this
    // Mac." With shared caches alone the sentence is left out.
    if (projects > 0) {
        finding.explanation +=
            " " + std::to_string(projects) + (projects == 1 ? " project" : " projects") + " here";
        if (gone == 0)
            finding.explanation += ".";
        else
            finding.explanation += ", " + std::to_string(gone) + " of which no longer exist" +
                                   (gone == 1 ? "s" : "") + " on this Mac.";
    }
    finding.category = StorageCategory::developer;
    finding.safety = SafetyLevel::safe;
    finding.items = std::move(items);
    finding.quitApps = {"Xcode"};
    finding.source = "Xcode";
    return finding;
}

} // namespace ostrilan::Providers
