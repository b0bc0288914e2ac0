#pragma once
// A checkout's status read from its own files, without starting git, for the common case of a
// checkout with nothing to report: every tracked file as the index recorded it, no file the index
// lacks, the index's tree the commit's, and the branch level with its upstream. Anything it cannot
// prove (a changed or unknown file, an unusual setting, a packed delta, a submodule) gives nothing,
// and the caller asks git.
#include <optional>
#include <string>

#include "scan/GitSafety.h"

namespace ostrilan::GitSafety {

// Branch and ahead as `git status --porcelain=v1 --branch` would give them, with no changes; `path`
// and `mainRepository` are left empty. Nothing unless all of the above is proven. Reads at most a
// few thousand entries; never starts a program.
std::optional<GitRepoStatus> provenClean(const std::string& checkout);

} // namespace ostrilan::GitSafety
