#include "cleanup/RunningState.h"

#include <unicode/unistr.h>

namespace ostrilan {

std::string RunningState::lowerCased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

RunningState RunningState::current() {
    return current(platform::RunningApps::system());
}

RunningState RunningState::current(const platform::RunningApps& apps, const std::string& procRoot) {
    RunningState state;
    for (const auto& app : apps.list()) {
        if (app.bundleID && !app.bundleID->empty()) state.bundleIDs.insert(lowerCased(*app.bundleID));
        if (!app.name.empty()) state.appNames.insert(app.name);
    }
    state.workingDirectories = RunningProcesses::workingDirectories(procRoot);
    state.openFiles = RunningProcesses::openFiles(procRoot);
    state.processNames = RunningProcesses::processNames(procRoot);
    return state;
}

std::vector<RunningProcesses::WorkingDirectory> RunningState::users(const std::string& path) const {
    return RunningProcesses::inUse(path, workingDirectories, openFiles);
}

bool RunningState::isRunning(const std::string& tool) const {
    if (tool == "Docker")
        return processNames.contains("com.docker.backend") || appNames.contains("Docker Desktop") ||
               appNames.contains("Docker");
    if (tool == "Ollama") return processNames.contains("ollama") || appNames.contains("Ollama");
    return appNames.contains(tool) || processNames.contains(lowerCased(tool));
}

} // namespace ostrilan
