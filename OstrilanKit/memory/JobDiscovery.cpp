/*
 * Turns the candidate processes of a sample into developer jobs with their name, owner, launcher,
 * ports and summed memory. jobs() first describes every candidate, then links parents across build
 * shells, has JobBuilder find the roots, gathers the members below each root and fills an entry
 * for each group. Descriptions, launchers and ports are cached by pid, reused only while the start
 * time still matches, and dropped once the pid is no longer a candidate; user names are kept. The
 * caches are changed without a lock, so calls of jobs() on one object must not overlap.
 */
#include "memory/JobDiscovery.h"

#include "memory/JobBuilder.h"
#include "memory/JobFilter.h"
#include "memory/ProcessDetails.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace ostrilan {

namespace {

using namespace std::chrono_literals;

constexpr auto describeAgainBefore = 10s;
constexpr auto portsKeptFor = 30s;
constexpr int64_t portsFromMemory = 20'971'520; // 20 MiB

// The shells a build step runs in.
bool isShell(const std::string& name) {
    static const std::unordered_set<std::string> shells{"sh",  "dash", "bash",   "zsh",
                                                        "ksh", "mksh", "busybox"};
    return shells.contains(name);
}

// Forgets processes that have gone, so that the caches do not grow with every short-lived
// compiler.
template <typename Map> void keepOnly(Map& map, const std::unordered_set<int32_t>& pids) {
    std::erase_if(map, [&pids](const auto& item) { return !pids.contains(item.first); });
}

} // namespace

JobDiscovery::Viewer JobDiscovery::Viewer::current() {
    return {uint32_t(::getuid()), uint32_t(::geteuid())};
}

JobDiscovery::JobDiscovery(std::string procRoot, Clock clock, std::optional<CommandDescriber::Places> places,
                           std::optional<Viewer> viewer)
    : proc_(std::move(procRoot)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      places_(places ? std::move(*places) : CommandDescriber::Places::thisMachine()),
      viewer_(viewer.value_or(Viewer::current())) {}

// The second callback owns a share of the discovery, so its caches live as long as the sampler
// holds the callback.
void JobDiscovery::attach(ProcessSampler& sampler, std::shared_ptr<JobDiscovery> discovery) {
    sampler.setJobs([](const std::string& executable) { return JobFilter::isCandidate(executable); },
                    [discovery = std::move(discovery)](const std::vector<Candidate>& candidates) {
                        return discovery->jobs(candidates);
                    });
}

// Returns the cached description or makes a new one. The start time guards against a pid that the
// system has given to another process. A description made at an age of 4 s is early and is made
// again on the next call; one made at 12 s is kept.
JobDiscovery::JobInfo& JobDiscovery::info(const Candidate& candidate) {
    if (auto found = jobInfo_.find(candidate.pid);
        found != jobInfo_.end() && found->second.started == candidate.started && !found->second.early)
        return found->second;
    const auto basics = ProcessDetails::basics(candidate.pid, proc_);
    // When the basics can't be read, the current time stands in for the start. The age is then
    // about zero, so the description counts as early and the reading is tried again next time.
    const auto date = basics ? basics->started : clock_();
    const auto arguments = ProcessDetails::arguments(candidate.pid, proc_);
    JobInfo made;
    made.started = candidate.started;
    made.date = date;
    made.description =
        CommandDescriber::describe(candidate.path, arguments.value_or(std::vector<std::string>{}),
                                   ProcessDetails::workingDirectory(candidate.pid, proc_), places_);
    // Measured after describing: a process still starting up may yet rewrite its title.
    made.early = clock_() - date < describeAgainBefore;
    made.parent = basics ? basics->parent : 1;
    return jobInfo_[candidate.pid] = std::move(made);
}

// Finds who started a job. The parent is part of the cache check because a root whose parent has
// exited hangs below another process and may need another answer. An absent name is cached too, so
// a search that found nothing is not repeated.
std::optional<std::string> JobDiscovery::launcher(const Candidate& root, int32_t parent) {
    if (auto found = launchers_.find(root.pid);
        found != launchers_.end() && found->second.started == root.started && found->second.parent == parent)
        return found->second.name;
    // Lets the search recognise a coding agent by its description, which works because jobs() has
    // described all candidates before it asks for launchers.
    auto agentName = [this](int32_t pid) -> std::optional<std::string> {
        auto found = jobInfo_.find(pid);
        if (found == jobInfo_.end() || found->second.description.kind != JobKind::agent) return std::nullopt;
        return found->second.description.what;
    };
    auto name = ProcessDetails::launcher(parent, agentName, proc_);
    launchers_[root.pid] = {root.started, parent, name};
    return name;
}

// Falls back to "user 1001" for uid 1001 when the lookup fails or gives no name. That fallback is
// cached like a real name, so each uid is looked up once.
std::string JobDiscovery::ownerName(uint32_t uid) {
    if (auto known = userNames_.find(uid); known != userNames_.end()) return known->second;
    std::optional<std::string> name;
    if (viewer_.userName) {
        name = viewer_.userName(uid);
    } else {
        std::vector<char> buffer(16384);
        passwd entry{}, *found = nullptr;
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
            *found->pw_name)
            name = found->pw_name;
    }
    return userNames_[uid] = name.value_or("user " + std::to_string(uid));
}

