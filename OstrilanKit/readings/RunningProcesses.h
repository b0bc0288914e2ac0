#pragma once
// Which running programs work inside a folder, so that a folder in use is not thrown away.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ostrilan::RunningProcesses {

struct WorkingDirectory {
    int32_t pid = 0;
    std::string name; // base name of the executable, else of argv[0], else "pid " and the id
    std::string path; // the current working directory
    bool operator==(const WorkingDirectory&) const = default;
};

// One inventory of every process whose working directory can be read, in ascending pid order.
// Processes that cannot be read (another user's, exited, kernel threads) and directories shorter
// than two characters ("/") are left out; an unreadable process list gives an empty list.
std::vector<WorkingDirectory> workingDirectories();
// The same read from another proc root (a fixture folder laid out like /proc).
std::vector<WorkingDirectory> workingDirectories(const std::string& procRoot);

// The entries, in list order, whose directory is `path` or lies below it.
std::vector<WorkingDirectory> users(const std::string& path, const std::vector<WorkingDirectory>& list);

// One inventory of the files every readable process but this one holds open (<pid>/fd) or has
// mapped (<pid>/maps: its program and libraries), each process read once: one entry per process
// and file, `path` being the file, sorted by path so that many paths can be looked up in it.
std::vector<WorkingDirectory> openFiles();
std::vector<WorkingDirectory> openFiles(const std::string& procRoot);
// The entries of such an inventory whose file is `path` or lies below it.
std::vector<WorkingDirectory> holders(const std::string& path,
                                      const std::vector<WorkingDirectory>& openFiles);
// Every process that works in `path`, or holds open or runs code from a file at or below it: the
// users among `workingDirectories`, then the holders among `openFiles`.
std::vector<WorkingDirectory> inUse(const std::string& path,
                                    const std::vector<WorkingDirectory>& workingDirectories,
                                    const std::vector<WorkingDirectory>& openFiles);

// Distinct names in ascending order, the first three joined by ", ", then " and N more"; "" for none.
std::string describe(const std::vector<WorkingDirectory>& list);

// A package manager at work (apt-get, dpkg, dnf, …): it is waited for, never quit.
bool isPackageManager(const std::string& name);
// Why an item that `users` (at least one) use is held back: "In use by vim. Quit it first.", but
// "In use by apt-get. Wait for apt-get to finish." for a package manager.
std::string inUseSentence(const std::vector<WorkingDirectory>& users);

// The names of all running processes (base name of the executable, else of argv[0]); processes
// that exit while they are listed are skipped. Blocking; an unreadable process list gives the empty set.
std::set<std::string> processNames();
std::set<std::string> processNames(const std::string& procRoot);

} // namespace ostrilan::RunningProcesses

template <> struct std::hash<ostrilan::RunningProcesses::WorkingDirectory> {
    size_t operator()(const ostrilan::RunningProcesses::WorkingDirectory& entry) const noexcept {
        size_t seed = std::hash<int32_t>{}(entry.pid);
        seed ^= std::hash<std::string>{}(entry.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<std::string>{}(entry.path) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
