/*
 * Decides which developer group a finding belongs to. groupOf looks up the finding's base id
 * through groupForID in a fixed table and falls back on the finding's category when the table has
 * no entry. The table is built on first use and only read afterwards. toString and groupFromString
 * translate between groups and their text form, and must stay each other's inverse.
 */
#include "tools/DeveloperTools.h"

#include <map>
#include <string>
#include <vector>

namespace ostrilan::DeveloperTools {

namespace {
// Ids made by the rule table and the tool builders; an id without a finding simply never matches.
const std::map<std::string, Group, std::less<>>& groups() {
    // A function-local static is initialised once even when several threads arrive together. The
    // transparent std::less<> lets find() take a string_view without building a string.
    static const std::map<std::string, Group, std::less<>> table = [] {
        const std::pair<Group, std::vector<const char*>> lists[] = {
            {Group::xcode,
             {"xcode-installs", "xcode-deriveddata", "xcode-devicesupport", "xcode-archives",
              "xcode-previews", "xcode-docs", "xcode-cache", "swift-toolchain", "xcode-device-logs",
              "xcode-products", "swift-toolchain-system", "clt"}},
            {Group::simulators,
             {"xcode-preview-devices", "simulator-runtimes", "simulator-devices-unavailable", "sim-caches",
              "sim-shared-caches", "sim-devices", "sim-images", "sim-assets"}},
            {Group::toolchains, {"rbenv",          "rustup-toolchain",
                                 "nvm-node",       "fnm-node",
                                 "volta-node",     "n-node",
                                 "pyenv",          "uv-python",
                                 "conda-env",      "asdf",
                                 "python-org",     "gradle-dists",
                                 "intel-homebrew", "homebrew-cellar",
                                 "android-sdk",    "zephyr-sdk",
                                 "platformio",     "stm32",
                                 "mbed",           "espressif",
                                 "arduino",        "editor-extensions"}},
            {Group::containers,
             {"vagrant-boxes", "virtualbox-vms", "minikube", "docker-build-cache", "docker-dangling-images",
              "docker", "orbstack", "lima", "android-avd"}},
            {Group::packageCaches,
             {"gem",       "nuget",       "pub-cache",        "homebrew-cleanup", "homebrew-cache",
              "npm-cache", "npx-cache",   "bun-cache",        "pnpm-store",       "yarn-cache",
              "pip-cache", "uv-cache",    "conda-pkgs",       "cocoapods-cache",  "gradle-caches",
              "maven",     "cargo-cache", "rustup-downloads", "go-modcache",      "go-build",
              "nvm-cache"}},
            {Group::projects,
             {"pipenv", "node-modules", "rust-target", "swift-build", "gradle-build", "web-build-cache",
              "pods", "python-venv", "project-deriveddata", "codex-worktrees", "claude-worktrees",
              "west-workspace"}},
        };
        std::map<std::string, Group, std::less<>> built;
        // emplace does not overwrite, so an id entered in two lists would stay in the group listed
        // first.
        for (const auto& [group, ids] : lists)
            for (const char* id : ids)
                built.emplace(id, group);
        return built;
    }();
    return table;
}
} // namespace

// There is no default case, so compilers that check enum switches can point out a newly added
// group. The return after the switch only serves values outside the enum.
std::string_view toString(Group group) {
    switch (group) {
    case Group::xcode:
        return "xcode";
    case Group::simulators:
        return "simulators";
    case Group::toolchains:
        return "toolchains";
    case Group::containers:
        return "containers";
    case Group::packageCaches:
        return "packageCaches";
    case Group::projects:
        return "projects";
    }
    return "xcode";
}

// Tries each group's text in turn, so a new group must be in allGroups to be found. The match is
// exact: "packageCaches" is accepted, "packagecaches" gives nothing.
std::optional<Group> groupFromString(std::string_view raw) {
    for (Group group : allGroups)
        if (toString(group) == raw) return group;
    return std::nullopt;
}

// Only a whole id matches, never a prefix: "docker" and "docker-build-cache" are separate entries.
// Callers must therefore pass the base id, as groupOf does.
std::optional<Group> groupForID(std::string_view baseID) {
    const auto& table = groups();
    auto it = table.find(baseID);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// The table has to be asked before the category. The Docker findings carry the virtualMachines
// category, so only their ids bring them into the containers group; with the category test alone
// they would have no group.
std::optional<Group> groupOf(const Finding& finding) {
    if (auto group = groupForID(finding.baseID())) return group;
    if (finding.category == StorageCategory::developer) return Group::toolchains;
    return std::nullopt;
}

} // namespace ostrilan::DeveloperTools
