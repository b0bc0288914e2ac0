/*
 * Supplies an index without entries: both build calls end in the constructor with an empty list
 * and the given lookup, and the folder and root lists are empty too. resolve goes through
 * computeResolution, which hands back the folder name itself with `installed` absent, meaning that
 * no owner was identified.
 */
#include "apps/AppIndex.h"

namespace ostrilan {

std::shared_ptr<AppIndex> AppIndex::build() {
    return build(searchFolders());
}

std::shared_ptr<AppIndex> AppIndex::build(const std::vector<std::string>&, ApplicationLookup lookup) {
    return std::make_shared<AppIndex>(std::vector<Entry>{}, std::move(lookup));
}

AppIndex::AppIndex(std::vector<Entry> entries, ApplicationLookup lookup)
    : entries_(std::move(entries)), lookup_(std::move(lookup)) {}

std::optional<AppIndex::Entry> AppIndex::entry(const std::string& bundlePath) {
    return Entry{bundlePath, std::nullopt, bundlePath, std::nullopt, std::nullopt};
}

AppIndex::Resolution AppIndex::resolve(const std::string& folderName) const {
    return computeResolution(folderName);
}

AppIndex::Resolution AppIndex::computeResolution(const std::string& folderName) const {
    return Resolution{folderName, std::nullopt, std::nullopt, std::nullopt, false};
}

std::string AppIndex::appleName(const std::string& lowercasedID) const {
    return lowercasedID;
}

const std::vector<std::string>& AppIndex::searchFolders() {
    // A function-local static is built on the first call, safely from any thread, and the returned
    // reference stays valid afterwards.
    static const std::vector<std::string> folders;
    return folders;
}
std::vector<std::string> AppIndex::searchFolders(const std::string&) {
    return {};
}

const std::vector<std::string>& AppIndex::ownerRoots() {
    static const std::vector<std::string> roots;
    return roots;
}
std::vector<std::string> AppIndex::ownerRoots(const std::string&) {
    return {};
}

std::optional<std::string> AppIndex::ownerKey(const std::string& path) {
    return ownerKey(path, ownerRoots());
}
// With no key for a path, Search::add in the inventory skips its owner check and does not ask
// resolve.
std::optional<std::string> AppIndex::ownerKey(const std::string&, const std::vector<std::string>&) {
    return std::nullopt;
}

bool AppIndex::looksLikeBundleID(std::string_view) {
    return false;
}
bool AppIndex::looksLikeTeamID(std::string_view) {
    return false;
}
std::string AppIndex::prettyName(std::string_view bundleID) {
    return std::string(bundleID);
}

} // namespace ostrilan
