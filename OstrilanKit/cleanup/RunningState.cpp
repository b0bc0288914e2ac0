/*
 * Gathers one picture of the running apps and processes, then answers questions from it without
 * reading the system again. current() fills the sets from the app list, from /proc and from the
 * desktop entries, with two of the /proc readings on threads of their own. Names meet through
 * appKey(), which folds the stored names as well as the name asked for, so both sides have to keep
 * using it.
 */
#include "cleanup/RunningState.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <unicode/unistr.h>

#include "foundation/PathText.h"
#include "platform/ProcFs.h"

namespace ostrilan {

namespace {

// A folder that holds many programs: being in it says nothing of which app a process is.
bool isSharedFolder(const std::string& folder) {
    static const std::set<std::string> shared = {"bin",   "sbin", "games", "libexec",      "lib",
                                                 "lib64", "opt",  "share", "Applications", "AppImages"};
    // Judged by the last piece alone: "/usr/bin" is shared, "/opt/tool" is not. An empty folder
    // counts as shared, so an entry without a program is matched by its names only.
    return folder.empty() || folder == "/" || shared.contains(PathText::lastPathComponent(folder));
}

// The names a desktop entry's app goes by, folded.
std::set<std::string> keysOf(const platform::DesktopApp& app) {
    std::set<std::string> keys;
    auto add = [&](const std::optional<std::string>& name) {
        if (name && !name->empty()) keys.insert(RunningState::appKey(*name));
    };
    add(app.name);
    add(app.windowClass);
    add(app.executable);
    if (app.program) add(PathText::lastPathComponent(*app.program));
    return keys;
}

// Whether one of `executables` is the app's program, lies in the app's own folder, or goes by one
// of its names.
bool runs(const platform::DesktopApp& app, const std::set<std::string>& keys,
          const std::vector<std::string>& executables) {
    const std::string folder = app.program ? PathText::deletingLastPathComponent(*app.program) : "";
    for (const auto& executable : executables) {
        if (app.program && executable == *app.program) return true;
        // Catches an app whose entry starts a launcher while the real program lies beside or below
        // it in the same folder.
        if (!isSharedFolder(folder) && PathText::isWithin(executable, folder)) return true;
        if (keys.contains(RunningState::appKey(PathText::lastPathComponent(executable)))) return true;
    }
    return false;
}

} // namespace

std::string RunningState::lowerCased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

std::string RunningState::appKey(const std::string& name) {
    std::string key;
    // Going byte by byte is fine in UTF-8, since the bytes of longer characters never equal a
    // blank, "_" or "-".
    for (char c : lowerCased(name)) {
        if (c == ' ' || c == '_' || c == '-') {
            // A row of separators becomes one "-" and leading ones vanish: " Google  Chrome" gives
            // "google-chrome".
            if (!key.empty() && key.back() != '-') key += '-';
        } else {
            key += c;
        }
    }
    while (!key.empty() && key.back() == '-')
        key.pop_back();
    // At most one suffix goes, the first in this order that fits: "tool-bin-esr" becomes
    // "tool-bin". The size test keeps the key from becoming empty.
    for (std::string_view suffix : {"-esr", "-bin", "-stable", "-browser"})
        if (key.size() > suffix.size() && key.ends_with(suffix)) {
            key.resize(key.size() - suffix.size());
            break;
        }
    return key;
}

RunningState RunningState::current() {
    return current(platform::RunningApps::system(), "/proc",
                   platform::desktopApps(platform::DesktopAppRoots::system()));
}

RunningState RunningState::current(const platform::RunningApps& apps, const std::string& procRoot,
                                   const std::vector<platform::DesktopApp>& desktop) {
    RunningState state;
    // The readings of /proc are independent of one another: the working folders and the process
    // names are read beside the executables and the open files.
    auto folders = std::async(std::launch::async,
                              [&procRoot] { return RunningProcesses::workingDirectories(procRoot); });
    // Both tasks hold `procRoot` by reference. That holds even if an exception leaves this
    // function, because the futures of std::async wait for their task when destroyed.
    auto names =
        std::async(std::launch::async, [&procRoot] { return RunningProcesses::processNames(procRoot); });
    for (const auto& app : apps.list()) {
        if (app.bundleID && !app.bundleID->empty()) {
            state.bundleIDs.insert(lowerCased(*app.bundleID));
            // A Flatpak id's last piece is the app's own name ("org.mozilla.firefox").
            auto dot = app.bundleID->rfind('.');
            // An id without a dot is folded whole.
            state.appKeys.insert(
                appKey(dot == std::string::npos ? *app.bundleID : app.bundleID->substr(dot + 1)));
        }
        if (!app.name.empty()) {
            state.appNames.insert(app.name);
            state.appKeys.insert(appKey(app.name));
        }
    }
    const ProcFs proc(procRoot);
    std::vector<std::string> executables;
    // A process whose executable can't be read is passed over here.
    for (int32_t pid : proc.pids())
        if (auto executable = proc.executable(pid)) {
            state.appKeys.insert(appKey(PathText::lastPathComponent(*executable)));
            executables.push_back(std::move(*executable));
        }
    for (const auto& app : desktop) {
        if (app.isFlatpak()) continue; // its processes are told by their control group, above
        std::set<std::string> keys = keysOf(app);
        // One match adds all the names of the entry, so a rule may use the display name although
        // only the program's file name was seen running.
        if (runs(app, keys, executables)) state.appKeys.insert(keys.begin(), keys.end());
    }
    // A name made only of separators folds to nothing; left in, it would match any other such
    // name.
    state.appKeys.erase("");
    state.openFiles = RunningProcesses::openFiles(procRoot);
    const uid_t self = ::geteuid();
    for (int32_t pid : proc.pids()) {
        const std::string folder = procRoot + "/" + std::to_string(pid);
        struct stat owner {};
        // Skips processes that ended since the listing and the user's own.
        if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid == self) continue;
        // Opening the descriptor folder is the test itself. Only a refusal for lack of rights sets
        // the flag; a process that ends in between gives another error and is ignored.
        DIR* files = ::opendir((folder + "/fd").c_str());
        if (files) {
            ::closedir(files);
        } else if (errno == EACCES || errno == EPERM) {
            state.othersUnchecked = true;
            break;
        }
    }
    // Waits for the task to finish and passes on any exception it threw.
    state.workingDirectories = folders.get();
    state.processNames = names.get();
    return state;
}

bool RunningState::runsApp(const std::string& name) const {
    return appNames.contains(name) || appKeys.contains(appKey(name));
}

std::vector<RunningProcesses::WorkingDirectory> RunningState::users(const std::string& path) const {
    return RunningProcesses::inUse(path, workingDirectories, openFiles);
}

bool RunningState::isRunning(const std::string& tool) const {
    // Docker and Ollama are matched by exact names and return here, so the folded keys are not
    // consulted for them.
    if (tool == "Docker")
        return processNames.contains("com.docker.backend") || appNames.contains("Docker Desktop") ||
               appNames.contains("Docker");
    if (tool == "Ollama") return processNames.contains("ollama") || appNames.contains("Ollama");
    return runsApp(tool) || processNames.contains(lowerCased(tool));
}

} // namespace ostrilan
