/*
 * Recognises the app behind a process by matching its control group, its environment and its
 * executable, in that order, against an index of desktop apps; a path inside a ".app" bundle is
 * the last resort. Listing runs this match over all pids and keeps one process per app path.
 * Quitting repeats it for one pid before the signal goes out, and launching looks up a path in the
 * same index to find what to execute. The index is requested anew by the calls that need it, and
 * the object itself holds only the process folder and the app roots.
 */
#include "platform/RunningApps.h"

#include "foundation/PathText.h"
#include "platform/MainBundle.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"
#include "platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>

extern char** environ;

namespace ostrilan::platform {

namespace {

constexpr size_t environmentLimit = 1 << 20;

// The Flatpak app id in a process's control groups ("…/app-flatpak-<id>-<number>.scope").
std::optional<std::string> flatpakIDOf(const std::string& cgroups) {
    static constexpr std::string_view mark = "app-flatpak-";
    // A nested control group can hold the mark more than once, so a candidate that fails the id
    // check only moves the search on to the next one.
    for (size_t at = cgroups.find(mark); at != std::string::npos; at = cgroups.find(mark, at + 1)) {
        size_t start = at + mark.size();
        size_t end = cgroups.find_first_of("/\n", start);
        std::string unit = cgroups.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (unit.ends_with(".scope")) unit.resize(unit.size() - 6);
        // The last dash is the one before the number, since an id may hold dashes itself:
        // "app-flatpak-org.a.b-c-42.scope" leaves "org.a.b-c-42" here and gives "org.a.b-c".
        auto dash = unit.rfind('-');
        if (dash == std::string::npos) continue;
        std::string id = unit.substr(0, dash);
        if (isFlatpakID(id)) return id;
    }
    return std::nullopt;
}

// Walks the NUL-separated entries and compares only at the start of each, so "MY_APPIMAGE=x"
// doesn't match. An empty value is passed over, and a last entry without its NUL runs to the end
// of the text.
std::optional<std::string> appImageOf(const std::string& environment) {
    static constexpr std::string_view key = "APPIMAGE=";
    size_t start = 0;
    while (start < environment.size()) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        std::string_view item(environment.data() + start, end - start);
        if (item.starts_with(key) && item.size() > key.size()) return std::string(item.substr(key.size()));
        start = end + 1;
    }
    return std::nullopt;
}

// The outermost bundle of a path holding ".app/".
std::optional<std::string> bundleOf(const std::string& executable) {
    // The first match is the outermost one, and the 4 keeps ".app" without its slash:
    // "/a/B.app/Contents/C.app/x" gives "/a/B.app".
    auto at = executable.find(".app/");
    if (at == std::string::npos) return std::nullopt;
    return executable.substr(0, at + 4);
}

// Expects a path ending in ".app", as `bundleOf` returns it, because the last four characters are
// cut unchecked: "/a/B.app" gives "B".
std::string bundleName(const std::string& bundle) {
    std::string name = bundle.substr(bundle.rfind('/') + 1);
    return name.substr(0, name.size() - 4);
}

class SystemRunningApps : public RunningApps {
  public:
    SystemRunningApps(std::string procRoot, std::optional<DesktopAppRoots> roots)
        : proc_(std::move(procRoot)), roots_(std::move(roots)) {}

    std::vector<App> list() const override {
        const Known known = knownApps();
        struct Main {
            App app;
            uint64_t started = 0;
        };
        std::map<std::string, Main> byPath;
        for (int32_t pid : proc_.pids()) {
            auto app = appOf(pid, known);
            if (!app) continue;
            auto stat = proc_.stat(pid);
            // A process whose start time can't be read counts as the latest, so it stands for the
            // app only when no other process has a known time; equal times go to the lower pid.
            uint64_t started = stat ? stat->started : UINT64_MAX;
            auto found = byPath.find(app->path);
            // The app's main process: the first one it started.
            if (found == byPath.end())
                byPath.emplace(app->path, Main{*app, started});
            else if (started < found->second.started ||
                     (started == found->second.started && pid < found->second.app.pid))
                found->second = Main{*app, started};
        }
        std::vector<App> out;
        for (auto& [path, main] : byPath)
            out.push_back(std::move(main.app));
        // The map is ordered by path, while callers are promised pid order.
        std::sort(out.begin(), out.end(), [](const App& a, const App& b) { return a.pid < b.pid; });
        return out;
    }

    bool quit(const App& app) override {
        if (app.pid <= 0) return false;
        int fd = int(::syscall(SYS_pidfd_open, app.pid, 0));
        if (fd < 0) return false;
        // The pidfd pins the process; check it is still the app before signalling it.
        bool same = false;
        // An app without a path can't be verified, so it is never signalled. The executable is
        // compared first because that needs no index; the full match covers apps whose executable
        // lies elsewhere, such as Flatpak apps and AppImages.
        if (!app.path.empty()) {
            auto executable = proc_.executable(app.pid);
            same = executable && PathText::isWithin(*executable, app.path);
            if (!same) {
                auto current = appOf(app.pid, knownApps());
                same = current && current->path == app.path;
            }
        }
        bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
        ::close(fd);
        return sent;
    }

