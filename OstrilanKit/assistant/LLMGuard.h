#pragma once
// Whether a local model fits in memory now, and the local model server's settings and control:
// six environment variables recommended for this computer's memory, read from and set in the
// user's login environment (the user service manager's), kept across logins in one file of
// ~/.config/environment.d, and starting or restarting the server so that it reads them.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include <QFuture>

#include "assistant/OllamaModel.h"
#include "readings/MemorySnapshot.h"

namespace ostrilan::LLMGuard {

// ---- Memory fit ----

struct Fit {
    enum class Verdict { loaded, fits, tight, tooBig };
    std::string model;
    int64_t weights = 0;
    int64_t kvCache = 0;   // for all parallel requests
    int64_t required = 0;  // weights + kvCache + 450,000,000
    int64_t available = 0; // the reading's free now (MemAvailable)
    Verdict verdict = Verdict::fits;
    bool spillsToCPU = false;
    int64_t total = 0; // the computer's physical memory (0: unknown)
    bool operator==(const Fit&) const = default;

    // More than this computer has at all: no amount of freeing makes room.
    bool exceedsComputer() const { return total > 0 && required > total; }

    // The sentence for the user.
    std::string message() const;
};

std::string toString(Fit::Verdict verdict); // "loaded", "fits", "tight", "tooBig"

inline constexpr int64_t fixedAllowance = 450'000'000;
inline constexpr int64_t roomForApps = 1'500'000'000;

// The server's figures that size a model's context memory.
struct ServerFigures {
    int64_t context = 4096;
    std::string cacheType = "f16";
    int64_t parallel = 1; // below 1 counts as 1
};

// The fit of `model` against one reading; `shape` is the model's geometry when known.
Fit makeFit(const OllamaModel& model, const std::optional<OllamaModelShape>& shape,
            const std::vector<OllamaLoadedModel>& loaded, const ServerFigures& figures,
            const MemorySnapshot& memory, std::optional<int64_t> gpuBudget);

// Running apps whose quitting would free `toFree` bytes, in the order given: entries with a bundle
// path, a name not in `excluding` and more than 300,000,000 bytes, up to the first that reaches it.
template <typename App>
std::vector<App> appsToQuit(int64_t toFree, const std::vector<App>& from,
                            const std::set<std::string>& excluding) {
    std::vector<App> result;
    int64_t total = 0;
    if (toFree <= 0) return result;
    for (const App& app : from) {
        if (!app.bundlePath || excluding.contains(app.name) || app.memory <= 300'000'000) continue;
        if (total >= toFree) break;
        result.push_back(app);
        total += app.memory;
    }
    return result;
}

// ---- Server settings ----

struct Setting {
    std::string key;
    std::string recommended;
    std::string why;
    std::optional<std::string> current; // what the login environment holds; absent when unset or unread
    bool operator==(const Setting&) const = default;
};

struct SettingsError {
    enum class Kind { unsafeValue, file };
    Kind kind = Kind::file;
    std::string key;    // unsafeValue: the setting's key
    std::string detail; // file: the file system's own description
    std::string description() const;
    bool operator==(const SettingsError&) const = default;
};

// A key: upper-case letters, digits and "_". A value: ASCII letters, digits and "_.:+/-". Neither empty.
bool isPlainKey(const std::string& key);
bool isPlainValue(const std::string& value);

// The six settings for this much physical memory, `current` absent. At most 18 GiB counts as small.
std::vector<Setting> recommendedSettings(int64_t physicalMemory);

// Where the tools, folders and the process list are found. The defaults are the real ones; tests
// point them at fake tools and a test root.
struct Setup {
    std::string systemctl = "systemctl";
    std::string ollama = "ollama";
    std::string configHome; // empty: $XDG_CONFIG_HOME, else ~/.config
    std::string home;       // empty: the user's home folder
    std::vector<std::string> userUnitFolders{"~/.config/systemd/user", "~/.local/share/systemd/user",
                                             "/etc/systemd/user",      "/usr/local/lib/systemd/user",
                                             "/usr/lib/systemd/user",  "/lib/systemd/user"};
    std::vector<std::string> systemUnitFolders{"/etc/systemd/system", "/usr/local/lib/systemd/system",
                                               "/usr/lib/systemd/system", "/lib/systemd/system"};
    std::string procRoot = "/proc";
    std::string serverName = "ollama"; // the running server's process name
    uid_t user = ::getuid();
    int quitChecks = 50;         // waiting for a quit server: checks …
    double quitCheckPause = 0.1; // … this many seconds apart
};

// The same settings with `current` filled from the login environment. Blocking (at most 5 s).
std::vector<Setting> withCurrentValues(std::vector<Setting> settings, const Setup& setup = {});

// Sets every recommended value in the login environment, in order; false at the first failure
// (later ones are not tried) and, before anything is set, when any key or value is not plain.
// True for an empty list. Blocking (at most 5 s a setting).
bool applyForThisSession(const std::vector<Setting>& settings, const Setup& setup = {});

// The text of the login-environment file: one "KEY=value" line a setting, in order.
std::expected<std::string, SettingsError> loginItemText(const std::vector<Setting>& settings);

// The file that sets the values at every login: <config>/environment.d/<prefix>.ollama-environment.conf
std::string loginItemPath(const Setup& setup = {});

// Writes that file (atomically, mode 0644); nothing is written when a setting is refused.
std::expected<void, SettingsError> persist(const std::vector<Setting>& settings, const Setup& setup = {});

// Deletes the file when it exists (a failure ends here), then unsets every key. Blocking.
std::expected<void, SettingsError> removePersisted(const std::vector<Setting>& settings,
                                                   const Setup& setup = {});

bool isPersisted(const Setup& setup = {});

// ---- Server control ----

struct OllamaInstall {
    enum class Kind {
        program,       // the server program on the search path (`location`), run as "ollama serve"
        service,       // a user service unit "ollama.service"
        systemService, // a system service unit: an administrator's to configure and run
        none,
    };
    Kind kind = Kind::none;
    std::string location;
    bool operator==(const OllamaInstall&) const = default;
};

OllamaInstall ollamaInstall(const Setup& setup = {});

// Start or restart the server; the future holds a sentence for the user. The work runs off the
// main thread.
QFuture<std::string> startOllama(const Setup& setup = {});
QFuture<std::string> restartOllama(const Setup& setup = {});
// The same, blocking the calling thread.
std::string startOllamaNow(const Setup& setup = {});
std::string restartOllamaNow(const Setup& setup = {});

} // namespace ostrilan::LLMGuard
