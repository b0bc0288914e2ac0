/*
 * Combines separate reads of a /proc folder into answers about one process. The start date joins
 * the process's own start ticks with the machine's boot time, and the port list joins its socket
 * inodes with the table of listening sockets. The launcher search climbs parent links and turns
 * the first app bundle it meets into a name. The cached boot time is the only state kept here.
 */
#include "memory/ProcessDetails.h"

#include "foundation/Checked.h"
#include "memory/ProcessSampler.h"

#include <algorithm>
#include <charconv>

namespace ostrilan::ProcessDetails {

namespace {

// Seconds since 1970 at which the machine started ("btime" of the stat file).
std::optional<int64_t> readBootTime(const ProcFs& proc) {
    auto text = ProcFs::readFile(proc.root() + "/stat");
    if (!text) return std::nullopt;
    // The leading newline ties the match to the start of a line; the 7 added below is the length
    // of "\nbtime ".
    size_t at = text->find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    at += 7;
    int64_t seconds = 0;
    auto [end, error] = std::from_chars(text->data() + at, text->data() + text->size(), seconds);
    (void)end;
    if (error != std::errc()) return std::nullopt;
    return seconds;
}

// The same, read once for this machine's /proc: the kernel makes the whole stat file (a line for
// every processor and interrupt) for each read, and its start never moves while it runs.
std::optional<int64_t> bootTime(const ProcFs& proc) {
    // Another root may describe a different machine, so its boot time must stay out of the static.
    if (proc.root() != "/proc") return readBootTime(proc);
    static const std::optional<int64_t> machine = readBootTime(proc);
    return machine;
}

} // namespace

std::optional<Basics> basics(int32_t pid, const ProcFs& proc) {
    auto stat = proc.stat(pid);
    if (!stat) return std::nullopt;
    auto status = proc.status(pid);
    if (!status) return std::nullopt;
    Basics result;
    result.pid = pid;
    result.parent = stat->parent;
    result.uid = status->uid;
    const double ticks = double(ProcFs::clockTicksPerSecond());
    // Start ticks count from boot: 12,345 ticks at 100 per second on a boot time of 1,700,000,000
    // give 1,700,000,123.45.
    const double seconds = double(bootTime(proc).value_or(0)) + double(stat->started) / ticks;
    // A start the clock cannot hold is left at its unknown value.
    result.started = Checked::date(std::chrono::duration<double>(seconds)).value_or(result.started);
    return result;
}

std::optional<std::vector<std::string>> arguments(int32_t pid, const ProcFs& proc) {
    return proc.arguments(pid);
}

std::optional<std::string> workingDirectory(int32_t pid, const ProcFs& proc) {
    auto path = proc.workingDirectory(pid);
    if (!path || path->empty()) return std::nullopt;
    return path;
}

std::vector<int> listeningPorts(int32_t pid, const ProcFs& proc) {
    std::vector<int> ports;
    const auto sockets = proc.socketInodes(pid);
    if (sockets.empty()) return ports;
    const auto listening = proc.listeningTcpPorts();
    for (uint64_t inode : sockets)
        if (auto found = listening.find(inode); found != listening.end()) ports.push_back(found->second);
    // unique drops only neighbouring repeats, so the sort must come first: 8080, 443, 8080 becomes
    // 443, 8080.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::string launcherName(const std::string& bundle) {
    if (bundle.find("/claude-code/") != std::string::npos) return "Claude Code";
    return ProcessSampler::bundleName(bundle);
}

std::optional<std::string> launcher(int32_t parent, const AgentName& agentName, const ProcFs& proc) {
    int32_t current = parent;
    for (int examined = 0; examined < 16 && current > 1; ++examined) {
        auto stat = proc.stat(current);
        if (!stat) return std::nullopt;
        // An empty function would throw when called. An agent's name wins over the bundle of the
        // same process.
        if (agentName)
            if (auto agent = agentName(current)) return agent;
        // Framework Python runs from inside Python.app, which would otherwise end the walk as the
        // launcher.
        if (auto path = proc.executable(current); path && !ProcessSampler::isFrameworkPython(*path)) {
            // The first mark picks the outermost bundle: "/a/Foo.app/Contents/B.app/B" is cut to
            // "/a/Foo.app", giving "Foo".
            if (auto mark = path->find(".app/"); mark != std::string::npos)
                return launcherName(path->substr(0, mark + 4));
            if (path->ends_with(".app")) return launcherName(*path);
        }
        if (stat->parent == current) return std::nullopt;
        current = stat->parent;
    }
    return std::nullopt;
}

} // namespace ostrilan::ProcessDetails