    bool launch(const std::string& path) override {
        if (path.empty() || path.front() != '/') return false;
        // A Flatpak app starts through Flatpak; an unpacked app through its program.
        for (const auto& app : knownApps().apps) {
            // An entry that is neither a Flatpak nor has a program falls through, and in the end
            // the path itself is executed, as for a path the index doesn't know. A folder is then
            // refused by `spawn`.
            if (app.path != path) continue;
            if (app.isFlatpak()) return spawn("/usr/bin/flatpak", {"run", app.id});
            if (app.program) return spawn(*app.program, {});
        }
        return spawn(path, {});
    }

  private:
    // The maps hold positions in `apps` rather than pointers, so they stay valid when the whole
    // struct is moved. On a duplicate key the first app keeps its place.
    struct Known {
        std::vector<DesktopApp> apps;
        std::map<std::string, size_t> byFlatpakID;
        std::map<std::string, size_t> byAppImage; // canonical path
    };

    Known knownApps() const {
        Known known;
        // Without roots the index stays empty, and only ".app" bundles are recognised.
        if (!roots_) return known;
        known.apps = desktopApps(*roots_);
        for (size_t i = 0; i < known.apps.size(); ++i) {
            const auto& app = known.apps[i];
            if (app.isFlatpak()) known.byFlatpakID.try_emplace(app.id, i);
            if (app.source == DesktopApp::Source::appImage)
                known.byAppImage.try_emplace(Paths::canonical(app.path).value_or(app.path), i);
        }
        return known;
    }

    static App fromDesktop(int32_t pid, const DesktopApp& app) {
        return App{pid, app.id, app.name, app.path};
    }

    // An empty map spares reading that file for each process. A control group or environment that
    // can't be read, or names an unknown app, isn't final: the next test still runs.
    std::optional<App> appOf(int32_t pid, const Known& known) const {
        if (!known.byFlatpakID.empty())
            if (auto id = flatpakIDOf(ProcFs::readFile(proc_.pidPath(pid, "cgroup"), 64 << 10).value_or("")))
                if (auto found = known.byFlatpakID.find(*id); found != known.byFlatpakID.end())
                    return fromDesktop(pid, known.apps[found->second]);
        if (!known.byAppImage.empty())
            if (auto image = appImageOf(
                    ProcFs::readFile(proc_.pidPath(pid, "environ"), environmentLimit).value_or("")))
                if (auto real = Paths::canonical(*image))
                    if (auto found = known.byAppImage.find(*real); found != known.byAppImage.end())
                        return fromDesktop(pid, known.apps[found->second]);
        auto executable = proc_.executable(pid);
        if (!executable) return std::nullopt;
        for (const auto& app : known.apps) {
            if (app.isFlatpak()) continue;
            // A home install is a folder, so anything inside it belongs to the app; for the other
            // kinds the path must be the executable itself.
            if (app.source == DesktopApp::Source::homeInstall ? PathText::isWithin(*executable, app.path)
                                                              : *executable == app.path)
                return fromDesktop(pid, app);
        }
        if (auto bundle = bundleOf(*executable))
            return App{pid, MainBundle::infoString(*bundle, "CFBundleIdentifier"), bundleName(*bundle),
                       *bundle};
        return std::nullopt;
    }

    static bool spawn(const std::string& program, const std::vector<std::string>& arguments) {
        struct stat info {};
        // The regular-file test is needed beside X_OK, which a searchable folder passes too.
        if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::access(program.c_str(), X_OK) != 0)
            return false;
        Spawn::Plan plan;
        plan.ownGroup = true;
        plan.defaultSignals = false;
        pid_t pid = 0;
        // These pointers borrow from `program` and `arguments`, which must stay unchanged until
        // the start returns.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int error = Spawn::start(pid, program, argv.data(), environ, plan);
        if (error != 0) return false;
        // The app runs on its own; a waiter reaps it when it ends, so it never lingers as a zombie.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return true;
    }

    ProcFs proc_;
    std::optional<DesktopAppRoots> roots_;
};

} // namespace

RunningApps& RunningApps::system() {
    static SystemRunningApps apps("/proc", DesktopAppRoots::system());
    return apps;
}

// `procRoot` redirects only the lookups: `quit` on the result still opens and signals pids of this
// machine, and `launch` starts real programs.
std::unique_ptr<RunningApps> RunningApps::make(std::string procRoot, DesktopAppRoots roots) {
    return std::make_unique<SystemRunningApps>(std::move(procRoot), std::move(roots));
}

} // namespace ostrilan::platform
