/*
 * Reads process names and working directories from a /proc folder, which callers may name so that
 * another tree is read the same way. A list from workingDirectories can be narrowed by users to
 * one folder, and describe turns such a list into a short text.
 */
#include "memory/RunningProcesses.h"

#include "platform/ProcFs.h"

#include <set>

namespace ostrilan::RunningProcesses {

std::vector<WorkingDirectory> workingDirectories() {
    return workingDirectories("/proc");
}

std::vector<WorkingDirectory> workingDirectories(const std::string& procRoot) {
    std::vector<WorkingDirectory> result;
    const ProcFs proc(procRoot);
    for (int32_t pid : proc.pids()) {
        auto path = proc.workingDirectory(pid);
        // A path under two characters is "/" or empty, so a process sitting in the root folder is
        // left out.
        if (!path || path->size() < 2) continue;
        result.push_back({pid, proc.name(pid), std::move(*path)});
    }
    return result;
}

std::vector<WorkingDirectory> users(const std::string& path, const std::vector<WorkingDirectory>& list) {
    // The closing slash keeps siblings apart: "/a/b" becomes "/a/b/", which matches "/a/b/c" but
    // not "/a/bc".
    const std::string prefix = path.ends_with("/") ? path : path + "/";
    std::vector<WorkingDirectory> matching;
    for (const auto& entry : list)
        if (entry.path == path || entry.path.starts_with(prefix)) matching.push_back(entry);
    return matching;
}

// The set sorts the names and merges duplicates, so five distinct names a to e give "a, b, c and 2
// more".
std::string describe(const std::vector<WorkingDirectory>& list) {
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

std::set<std::string> processNames() {
    return processNames("/proc");
}

std::set<std::string> processNames(const std::string& procRoot) {
    const ProcFs proc(procRoot);
    std::set<std::string> names;
    for (int32_t pid : proc.pids()) {
        std::string name = proc.name(pid);
        // A name starting with "pid " is taken as a placeholder, and the short name from stat is
        // tried instead.
        if (!name.starts_with("pid ")) {
            names.insert(std::move(name));
        } else if (auto stat = proc.stat(pid); stat && !stat->comm.empty()) {
            names.insert(stat->comm); // a kernel thread has only its short name
        }                             // else it exited while listed
    }
    return names;
}

} // namespace ostrilan::RunningProcesses
