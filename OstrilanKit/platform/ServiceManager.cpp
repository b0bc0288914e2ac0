/*
 * Builds the folder paths for units and autostart entries from the two prefixes `root` and `home`,
 * and turns questions about services into command lines for `Shell::run`. A tool that is missing,
 * fails or runs out of time shows up in the returned result's status, not as an exception.
 */
#include "platform/ServiceManager.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "platform/Paths.h"

namespace ostrilan::platform {

ServiceManager ServiceManager::current() {
    ServiceManager manager;
    manager.home = Paths::home();
    return manager;
}

std::string ServiceManager::userUnits() const {
    return home + "/.config/systemd/user";
}
std::string ServiceManager::systemUnits() const {
    return root + "/etc/systemd/system";
}
std::string ServiceManager::userAutostart() const {
    return home + "/.config/autostart";
}
std::string ServiceManager::systemAutostart() const {
    return root + "/etc/xdg/autostart";
}

namespace {

// Folders are compared by their resolved path but returned as spelled, the first spelling winning:
// with /lib linked to /usr/lib, only "/usr/lib/systemd/system" is kept. A missing folder fails to
// resolve and is skipped.
std::vector<std::string> existingFolders(const std::string& root,
                                         std::initializer_list<const char*> candidates) {
    std::vector<std::string> folders;
    std::vector<std::filesystem::path> seen;
    for (const char* folder : candidates) {
        std::error_code error;
        auto real = std::filesystem::canonical(root + folder, error);
        if (error || !std::filesystem::is_directory(real, error)) continue;
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        folders.push_back(root + folder);
    }
    return folders;
}

} // namespace

std::vector<std::string> ServiceManager::vendorSystemUnits() const {
    return existingFolders(root, {"/usr/lib/systemd/system", "/lib/systemd/system"});
}

std::vector<std::string> ServiceManager::vendorUserUnits() const {
    return existingFolders(root, {"/usr/lib/systemd/user", "/lib/systemd/user"});
}

bool ServiceManager::isRunning() const {
    std::error_code error;
    return std::filesystem::is_directory(root + "/run/systemd/system", error);
}

Shell::Result ServiceManager::show(const std::string& unit, Scope scope) const {
    // Shaped like a failed run, so callers handle both cases alike.
    if (!isRunning()) return Shell::Result{1, {}, "The service manager isn't running.", false};
    std::vector<std::string> arguments;
    if (scope == Scope::user) arguments.push_back("--user");
    // The "--" ends the options; without it a unit such as "-.mount" would be read as one.
    arguments.insert(
        arguments.end(),
        {"show", "-p", "ActiveState,SubState,ExecMainStatus,NRestarts,ExecMainPID,FragmentPath", "--", unit});
    return Shell::run(systemctl, arguments, 10);
}

Shell::Result ServiceManager::journal(Scope scope) const {
    std::vector<std::string> arguments;
    if (scope == Scope::user) arguments.push_back("--user");
    arguments.insert(arguments.end(),
                     {"-o", "json", "--since", "-24h", "--no-pager",
                      "--output-fields=MESSAGE,MESSAGE_ID,UNIT,USER_UNIT,JOB_TYPE,JOB_RESULT"});
    // `Shell::run` keeps only the first bytes up to its cap and sets `truncated`, so the last JSON
    // line may be incomplete, as it may be after a time-out (status 124).
    return Shell::run(journalctl, arguments, 600);
}

// Runs nothing, and leaves out the tool's name, which the caller puts in front.
std::vector<std::string> ServiceManager::disableArguments(const std::string& unit, Scope scope) {
    std::vector<std::string> arguments;
    if (scope == Scope::user) arguments.push_back("--user");
    arguments.insert(arguments.end(), {"disable", "--now", "--", unit});
    return arguments;
}

} // namespace ostrilan::platform
