#pragma once
// What must not be removed right now: folders a running program works in, and git checkouts with
// unsaved work inside the folders of git-aware findings. Blocked items stay in the findings.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "readings/RunningProcesses.h"
#include "scan/Finding.h"
#include "scan/GitSafety.h"

namespace ostrilan::SafetyMarking {

// Marks the items of `findings` in place: takes one snapshot of the running programs, inspects the
// folders of the findings whose id is in `gitAwareIDs` (four at a time), then applies `mark`.
// Blocking; always completes.
void annotate(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs);

// The marking itself, from a process snapshot (working folders, and the sorted inventory of open
// and mapped files) and the inspections of the git-aware items' folders. Changes only the items'
// safety, notes, blockedReason and worktreeRepos; items without a path are left alone.
void mark(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs,
          const std::vector<RunningProcesses::WorkingDirectory>& processes,
          const std::map<std::string, GitSafety::Inspection>& inspections,
          const std::vector<RunningProcesses::WorkingDirectory>& openFiles = {});

// The item paths of the git-aware findings, in finding and item order.
std::vector<std::string> pathsToInspect(const std::vector<Finding>& findings,
                                        const std::set<std::string>& gitAwareIDs);

// Each distinct path inspected once, at most four at a time.
std::map<std::string, GitSafety::Inspection> inspectCheckouts(const std::vector<std::string>& paths);

} // namespace ostrilan::SafetyMarking
