#include "memory/ProcessSampler.h"

#include <unistd.h>

#include <algorithm>
#include <map>

namespace ostrilan {

namespace {

constexpr std::string_view appMark = ".app/";
constexpr std::string_view frameworkPython = "/Python.app/Contents/MacOS/Python";

const std::map<std::string, std::string, std::less<>>& friendlyNames() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"claude", "Claude Code (CLI)"},
        {"mysqld", "MySQL"},
        {"postgres", "PostgreSQL"},
        {"com.docker.backend", "Docker"},
        {"ollama", "Ollama"},
        {"node", "Node.js"},
        {"bun", "bun"},
        {"python3", "Python"},
        {"Python", "Python"},
        {"redis-server", "Redis"},
    };
    return table;
}

std::chrono::nanoseconds monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

ProcessSampler::ProcessSampler(std::string procRoot, Clock clock)
    : proc_(std::move(procRoot)), clock_(clock ? std::move(clock) : Clock(monotonicNow)),
      ownPid_(::getpid()) {}

void ProcessSampler::setJobs(CandidateFilter isCandidate, JobBuilder jobs) {
    std::lock_guard guard(lock_);
    isCandidate_ = std::move(isCandidate);
    jobs_ = std::move(jobs);
}

std::string ProcessSampler::bundleName(const std::string& bundle) {
    std::string name = ProcFs::baseName(bundle);
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool ProcessSampler::isFrameworkPython(const std::string& path) {
    return path.ends_with(frameworkPython);
}

ProcessSampler::Grouping ProcessSampler::grouping(const std::string& path) {
    if (isFrameworkPython(path)) return {"Python", std::nullopt};
    if (auto mark = path.find(appMark); mark != std::string::npos) {
        std::string bundle = path.substr(0, mark + appMark.size() - 1);
        return {bundle, bundle};
    }
    if (path.ends_with(".app")) return {path, path};
    return {ProcFs::baseName(path), std::nullopt};
}

std::string ProcessSampler::friendlyName(const std::string& key, const std::optional<std::string>& bundle) {
    const auto& table = friendlyNames();
    if (bundle) {
        std::string name = bundleName(*bundle);
        if (auto known = table.find(name); known != table.end()) return known->second;
        return name;
    }
    if (auto known = table.find(key); known != table.end()) return known->second;
    return key;
}

const std::string& ProcessSampler::displayName(const std::string& key,
                                               const std::optional<std::string>& bundle) {
    auto found = names_.find(key);
    if (found == names_.end()) found = names_.emplace(key, friendlyName(key, bundle)).first;
    return found->second;
}

std::optional<ProcessSampler::Identity> ProcessSampler::identify(int32_t pid, const ProcFs::Stat& stat) {
    Identity identity;
    identity.started = stat.started;
    identity.comm = stat.comm;
    auto path = proc_.executable(pid);
    if (!path) {
        // Another user's process may hide its executable but not its arguments.
        auto arguments = proc_.arguments(pid);
        if (!arguments) return std::nullopt;
        if (arguments->empty() || arguments->front().empty()) return identity; // a kernel thread
        path = arguments->front();
    }
    identity.measured = true;
    identity.executable = proc_.executableIdentity(pid).value_or(ProcFs::FileIdentity{});
    auto [key, bundle] = grouping(*path);
    identity.name = displayName(key, bundle);
    identity.key = std::move(key);
    identity.bundle = std::move(bundle);
    identity.path = std::move(*path);
    identity.candidate =
        !identity.bundle && pid != ownPid_ && isCandidate_ && jobs_ && isCandidate_(identity.path);
    return identity;
}

std::vector<AppMemoryUsage> ProcessSampler::sample() {
    std::lock_guard guard(lock_);
    const std::vector<int32_t> pids = proc_.pids();
    if (pids.empty()) return {};

    const std::chrono::nanoseconds now = clock_();
    const double elapsed = sampled_ ? std::chrono::duration<double>(now - lastSample_).count() : 0.0;
    const double ticksPerSecond = double(ProcFs::clockTicksPerSecond());

    std::unordered_map<int32_t, Identity> seen;
    seen.reserve(identities_.size() + 64);
    std::vector<AppMemoryUsage> groups;
    std::unordered_map<std::string, size_t> groupIndex;
    std::vector<Candidate> candidates;

    for (int32_t pid : pids) {
        auto stat = proc_.stat(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X') continue; // exited, waiting to be reaped

        std::optional<uint64_t> lastTicks;
        std::optional<Identity> identity;
        if (auto previous = identities_.find(pid);
            previous != identities_.end() && previous->second.started == stat->started) {
            lastTicks = previous->second.cpuTicks;
            if (previous->second.comm == stat->comm) identity = std::move(previous->second);
        }
        if (!identity) identity = identify(pid, *stat);
        if (!identity) continue;
        if (!identity->measured) {
            seen.emplace(pid, std::move(*identity)); // remembered, so it costs one read next time
            continue;
        }
        auto status = proc_.status(pid);
        if (!status) continue;

        const uint64_t ticks = stat->userTicks + stat->systemTicks;
        double share = 0;
        if (elapsed > 0 && lastTicks && *lastTicks <= ticks)
            share = 100.0 * (double(ticks - *lastTicks) / ticksPerSecond) / elapsed;
        identity->cpuTicks = ticks;

        if (identity->candidate) {
            candidates.push_back({pid, stat->parent, identity->started, identity->key, identity->name,
                                  identity->path, status->footprint(), status->vmRss, share});
        } else {
            auto [at, added] = groupIndex.emplace(identity->key, groups.size());
            if (added) {
                AppMemoryUsage entry;
                entry.id = identity->key;
                entry.name = identity->name;
                entry.bundlePath = identity->bundle;
                groups.push_back(std::move(entry));
            }
            AppMemoryUsage& group = groups[at->second];
            group.memory += status->footprint();
            group.cpu += share;
            group.processCount += 1;
            group.pids.push_back(pid);
        }
        seen.emplace(pid, std::move(*identity));
    }

    identities_ = std::move(seen);
    lastSample_ = now;
    sampled_ = true;

    if (jobs_ && !candidates.empty()) {
        for (auto& job : jobs_(candidates)) {
            if (auto at = groupIndex.find(job.id); at != groupIndex.end()) {
                groups[at->second] = std::move(job);
            } else {
                groupIndex.emplace(job.id, groups.size());
                groups.push_back(std::move(job));
            }
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const AppMemoryUsage& a, const AppMemoryUsage& b) { return a.memory > b.memory; });
    return groups;
}

} // namespace ostrilan
