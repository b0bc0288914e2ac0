#pragma once
// What must not be removed right now: folders a running program works in, and git checkouts with
// unsaved work inside the folders of git-aware findings. Blocked items stay in the findings.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "readings/RunningProcesses.h"
#include "scan/Finding.h"
#include "scan/GitSafety.h"

namespace ostrilan::SafetyMarking {

// Marks the items of `findings` in place: takes one snapshot of the running programs, inspects the
// folders of the findings whose id is in `gitAwareIDs` (four checkouts at a time), then applies
// `mark`. Blocking; always completes.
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

// Each distinct path inspected once, at most four checkouts at a time.
std::map<std::string, GitSafety::Inspection> inspectCheckouts(const std::vector<std::string>& paths);

// The running programs at one moment: working folders, and the sorted inventory of open and
// mapped files.
struct Processes {
    std::vector<RunningProcesses::WorkingDirectory> workingDirectories;
    std::vector<RunningProcesses::WorkingDirectory> openFiles;
};
Processes snapshotProcesses();

// Git inspections that start while the scan still walks: a folder offered is searched for
// checkouts and each checkout read on its own, four at a time, so many checkouts in one folder
// cost no more than in many. No git runs before `beforeGit` returns (the process snapshot, which
// must not see them). The answer for a folder is the one GitSafety::inspect gives.
class CheckoutInspector {
  public:
    explicit CheckoutInspector(std::function<void()> beforeGit = {});
    ~CheckoutInspector(); // waits for the git runs already started
    CheckoutInspector(const CheckoutInspector&) = delete;
    CheckoutInspector& operator=(const CheckoutInspector&) = delete;

    // Starts inspecting `folder` unless it was offered before. Cheap; any thread may call it.
    void offer(const std::string& folder);
    // The inspection of each distinct path, offering those not offered yet. Blocking.
    std::map<std::string, GitSafety::Inspection> inspections(const std::vector<std::string>& paths);

  private:
    struct Folder {
        bool searched = false;
        std::vector<std::string> checkouts;
        std::vector<std::optional<GitRepoStatus>> statuses;
        size_t pending = 0; // checkouts not read yet
    };
    struct Job {
        std::string folder;
        std::optional<size_t> checkout; // none: search the folder for checkouts
    };
    void work();
    bool complete(const Folder& folder) const { return folder.searched && folder.pending == 0; }

    std::function<void()> beforeGit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, Folder> folders_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace ostrilan::SafetyMarking