std::vector<int> JobDiscovery::listeningPorts(const Candidate& root,
                                              const std::vector<const Candidate*>& group, JobKind kind,
                                              int64_t memory) {
    // The cheap tests come first, as the search below goes through every member of the group. A
    // job with exactly 20 MiB is searched.
    if (!mayListen(kind) || memory < portsFromMemory) return {};
    const auto now = clock_();
    // Within the 30 s an answer is returned as it was, so a port opened meanwhile, or by a new
    // member, shows up only after that. An empty list is kept as well.
    if (auto found = ports_.find(root.pid); found != ports_.end() && found->second.started == root.started &&
                                            now - found->second.date < portsKeptFor)
        return found->second.ports;
    std::vector<int> ports;
    for (const Candidate* member : group)
        for (int port : ProcessDetails::listeningPorts(member->pid, proc_))
            ports.push_back(port);
    std::sort(ports.begin(), ports.end());
    // Several members may report the same port: 3000, 5173, 3000 becomes 3000, 5173. unique drops
    // only neighbours, so the sort must come first.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    ports_[root.pid] = {root.started, now, ports};
    return ports;
}

int32_t
JobDiscovery::throughBuildShell(int32_t parent,
                                const std::unordered_map<int32_t, const Candidate*>& candidates) const {
    // A build tool runs each step through "sh -c" (ninja, make), and a step may run more shells and
    // wrappers before its compiler (make → sh -c → bash ./libtool → cc1plus; sh -c "sh -c …";
    // a sandbox): none of them is a candidate, so without this every compile would be a job of its
    // own instead of a part of the build. The bound only guards against a table made to loop.
    if (parent < 2 || candidates.contains(parent)) return parent;
    // Say cc1plus has parent sh (300), whose parent is make (200), a candidate: the walk goes from
    // 300 to 200 and returns 200.
    int32_t at = parent;
    for (int hop = 0; hop < 32 && at >= 2 && !candidates.contains(at); ++hop) {
        auto between = proc_.stat(at);
        auto path = proc_.executable(at);
        if (!between || !path) return parent;
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the
        // name.
        const std::string name = path->substr(path->rfind('/') + 1);
        if (!isShell(name) && !CommandDescriber::isWrapper(name)) return parent;
        at = between->parent;
    }
    // Only a build tool takes in what its shells run. If the walk ends at anything else, such as
    // an agent, the original parent is returned; it is no candidate, so the process becomes the
    // root of its own job.
    auto tool = jobInfo_.find(at);
    if (!candidates.contains(at) || tool == jobInfo_.end() ||
        tool->second.description.kind != JobKind::buildTool)
        return parent;
    return at;
}

