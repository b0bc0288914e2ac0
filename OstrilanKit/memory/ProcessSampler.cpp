#include "memory/ProcessSampler.h"

#include "foundation/Checked.h"
#include "telemetry/SystemCounters.h"

#include <sys/resource.h>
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
      ownPid_(::getpid()) {
    live_ = proc_.isKernelProcFs();
    rlimit limit{};
    if (live_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        keepBudget_ = keptFileBudget(limit.rlim_cur == RLIM_INFINITY ? 0 : uint64_t(limit.rlim_cur));
}

size_t ProcessSampler::keptFileBudget(uint64_t openFileLimit) {
    constexpr size_t most = size_t(1) << 16;
    if (openFileLimit == 0) return most; // no limit
    if (openFileLimit <= 512) return 0;
    // The rest of the program keeps a quarter of the limit, and never less than half of a small
    // limit and 256 more or 4,096: a sample of thousands of processes then reads each through its
    // kept file instead of opening it anew.
    const uint64_t reserve = std::max(openFileLimit / 4, std::min<uint64_t>(openFileLimit / 2 + 256, 4096));
    return size_t(std::min<uint64_t>(openFileLimit - reserve, most));
}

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
    identity.kernelThread = stat.kernelThread;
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
    // PID 1 adopts every orphan: as a job it would gather unrelated programs under the system's init.
    identity.candidate =
        !identity.bundle && pid > 1 && pid != ownPid_ && isCandidate_ && jobs_ && isCandidate_(identity.path);
    return identity;
}

std::vector<AppMemoryUsage> ProcessSampler::sample() {
    std::lock_guard guard(lock_);
    // Read before listing: a task started in between lists the folder again next time.
    std::optional<std::pair<uint64_t, uint64_t>> marks;
    if (live_) marks = SystemCounters::taskMarks({.proc = proc_.root()});
    // No task started or reaped since the previous sample: the very same processes are there.
    const bool sameTasks = marks && taskMarks_ && *marks == *taskMarks_ && !listed_.empty();
    if (!sameTasks) listed_ = proc_.pids();
    taskMarks_ = marks;
    if (listed_.empty()) return {};

    const std::chrono::nanoseconds now = clock_();
    const double elapsed = sampled_ ? std::chrono::duration<double>(now - lastSample_).count() : 0.0;
    const double ticksPerSecond = double(ProcFs::clockTicksPerSecond());

    const uint64_t generation = ++generation_;
    std::vector<AppMemoryUsage> groups;
    std::unordered_map<std::string, size_t> groupIndex;
    std::vector<Candidate> candidates;

    for (int32_t pid : listed_) {
        auto known = identities_.find(pid);
        const bool continuing = known != identities_.end() && known->second.seenIn + 1 == generation;
        // The same kernel thread as before: it has no figures, and nothing of it is shown.
        if (sameTasks && continuing && known->second.kernelThread) {
            known->second.seenIn = generation;
            continue;
        }
        std::optional<ProcFs::Stat> stat;
        ProcFs::StatFile file;
        if (continuing && known->second.statFile) {
            file = std::move(known->second.statFile);
            --kept_;
            stat = ProcFs::stat(file); // fails once the process it was bound to has exited
        }
        if (!stat) {
            file = proc_.openStat(pid);
            stat = ProcFs::stat(file);
        }
        if (!stat || stat->state == 'Z' || stat->state == 'X') continue; // exited, waiting to be reaped

        // The previous sample's entry counts only for the same process: same pid and start time.
        std::optional<uint64_t> lastTicks;
        if (continuing && known->second.started == stat->started) {
            lastTicks = known->second.cpuTicks;
            if (known->second.comm != stat->comm) known = identities_.end(); // it runs another program now
        } else {
            known = identities_.end();
        }
        if (known == identities_.end()) {
            auto fresh = identify(pid, *stat);
            if (!fresh) continue;
            if (auto old = identities_.find(pid); old != identities_.end() && old->second.statFile) --kept_;
            known = identities_.insert_or_assign(pid, std::move(*fresh)).first;
        }
        if (file && kept_ < keepBudget_) {
            known->second.statFile = std::move(file);
            ++kept_;
        }
        Identity* identity = &known->second;
        identity->seenIn = generation;
        if (!identity->measured) continue; // remembered, so it costs one read next time
        const uint64_t ticks = Checked::saturatedSum(stat->userTicks, stat->systemTicks);
        // A process that has not run and whose resident size stands still has the same figures;
        // swapping out or reclaiming its pages changes the resident size too. So a known idle
        // process costs its stat alone.
        if (!identity->memoryKnown || !lastTicks || *lastTicks != ticks ||
            identity->residentPages != stat->residentPages) {
            auto status = proc_.status(pid);
            if (!status) {
                identity->seenIn = 0; // gone in between: forgotten below
                continue;
            }
            identity->memoryKnown = true;
            identity->footprint = status->footprint();
            identity->resident = status->vmRss;
            identity->residentPages = stat->residentPages;
            identity->uid = status->uid;
        }

        double share = 0;
        if (elapsed > 0 && lastTicks && *lastTicks <= ticks)
            share = 100.0 * (double(ticks - *lastTicks) / ticksPerSecond) / elapsed;
        identity->cpuTicks = ticks;

        if (identity->candidate) {
            candidates.push_back({pid, stat->parent, identity->started, identity->key, identity->name,
                                  identity->path, identity->footprint, identity->resident, share,
                                  identity->uid});
        } else {
            auto [at, added] = groupIndex.try_emplace(identity->key, groups.size());
            if (added) {
                AppMemoryUsage entry;
                entry.id = identity->key;
                entry.name = identity->name;
                entry.bundlePath = identity->bundle;
                groups.push_back(std::move(entry));
            }
            AppMemoryUsage& group = groups[at->second];
            group.memory += identity->footprint;
            group.cpu += share;
            group.processCount += 1;
            group.pids.push_back(pid);
        }
    }

    // Processes not listed in this sample drop out.
    std::erase_if(identities_, [&](const auto& item) {
        if (item.second.seenIn == generation) return false;
        if (item.second.statFile) --kept_;
        return true;
    });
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
