/*
 * Finds which processes occupy a path and words the reason for leaving it alone. Two inventories
 * are taken from /proc, one of working directories and one of open or mapped files, and can then
 * be queried for many paths without reading /proc again. inUse joins the matches from both, and
 * its result suits inUseSentence, which separates package managers from other programs. The file
 * inventory must stay sorted by path, because holders finds its matches by binary search.
 */
#include "readings/RunningProcesses.h"

#include "platform/ProcFs.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <unistd.h>

namespace ostrilan::RunningProcesses {

std::vector<WorkingDirectory> workingDirectories() {
    return workingDirectories("/proc");
}

std::vector<WorkingDirectory> workingDirectories(const std::string& procRoot) {
    std::vector<WorkingDirectory> result;
    const ProcFs proc(procRoot);
    for (int32_t pid : proc.pids()) {
        auto path = proc.workingDirectory(pid);
        // Tested before the name is looked up, so processes that are left out cost no further
        // reading.
        if (!path || path->size() < 2) continue;
        result.push_back({pid, proc.name(pid), std::move(*path)});
    }
    return result;
}

std::vector<WorkingDirectory> users(const std::string& path, const std::vector<WorkingDirectory>& list) {
    // The closing slash makes the match stop at a folder boundary: for "/a/b" the entry "/a/b/c"
    // matches but "/a/bc" does not. A path that already ends in a slash, "/" included, is used
    // unchanged.
    const std::string prefix = path.ends_with("/") ? path : path + "/";
    std::vector<WorkingDirectory> matching;
    for (const auto& entry : list)
        if (entry.path == path || entry.path.starts_with(prefix)) matching.push_back(entry);
    return matching;
}

std::vector<WorkingDirectory> openFiles() {
    return openFiles("/proc");
}

std::vector<WorkingDirectory> openFiles(const std::string& procRoot) {
    const ProcFs proc(procRoot);
    // What this program itself holds open (its history, its caches) is no reason to wait.
    const int32_t self = int32_t(::getpid());
    // Listed once up front, so that every thread cuts its range from the same list. The threads
    // only read it.
    const std::vector<int32_t> pids = proc.pids();
    // Handles the half-open range [from, to) of the list and returns its own vector, so the
    // threads share no result and need no lock.
    auto read = [&](size_t from, size_t to) {
        std::vector<WorkingDirectory> found;
        for (size_t i = from; i < to; ++i) {
            const int32_t pid = pids[i];
            if (pid == self) continue;
            auto files = proc.openFiles(pid);
            auto mapped = proc.mappedFiles(pid);
            files.insert(files.end(), std::make_move_iterator(mapped.begin()),
                         std::make_move_iterator(mapped.end()));
            if (files.empty()) continue;
            // A file can be open through several descriptors and mapped as well. Sorting brings
            // equal paths together, which std::unique needs, and leaves one entry per process and
            // file.
            std::sort(files.begin(), files.end());
            files.erase(std::unique(files.begin(), files.end()), files.end());
            const std::string name = proc.name(pid);
            for (auto& file : files)
                found.push_back({pid, name, std::move(file)});
        }
        return found;
    };
    // Every process's descriptors and mappings are read through /proc, a few system calls each: on a
    // busy machine that is thousands, so the processes are shared out among a few threads.
    const size_t parts =
        pids.size() < 64 ? 1 : std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
    // hardware_concurrency may answer 0 when the count is unknown, so it is raised to 1 above.
    // These futures are declared after the data the lambda refers to and are destroyed before it;
    // a future from std::async waits for its task, so no thread outlives that data.
    std::vector<std::future<std::vector<WorkingDirectory>>> others;
    // The ranges meet without gap or overlap even when the division is uneven: 70 processes in 4
    // parts give 0–17, 17–35, 35–52 and 52–70. This thread takes the first part itself.
    for (size_t part = 1; part < parts; ++part)
        others.push_back(std::async(std::launch::async, read, pids.size() * part / parts,
                                    pids.size() * (part + 1) / parts));
    std::vector<WorkingDirectory> result = read(0, pids.size() / parts);
    for (auto& other : others) {
        auto found = other.get();
        result.insert(result.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
    // holders depends on this order by path. The pid breaks ties, so the order doesn't depend on
    // how the work was split.
    std::sort(result.begin(), result.end(), [](const WorkingDirectory& a, const WorkingDirectory& b) {
        return a.path != b.path ? a.path < b.path : a.pid < b.pid;
    });
    return result;
}

std::vector<WorkingDirectory> holders(const std::string& path,
                                      const std::vector<WorkingDirectory>& openFiles) {
    const std::string prefix = path.ends_with("/") ? path : path + "/";
    // First entry whose path is not less than `start`; the list must be sorted by path.
    auto from = [&openFiles](const std::string& start) {
        return std::lower_bound(
            openFiles.begin(), openFiles.end(), start,
            [](const WorkingDirectory& entry, const std::string& p) { return entry.path < p; });
    };
    std::vector<WorkingDirectory> matching;
    // The path itself and what lies below it need separate searches, because other names can sort
    // between them: "/a/b-old" comes after "/a/b" but before "/a/b/c", as '-' sorts before '/'.
    // When `path` already ends in a slash both searches would start at the same place, so the
    // first is skipped.
    if (prefix != path)
        for (auto it = from(path); it != openFiles.end() && it->path == path; ++it)
            matching.push_back(*it);
    // Entries sharing a prefix are adjacent in sorted order, so the first one without it ends the
    // scan.
    for (auto it = from(prefix); it != openFiles.end() && it->path.starts_with(prefix); ++it)
        matching.push_back(*it);
    return matching;
}

std::vector<WorkingDirectory> inUse(const std::string& path,
                                    const std::vector<WorkingDirectory>& workingDirectories,
                                    const std::vector<WorkingDirectory>& openFiles) {
    auto found = users(path, workingDirectories);
    auto holding = holders(path, openFiles);
    // A process that both works in the folder and holds a file there appears more than once;
    // describe removes the repeated names.
    found.insert(found.end(), std::make_move_iterator(holding.begin()),
                 std::make_move_iterator(holding.end()));
    return found;
}

std::string describe(const std::vector<WorkingDirectory>& list) {
    // The set drops repeats and sorts, so the text doesn't depend on the order of the list. Five
    // names a to e read "a, b, c and 2 more".
    std::set<std::string> names;
    for (const auto& entry : list)
        names.insert(entry.name);
    std::string text;
    size_t shown = 0;
    for (const auto& name : names) {
        if (shown == 3) break;
        if (shown > 0) text += ", ";
        text += name;
        ++shown;
    }
    if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
    return text;
}

bool isPackageManager(const std::string& name) {
    // The kernel keeps 15 characters of a name: "unattended-upgr" is unattended-upgrade's.
    static const std::set<std::string> names{"apt",
                                             "apt-get",
                                             "aptitude",
                                             "dpkg",
                                             "unattended-upgr",
                                             "unattended-upgrade",
                                             "packagekitd",
                                             "dnf",
                                             "dnf5",
                                             "yum",
                                             "rpm",
                                             "zypper",
                                             "pacman",
                                             "flatpak",
                                             "snap",
                                             "snapd"};
    return names.contains(name);
}

std::string inUseSentence(const std::vector<WorkingDirectory>& users) {
    // With apt-get and vim both present the result is "In use by apt-get, vim. Wait for apt-get to
    // finish, and quit vim."
    std::vector<WorkingDirectory> installing, others;
    for (const auto& entry : users)
        (isPackageManager(entry.name) ? installing : others).push_back(entry);
    const std::string by = "In use by " + describe(users) + ". ";
    if (installing.empty()) return by + "Quit it first.";
    if (others.empty()) return by + "Wait for " + describe(installing) + " to finish.";
    return by + "Wait for " + describe(installing) + " to finish, and quit " + describe(others) + ".";
}

std::set<std::string> processNames() {
    return processNames("/proc");
}

std::set<std::string> processNames(const std::string& procRoot) {
    const ProcFs proc(procRoot);
    std::set<std::string> names;
    for (int32_t pid : proc.pids()) {
        std::string name = proc.name(pid);
        // A name such as "pid 812" is the placeholder used when neither an executable nor argv[0]
        // gives one, so the short name from stat is tried instead.
        if (!name.starts_with("pid ")) {
            names.insert(std::move(name));
        } else if (auto stat = proc.stat(pid); stat && !stat->comm.empty()) {
            names.insert(stat->comm); // a kernel thread has only its short name
        }                             // else it exited while listed
    }
    return names;
}

} // namespace ostrilan::RunningProcesses
