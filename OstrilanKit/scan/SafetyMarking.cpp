/*
 * Marks scan items that should not be removed now, because a running program uses them or a git
 * checkout inside them holds unsaved work. Process data is gathered before any git run. Git
 * results are then collected per item path, and the marking step combines both, in-use check
 * first. The inspections come from a small pool of threads sharing one locked job queue: a search
 * job for a folder queues one status job per checkout it finds, and the caller waits until each
 * folder it asked for has no checkout left to read.
 */
#include "scan/SafetyMarking.h"

#include <algorithm>

#include "foundation/PathText.h"

namespace ostrilan::SafetyMarking {

namespace {

constexpr const char* brokenNote =
    "Contains a git checkout that's no longer connected to its repository, so git "
    "can't tell what's unsaved. Look inside before removing it.";

// The checkout's folder as the item's user knows it: its path inside the item, else its own name.
std::string checkoutName(const std::string& checkout, const std::string& item) {
    // The slash test stops a sibling with the same prefix from matching. For item "/w/app",
    // "/w/app/lib" gives "lib", while "/w/apple/x" has 'l' at index 6 and falls through to its
    // last component.
    if (checkout.size() > item.size() + 1 && checkout.starts_with(item) && checkout[item.size()] == '/')
        return checkout.substr(item.size() + 1);
    return PathText::lastPathComponent(checkout);
}

void markGit(FindingItem& item, const GitSafety::Inspection& inspection) {
    if (inspection.statuses.empty() && inspection.broken.empty()) return;
    // Several checkouts in one item read alike: each note then names its folder.
    const bool several = inspection.statuses.size() + inspection.broken.size() > 1;
    for (const auto& status : inspection.statuses)
        item.notes.push_back(several
                                 ? checkoutName(status.path, item.path.value_or("")) + ": " + status.summary()
                                 : status.summary());

    // The set names a main repository once even when several worktrees share it, and leaves the
    // list sorted.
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
        // A reason already present, such as the in-use sentence from `mark`, is kept over the
        // count of changes.
        if (!item.blockedReason)
            item.blockedReason = "Has " + std::to_string(changes) + " uncommitted change" +
                                 (changes == 1 ? "" : "s") + ". Commit or copy them first.";
        return;
    }
    // True for an empty list as well, but then only broken checkouts got past the first check, so
    // `broken` rules out the upgrade below.
    const bool allWorktrees =
        std::all_of(inspection.statuses.begin(), inspection.statuses.end(),
                    [](const GitRepoStatus& s) { return s.mainRepository.has_value(); });
    if (!broken && allWorktrees && !item.blockedReason) item.safety = SafetyLevel::safe;
}

} // namespace

void annotate(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs) {
    // The snapshot comes first, so the git processes started below never show up in it.
    const Processes processes = snapshotProcesses();
    const auto inspections = inspectCheckouts(pathsToInspect(findings, gitAwareIDs));
    mark(findings, gitAwareIDs, processes.workingDirectories, inspections, processes.openFiles);
}

Processes snapshotProcesses() {
    Processes processes;
    processes.workingDirectories = RunningProcesses::workingDirectories();
    processes.openFiles = RunningProcesses::openFiles();
    return processes;
}

void mark(std::vector<Finding>& findings, const std::set<std::string>& gitAwareIDs,
          const std::vector<RunningProcesses::WorkingDirectory>& processes,
          const std::map<std::string, GitSafety::Inspection>& inspections,
          const std::vector<RunningProcesses::WorkingDirectory>& openFiles) {
    for (auto& finding : findings) {
        const bool gitAware = gitAwareIDs.contains(finding.id);
        for (auto& item : finding.items) {
            if (!item.path) continue;
            // Must run before `markGit`, which reads blockedReason: an item in use would otherwise
            // be raised to safe when it holds only unchanged worktrees.
            if (auto users = RunningProcesses::inUse(*item.path, processes, openFiles); !users.empty()) {
                item.blockedReason = RunningProcesses::inUseSentence(users);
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
    CheckoutInspector inspector;
    return inspector.inspections(paths);
}

CheckoutInspector::CheckoutInspector(std::function<void()> beforeGit) : beforeGit_(std::move(beforeGit)) {}

CheckoutInspector::~CheckoutInspector() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    // Joined with the lock released, since a waiting worker has to take it again before it can see
    // `closing_` and return.
    workers_.clear(); // joins
}

void CheckoutInspector::offer(const std::string& folder) {
    {
        std::lock_guard guard(lock_);
        if (!folders_.try_emplace(folder).second) return;
        jobs_.push_back({folder, std::nullopt});
        // Started on demand: a scan that finds nothing to inspect runs no thread.
        if (workers_.size() < 4) workers_.emplace_back([this] { work(); });
    }
    changed_.notify_one();
}

void CheckoutInspector::work() {
    // Runs once in each worker, so up to four calls can overlap. The lock is not held yet, so
    // `offer` can go on queueing meanwhile.
    if (beforeGit_) beforeGit_();
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return closing_ || !jobs_.empty(); });
        // The wait ends with an empty queue only when closing.
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Copied while locked, because `folders_` must not be read once the lock is released for
        // the slow git call.
        const std::string checkout = job.checkout ? folders_[job.folder].checkouts[*job.checkout] : "";
        guard.unlock();
        if (!job.checkout) {
            auto checkouts = GitSafety::repositories(job.folder, 2);
            guard.lock();
            Folder& folder = folders_[job.folder];
            // Set together with `pending` under one lock, so `complete` never sees a searched
            // folder whose checkouts are not counted yet. Three checkouts give pending 3 and jobs
            // 0, 1 and 2; none makes the folder complete at once.
            folder.searched = true;
            folder.checkouts = std::move(checkouts);
            folder.statuses.resize(folder.checkouts.size());
            folder.pending = folder.checkouts.size();
            for (size_t i = 0; i < folder.pending; ++i)
                jobs_.push_back({job.folder, i});
        } else {
            auto found = GitSafety::status(checkout);
            guard.lock();
            Folder& folder = folders_[job.folder];
            // Stored by index, so results keep the order of the search whichever worker finishes
            // first.
            folder.statuses[*job.checkout] = std::move(found);
            --folder.pending;
        }
        // Idle workers and callers of `inspections` wait on the same variable, so all are woken to
        // check their own condition.
        changed_.notify_all();
    }
}

std::map<std::string, GitSafety::Inspection>
CheckoutInspector::inspections(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        offer(path);
    std::map<std::string, GitSafety::Inspection> result;
    std::unique_lock guard(lock_);
    for (const auto& path : paths) {
        if (result.contains(path)) continue;
        // Waiting releases the lock, which lets the workers store their results.
        changed_.wait(guard, [&] { return complete(folders_[path]); });
        const Folder& folder = folders_[path];
        // Creates an entry even for a folder without checkouts; `markGit` leaves such an item
        // unchanged.
        GitSafety::Inspection& inspection = result[path];
        for (size_t i = 0; i < folder.checkouts.size(); ++i) {
            if (folder.statuses[i])
                inspection.statuses.push_back(*folder.statuses[i]);
            else
                inspection.broken.push_back(folder.checkouts[i]);
        }
    }
    return result;
}

} // namespace ostrilan::SafetyMarking