std::string JobDiscovery::name(const JobDescription& root, const std::vector<const Candidate*>& group) const {
    // A build's memory is held by the programs it runs (a compiler many times over), not by the
    // build tool: the job says both, "ninja → cc1plus".
    if (root.kind != JobKind::buildTool || group.size() < 2) return root.title;
    // Footprints are added up by title, so many small processes can outweigh a large one: with
    // ninja at 40 MB, two cc1plus at 300 MB each and one ld at 500 MB, cc1plus leads with 600 and
    // the name is "ninja → cc1plus".
    std::vector<std::pair<std::string, int64_t>> held;
    for (const Candidate* member : group) {
        auto described = jobInfo_.find(member->pid);
        if (described == jobInfo_.end()) continue;
        const std::string& title = described->second.description.title;
        auto found =
            std::find_if(held.begin(), held.end(), [&title](const auto& h) { return h.first == title; });
        if (found == held.end())
            held.emplace_back(title, member->footprint);
        else
            found->second += member->footprint;
    }
    auto most = std::max_element(held.begin(), held.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == held.end() || most->first == root.title) return root.title;
    return root.title + " \u2192 " + most->first;
}

std::vector<AppMemoryUsage> JobDiscovery::jobs(const std::vector<Candidate>& candidates) {
    std::unordered_map<int32_t, const Candidate*> byPid;
    std::vector<JobProcess> processes;
    processes.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        // Held by reference, so the corrected parent below is stored in the cache and also used on
        // later samples.
        JobInfo& described = info(candidate);
        // The parent recorded at description has exited: the process now hangs below another one.
        if (described.parent >= 2 && described.parent != candidate.parent)
            described.parent = candidate.parent >= 1 ? candidate.parent : 1;
        byPid.try_emplace(candidate.pid, &candidate);
    }
    // A second pass, because throughBuildShell looks up other candidates and their descriptions,
    // and a build tool may come later in the list than its steps.
    for (const auto& candidate : candidates) {
        const JobInfo& described = jobInfo_[candidate.pid];
        processes.push_back({candidate.pid, throughBuildShell(described.parent, byPid),
                             described.description.kind == JobKind::agent});
    }
    const auto roots = JobBuilder::roots(processes);

    // The list of roots keeps the jobs in the order in which their first members appear; the map
    // alone would give no stable order.
    std::vector<int32_t> order;
    std::unordered_map<int32_t, std::vector<const Candidate*>> groups;
    for (const auto& candidate : candidates) {
        auto root = roots.find(candidate.pid);
        const int32_t rootPid = root == roots.end() ? candidate.pid : root->second;
        auto [group, added] = groups.try_emplace(rootPid);
        if (added) order.push_back(rootPid);
        group->second.push_back(&candidate);
    }

    std::vector<AppMemoryUsage> entries;
    for (int32_t rootPid : order) {
        auto rootCandidate = byPid.find(rootPid);
        auto rootInfo = jobInfo_.find(rootPid);
        if (rootCandidate == byPid.end() || rootInfo == jobInfo_.end()) continue;
        const Candidate& root = *rootCandidate->second;
        const auto& group = groups[rootPid];

        AppMemoryUsage entry;
        ProcessJob job;
        for (const Candidate* member : group) {
            entry.memory += member->footprint;
            entry.cpu += member->cpu;
            entry.pids.push_back(member->pid);
            job.members.push_back({member->pid, member->started});
            job.resident += member->resident;
            // One member that the viewer may not signal clears the flag for the whole job.
            job.signalable = job.signalable && viewer_.maySignal(member->uid);
        }
        job.root = rootPid;
        // As the process monitors' user column: whose it is, when it is not the viewer's own.
        if (root.uid != viewer_.uid) job.runBy = ownerName(root.uid);
        job.description = rootInfo->second.description;
        job.launcher = launcher(root, rootInfo->second.parent);
        job.started = rootInfo->second.date;
        job.ports = listeningPorts(root, group, job.description.kind, entry.memory);

        // The start time keeps a job's id from passing to a later job whose root got the same pid.
        entry.id = "job:" + std::to_string(rootPid) + ":" + std::to_string(root.started);
        entry.name = name(job.description, group);
        entry.processCount = int(group.size());
        std::sort(entry.pids.begin(), entry.pids.end());
        entry.job = std::move(job);
        entries.push_back(std::move(entry));
    }

    std::unordered_set<int32_t> live;
    for (const auto& candidate : candidates)
        live.insert(candidate.pid);
    keepOnly(jobInfo_, live);
    keepOnly(launchers_, live);
    keepOnly(ports_, live);
    return entries;
}

} // namespace ostrilan
