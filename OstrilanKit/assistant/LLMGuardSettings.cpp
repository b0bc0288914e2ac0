// The server's settings in the login environment, the file that keeps them, and starting and
// restarting the server.
#include "assistant/LLMGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "concurrency/BlockingFuture.h"
#include "platform/AtomicFile.h"
#include "platform/LoginEnvironment.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"
#include "platform/ProcessControl.h"
#include "platform/Shell.h"

namespace ostrilan::LLMGuard {
namespace {

constexpr int64_t smallMachine = 19'327'352'832; // 18 GiB
constexpr double serviceTimeout = 60;

std::string homeOf(const Setup& setup) {
    return setup.home.empty() ? Paths::home() : setup.home;
}

// Expands a lone "~" or a leading "~/"; a form such as "~name/x" comes back unchanged. Dropping
// just the tilde keeps the slash, so with home "/h" the folder "~/.config" becomes "/h/.config".
std::string expanded(const std::string& folder, const Setup& setup) {
    if (folder == "~") return homeOf(setup);
    if (folder.starts_with("~/")) return homeOf(setup) + folder.substr(1);
    return folder;
}

// The first source that applies wins. A home set in the Setup comes before XDG_CONFIG_HOME,
// otherwise a test root would be bypassed by the variable of the real session. The variable counts
// only when it is an absolute path.
std::string configHomeOf(const Setup& setup) {
    if (!setup.configHome.empty()) return setup.configHome;
    if (!setup.home.empty()) return setup.home + "/.config";
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    return Paths::home() + "/.config";
}

bool unitIn(const std::vector<std::string>& folders, const Setup& setup) {
    // With an error code passed in, a folder that can't be examined counts as not holding the unit
    // instead of throwing.
    std::error_code error;
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return std::filesystem::exists(expanded(folder, setup) + "/ollama.service", error);
    });
}

// The environment the server starts with when this system starts it: the runner's own plus the
// server's settings that the login environment holds (only plain ones).
Shell::Environment serverEnvironment(const Setup& setup) {
    Shell::Environment environment = Shell::environment();
    // Just the keys and their current values matter here, so the memory size passed in is
    // irrelevant: it changes recommended values alone. Reading the current values asks the login
    // environment, so this call blocks.
    for (const auto& setting : withCurrentValues(recommendedSettings(0), setup))
        if (setting.current && isPlainValue(*setting.current)) environment[setting.key] = *setting.current;
    return environment;
}

// The server among the user's processes named "ollama": the first whose parent is not one too
// (the server starts helpers of the same name).
struct ServerProcess {
    int32_t pid = 0;
    // Process numbers are reused, so the start time goes along with the pid to identify this very
    // process when it is opened for quitting.
    uint64_t started = 0;
    // Read while the server still runs, because its /proc entry is gone once it has quit and a
    // restart needs the path.
    std::optional<std::string> executable;
};

// Works in two passes, since a parent can be recognised as a namesake only after all candidates
// are collected. With 100 (parent 1) and 140 (parent 100), 140 is passed over because 100 is in
// the map, and 100 is returned. If several qualify, the map's order gives the lowest pid.
std::optional<ServerProcess> runningServer(const Setup& setup) {
    ProcFs proc(setup.procRoot);
    std::map<int32_t, ProcFs::Stat> named;
    for (int32_t pid : proc.pids()) {
        auto status = proc.status(pid);
        // Processes of other users are skipped, so another person's server is never taken for this
        // one. A process that ended during the scan has no status and is skipped too.
        if (!status || status->uid != setup.user || proc.name(pid) != setup.serverName) continue;
        // A zombie has already ended and merely waits for its parent to collect it, so it can't be
        // the running server.
        if (auto stat = proc.stat(pid); stat && stat->state != 'Z') named.emplace(pid, *stat);
    }
    for (const auto& [pid, stat] : named)
        if (!named.contains(stat.parent)) return ServerProcess{pid, stat.started, proc.executable(pid)};
    return std::nullopt;
}

const char* const notInstalled = "Ollama isn't installed on this computer.";
const char* const notFoundToRestart = "Couldn't find Ollama to restart. Quit and reopen it yourself.";
const char* const systemServiceText =
    "Ollama runs as a system service here, so its settings live in that service's own configuration and "
    "need an administrator to change; Ostrilan doesn't write it. Ask an administrator to restart the "
    "ollama service.";

} // namespace

// An unsafeValue error names the key but leaves the refused value out of the text; a file error
// passes on the detail it was made with.
std::string SettingsError::description() const {
    if (kind == Kind::unsafeValue)
        return "The Ollama setting " + key +
               " has an unexpected value, so Ostrilan won't write it to ~/.config/environment.d.";
    return detail;
}

// Explicit ASCII ranges keep the answer independent of the locale. As "=" is refused, the first
// "=" of a written line surely ends the key.
bool isPlainKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Spaces, quotes, "$" and line breaks are refused, so a value needs no quoting in the file and
// can't spill into a second line.
bool isPlainValue(const std::string& value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr("_.:+/-", c) != nullptr;
    });
}

