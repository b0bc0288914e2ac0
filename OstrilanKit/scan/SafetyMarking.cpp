#include "scan/SafetyMarking.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrilan::SafetyMarking {

namespace {

constexpr const char* brokenNote =
    "Contains a git checkout that's no longer connected to its repository, so git "
    "can't tell what's unsaved. Look inside before removing it.";

void markGit(FindingItem& item, const GitSafety::Inspection& inspection) {
    if (inspection.statuses.empty() && inspection.broken.empty()) return;
    for (const auto& status : inspection.statuses)
        item.notes.push_back(status.summary());

    std::set<std::string> mains;
    for (const auto& status : inspection.statuses)
        if (status.mainRepository) mains.insert(*status.mainRepository);
    item.worktreeRepos.assign(mains.begin(), mains.end());

    const bool broken = !inspection.broken.empty();
    if (broken) {
        item.notes.push_back(brokenNote);
        // A checkout git can't read is a reason for more caution, never less: a kept item stays kept.
        item.safety = moreCautious(item.safety, SafetyLevel::review);
    }

    size_t changes = 0;
    for (const auto& status : inspection.statuses)
        changes += status.changes.size();
    if (changes > 0) {
        if (!item.blockedReason)
            item.blockedReason = "Has " + std::to_string(changes) + " uncommitted change" +
                                 (changes == 1 ? "" : "s") + ". Commit or copy them first.";
        return;
    }
    const bool allWorktrees =
        std::all_of(inspection.statuses.begin(), inspection.statuses.end(),
                    [](const GitRepoStatus& s) { return s.mainRepository.has_value(); });
    if (!broken && allWorktrees && !item.blockedReason) item.safety = SafetyLevel::safe;
}

} // namespace

void annotate(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs) {
    // The snapshot comes first, so the git processes started below never show up in it.
    const auto processes = RunningProcesses::workingDirectories();
    const auto openFiles = RunningProcesses::openFiles();
    const auto inspections = inspectCheckouts(pathsToInspect(findings, gitAwareIDs));
    mark(findings, gitAwareIDs, processes, inspections, openFiles);
}

void mark(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs,
          const std::vector<RunningProcesses::WorkingDirectory>& processes,
          const std::map<std::string, GitSafety::Inspection>& inspections,
          const std::vector<RunningProcesses::WorkingDirectory>& openFiles) {
    for (auto& finding : findings) {
        const bool gitAware = gitAwareIDs.contains(finding.id);
        for (auto& item : finding.items) {
            if (!item.path) continue;
            if (auto users = RunningProcesses::inUse(*item.path, processes, openFiles); !users.empty()) {
                item.blockedReason = "In use by " + RunningProcesses::describe(users) + ". Quit it first.";
                if (item.safety != SafetyLevel::keep) item.safety = SafetyLevel::review;
            }
            if (!gitAware) continue;
            if (auto found = inspections.find(*item.path); found != inspections.end())
                markGit(item, found->second);
        }
    }
}

std::vector<std::string> pathsToInspect(const std::vector<Finding>& findings,
                                        const std::set<std::string>& gitAwareIDs) {
    std::vector<std::string> paths;
    for (const auto& finding : findings) {
        if (!gitAwareIDs.contains(finding.id)) continue;
        for (const auto& item : finding.items)
            if (item.path) paths.push_back(*item.path);
    }
    return paths;
}

std::map<std::string, GitSafety::Inspection> inspectCheckouts(const std::vector<std::string>& paths) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const auto& path : paths)
        if (seen.insert(path).second) distinct.push_back(path);

    std::vector<GitSafety::Inspection> slots(distinct.size());
    std::mutex lock;
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            size_t index;
            {
                std::lock_guard guard(lock);
                index = next++;
            }
            if (index >= distinct.size()) return;
            auto inspection = GitSafety::inspect(distinct[index]);
            std::lock_guard guard(lock);
            slots[index] = std::move(inspection);
        }
    };
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < std::min<size_t>(distinct.size(), 4); ++i)
        workers.emplace_back(worker);
    workers.clear(); // joins

    std::map<std::string, GitSafety::Inspection> result;
    for (size_t i = 0; i < distinct.size(); ++i)
        result.emplace(distinct[i], std::move(slots[i]));
    return result;
}

} // namespace ostrilan::SafetyMarking
