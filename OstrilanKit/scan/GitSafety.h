#pragma once
// Git checkouts inside a folder and what removing them would lose. Every git run is hardened so that
// reading a checkout never starts a program the checkout (or one of its submodules) configures.
#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace ostrilan {

// One checkout as git reports it.
struct GitRepoStatus {
    std::string path;                          // the folder that holds ".git"
    std::optional<std::string> mainRepository; // a linked worktree's main repository, when verified
    std::optional<std::string> branch;         // "detached HEAD" off a branch; absent without a branch line
    std::vector<std::string> changes;          // short-status lines: two letters, a blank, the path
    std::optional<int> ahead;                  // commits the upstream lacks; absent without an upstream

    // "Worktree of proj on fix · 2 uncommitted changes · 1 unpushed commit (kept in the main repository)"
    std::string summary() const;
    bool operator==(const GitRepoStatus&) const = default;
};

namespace GitSafety {

struct Inspection {
    std::vector<GitRepoStatus> statuses; // checkouts git could read
    std::vector<std::string> broken;     // checkouts git failed on
    bool operator==(const Inspection&) const = default;
};

// Put first on every git command line.
const std::vector<std::string>& hardening();
// Folder names never searched for checkouts.
const std::vector<std::string>& skipNames();

// The checkouts at and below `folder` (two levels) and git's answer for each. Blocking.
Inspection inspect(const std::string& folder);

// The folder itself when it holds ".git"; otherwise its children's search results, down to
// `maxDepth` levels, skipping hidden folders, `skipNames` and symbolic links.
std::vector<std::string> repositories(const std::string& folder, int maxDepth);

// Branch, changes, unpushed commits and main repository of one checkout; nothing when git fails.
std::optional<GitRepoStatus> status(const std::string& checkout);

// Runs git on `checkout` with `hardening`, `filterOverrides` and "-C checkout" before `arguments`.
// When the filter drivers of the checkout and its submodules cannot all be read (or cannot be
// switched off), git is not started and the result has status 126.
Shell::Result git(const std::string& checkout, const std::vector<std::string>& arguments, double timeout);

// "-c filter.<name>.clean= …" for every filter driver named in the checkout's own configuration and
// in the configuration of each submodule git would visit; global and system drivers are trusted.
std::vector<std::string> filterOverrides(const std::string& checkout);

// The parts of `status` that come from git's output ("status --porcelain=v1 --branch"): branch,
// changes and ahead; `path` and `mainRepository` are left empty.
GitRepoStatus parseStatus(const std::string& output);

// The main repository named by a linked worktree's ".git" file, accepted only when it exists, belongs
// to the user running this, and its record of the worktree points back at `checkout`.
std::optional<std::string> mainRepository(const std::string& checkout);

} // namespace GitSafety
} // namespace ostrilan

template <> struct std::hash<ostrilan::GitRepoStatus> {
    size_t operator()(const ostrilan::GitRepoStatus& status) const noexcept;
};