std::vector<Setting> recommendedSettings(int64_t physicalMemory) {
    // The limit itself counts as small. 16 GiB gives "2m" and "4096", 32 GiB gives "5m" and
    // "8192"; a size of 0 also lands on the small side.
    const bool small = physicalMemory <= smallMachine;
    return {
        {"OLLAMA_MAX_LOADED_MODELS", "2",
         "How many models may sit in memory at once. Two leaves room for a small embedding model next to a "
         "chat model; with one, an app that keeps its embedding model loaded can block every chat.",
         std::nullopt},
        {"OLLAMA_NUM_PARALLEL", "1",
         "Each parallel request reserves another full copy of the context memory.", std::nullopt},
        {"OLLAMA_KEEP_ALIVE", small ? "2m" : "5m",
         "Unloads a model shortly after its last use, so its memory comes back to your apps.", std::nullopt},
        {"OLLAMA_FLASH_ATTENTION", "1",
         "A faster, leaner way to compute attention. Required for the next setting.", std::nullopt},
        {"OLLAMA_KV_CACHE_TYPE", "q8_0",
         "Stores the context at 8-bit instead of 16-bit: half the memory, no noticeable quality loss.",
         std::nullopt},
        {"OLLAMA_CONTEXT_LENGTH", small ? "4096" : "8192",
         "Caps the default context. Every extra token of context costs memory.", std::nullopt},
    };
}

// Takes the list by value and returns the filled copy, so the caller's own list is unchanged. The
// environment is read once for the whole list.
std::vector<Setting> withCurrentValues(std::vector<Setting> settings, const Setup& setup) {
    auto environment = platform::LoginEnvironment::read(setup.systemctl);
    for (auto& setting : settings) {
        // Cleared first, so a value from an earlier reading doesn't survive when the key has since
        // been unset.
        setting.current.reset();
        auto it = environment.find(setting.key);
        if (it == environment.end()) continue;
        std::string value = it->second;
        // Trims surrounding whitespace: for " 5m\n" first is 1 and last is 2, which leaves "5m". A
        // value of nothing but whitespace finds no first character and stays absent, as if unset.
        auto first = value.find_first_not_of(" \t\r\n");
        auto last = value.find_last_not_of(" \t\r\n");
        if (first != std::string::npos) setting.current = value.substr(first, last - first + 1);
    }
    return settings;
}

bool applyForThisSession(const std::vector<Setting>& settings, const Setup& setup) {
    // Checked in a loop of its own, so that a bad entry late in the list is found before the first
    // value is set.
    for (const auto& setting : settings)
        if (!isPlainKey(setting.key) || !isPlainValue(setting.recommended)) return false;
    // Values set before a failure stay set; false therefore doesn't mean that the environment is
    // unchanged.
    for (const auto& setting : settings)
        if (!platform::LoginEnvironment::set(setting.key, setting.recommended, setup.systemctl)) return false;
    return true;
}

// One refused setting discards the whole text, so persist gets either every line or none. A
// setting becomes a line such as "OLLAMA_NUM_PARALLEL=1".
std::expected<std::string, SettingsError> loginItemText(const std::vector<Setting>& settings) {
    std::string text;
    for (const auto& setting : settings) {
        if (!isPlainKey(setting.key) || !isPlainValue(setting.recommended))
            return std::unexpected(SettingsError{SettingsError::Kind::unsafeValue, setting.key, {}});
        text += setting.key + "=" + setting.recommended + "\n";
    }
    return text;
}

// The prefix is a macro holding a string literal, joined to its neighbours at compile time.
// persist, removePersisted and isPersisted all take the path from here, so they agree on the file
// as long as they get the same Setup.
std::string loginItemPath(const Setup& setup) {
    return configHomeOf(setup) + "/environment.d/" OSTRILAN_BUNDLE_PREFIX ".ollama-environment.conf";
}

std::expected<void, SettingsError> persist(const std::vector<Setting>& settings, const Setup& setup) {
    // The text is built before the disk is touched, so a refused setting doesn't even create the
    // folder.
    auto text = loginItemText(settings);
    if (!text) return std::unexpected(text.error());
    const std::string path = loginItemPath(setup);
    std::error_code error;
    // A folder that already exists is not an error here, so repeated calls go through.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error)
        return std::unexpected(SettingsError{
            SettingsError::Kind::file,
            {},
            "Ostrilan couldn't create the folder for its Ollama settings: " + error.message() + "."});
    // The chmod afterwards sets the mode regardless of the process's umask. Its result is not
    // checked: the content is already in place by then.
    if (auto written = AtomicFile::write(path, *text, 0644); !written)
        return std::unexpected(SettingsError{SettingsError::Kind::file, {}, written.error()});
    ::chmod(path.c_str(), 0644);
    return {};
}

std::expected<void, SettingsError> removePersisted(const std::vector<Setting>& settings, const Setup& setup) {
    const std::string path = loginItemPath(setup);
    // A missing file counts as removed, so calling this twice succeeds. The file goes first: if it
    // can't be deleted, the session's values are left alone and still match what the next login
    // would set.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(SettingsError{
            SettingsError::Kind::file,
            {},
            "Ostrilan couldn't remove its Ollama settings file: " + std::string(std::strerror(errno)) + "."});
    // A key that isn't plain is skipped rather than reported, and the recommended value plays no
    // part in unsetting.
    for (const auto& setting : settings)
        if (isPlainKey(setting.key)) platform::LoginEnvironment::unset(setting.key, setup.systemctl);
    return {};
}

// Tells that the file exists, not that its content matches the current recommendations. A failed
// check counts as not persisted.
bool isPersisted(const Setup& setup) {
    std::error_code error;
    return std::filesystem::exists(loginItemPath(setup), error);
}

// Units are looked for before the program, because a machine with a service usually has the
// program on its search path as well; finding that first would start a second server outside the
// service manager. A user unit wins over a system unit, since the user can control it without an
// administrator.
OllamaInstall ollamaInstall(const Setup& setup) {
    if (unitIn(setup.userUnitFolders, setup)) return {OllamaInstall::Kind::service, {}};
    if (unitIn(setup.systemUnitFolders, setup)) return {OllamaInstall::Kind::systemService, {}};
    if (auto program = Shell::which(setup.ollama)) return {OllamaInstall::Kind::program, *program};
    return {};
}

std::string startOllamaNow(const Setup& setup) {
    auto install = ollamaInstall(setup);
    switch (install.kind) {
    case OllamaInstall::Kind::none:
        return notInstalled;
    case OllamaInstall::Kind::systemService:
        return "Ollama runs as a system service here; an administrator starts it with “sudo systemctl start "
               "ollama”.";
    case OllamaInstall::Kind::program:
        // The server is handed the settings directly, because this process's own environment may
        // date from before they were set. The sentence says "Opening", as nothing here waits for
        // the server to answer.
        platform::launchDetached(install.location, {"serve"}, serverEnvironment(setup));
        return "Opening Ollama.";
    case OllamaInstall::Kind::service:
        if (Shell::run(setup.systemctl, {"--user", "start", "ollama"}, serviceTimeout).status == 0)
            return "Started the Ollama service.";
        return "Couldn't start the Ollama service. Run “systemctl --user start ollama” in a terminal to see "
               "why.";
    }
    // Each kind returns inside the switch; this satisfies the compiler for a value outside the
    // enumeration.
    return notInstalled;
}

// Services are restarted through systemctl. Otherwise the running process is asked to quit and
// launched again from its own executable, so a server that isn't on the search path can be
// restarted too. Nothing running means nothing to restart, even when the program is installed.
std::string restartOllamaNow(const Setup& setup) {
    auto install = ollamaInstall(setup);
    if (install.kind == OllamaInstall::Kind::systemService) return systemServiceText;
    if (install.kind == OllamaInstall::Kind::service) {
        if (Shell::run(setup.systemctl, {"--user", "restart", "ollama"}, serviceTimeout).status == 0)
            return "Restarted the Ollama service.";
        return notFoundToRestart;
    }
    auto server = runningServer(setup);
    if (!server) return notFoundToRestart;
    ProcFs proc(setup.procRoot);
    // A second server started beside one that ignored the quit would fail on the busy port while
    // the old one kept its old settings.
    if (auto held = platform::HeldProcess::open(server->pid, server->started, proc)) {
        held->terminate();
        // With the defaults this waits at most about 50 * 0.1 = 5 seconds and stops as soon as the
        // process has ended.
        for (int check = 0; check < setup.quitChecks && !held->hasEnded(); ++check)
            std::this_thread::sleep_for(std::chrono::duration<double>(setup.quitCheckPause));
        // Looks once more, since the process may have ended during the last pause.
        if (!held->hasEnded())
            return "Ollama didn't quit, so it still runs with its old settings. Quit it yourself, then "
                   "restart it to use the new settings.";
    }
    if (!server->executable) return "Ollama quit. Open it again to use the new settings.";
    // The environment is read at this point, so values set by applyForThisSession before the
    // restart reach the new server.
    platform::launchDetached(*server->executable, {"serve"}, serverEnvironment(setup));
    return "Ollama restarted with the new settings.";
}

QFuture<std::string> startOllama(const Setup& setup) {
    // The setup is captured by copy: the work may outlive the caller's object, and a defaulted
    // argument is a temporary that ends with the call.
    return BlockingWork::future([setup] { return startOllamaNow(setup); });
}

QFuture<std::string> restartOllama(const Setup& setup) {
    return BlockingWork::future([setup] { return restartOllamaNow(setup); });
}

} // namespace ostrilan::LLMGuard
