#include "memory/ProcessSampler.h"

#include "foundation/Checked.h"

#include <sys/resource.h>
#include <sys/select.h>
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

// A pid handed out by hand (restoring a checkpoint) lies outside the run since the last sample:
// the folder is listed now and then whatever the counters say.
constexpr std::chrono::seconds listAgainAfter{30};
// Tasks counted as started though their pid was handed out just outside the run: those in the
// middle of starting at either sample.
constexpr uint64_t startingTasks = 64;
// Of the pids below the limit, those below 300 are not handed out again after a turn, and some are
// held by tasks still starting: a margin kept when ruling out a whole turn of the pids.
constexpr uint64_t pidMargin = 1024;
// A process whose schedstat stands still is read in full all the same once in this many samples:
// its resident size changes while it sleeps when its pages are reclaimed.
constexpr uint64_t fullReadEvery = 8;

// Whether this process's pids are those of the kernel's folder at `root`: its status shows one pid
// only (the folder's pid namespace is its own), and it is this process's. The last pid the kernel
// shows is the reader's namespace's.
bool sameNamespace(const ProcFs& proc) {
    auto text = ProcFs::readFile(proc.root() + "/self/status", 16384);
    if (!text) return false;
    bool same = false;
    ProcFs::forEachLine(*text, [&](std::string_view line) {
        if (!line.starts_with("NSpid:")) return;
        const auto words = ProcFs::words(line.substr(6));
        same = words.size() == 1 && Checked::number<int32_t>(words[0]) == int32_t(::getpid());
    });
    return same;
}

int32_t readPidMax(const ProcFs& proc) {
    auto text = ProcFs::readFile(proc.root() + "/sys/kernel/pid_max", 64);
    if (!text) return 0;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
        text->pop_back();
    return Checked::number<int32_t>(*text).value_or(0);
}

} // namespace

ProcessSampler::ProcessSampler(std::string procRoot, Clock clock)
    : proc_(std::move(procRoot)), clock_(clock ? std::move(clock) : Clock(monotonicNow)),
      ownPid_(::getpid()) {
    live_ = proc_.isKernelProcFs();
    probing_ = !live_ || sameNamespace(proc_);
    rlimit limit{};
    if (live_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? 0 : uint64_t(limit.rlim_cur);
        keepBudget_ = keptFileBudget(soft);
        // Above the descriptors select() can take, the kept files leave those to the rest of the
        // program and to any library that still waits with select().
        if (soft == 0 || soft > uint64_t(FD_SETSIZE) + keepBudget_) keepAbove_ = FD_SETSIZE;
    }
}

uint64_t ProcessSampler::PidRange::length() const {
    if (last >= after) return uint64_t(last - after);
    return uint64_t(pidMax - 1 - after) + uint64_t(last);
}

bool ProcessSampler::PidRange::contains(int32_t pid) const {
    if (last >= after) return pid > after && pid <= last;
    return pid > after || (pid >= 1 && pid <= last);
}

size_t ProcessSampler::listings() {
    std::lock_guard guard(lock_);
    return listings_;
}

void ProcessSampler::setLongestProbe(size_t pids) {
    std::lock_guard guard(lock_);
    longestProbe_ = pids;
}

std::optional<ProcessSampler::PidRange> ProcessSampler::newPids(const Marks& now,
                                                                std::chrono::nanoseconds time) const {
    // The run starts at the sample before the previous one: a task whose pid was handed out just
    // before the previous sample may have shown itself only after that sample looked.
    if (!probing_ || listSoon_ || !marks_ || !earlierMarks_ || listed_.empty()) return std::nullopt;
    if (time - listedAt_ >= listAgainAfter) return std::nullopt;
    const Marks& before = *earlierMarks_;
    const int32_t pidMax = now.pidMax;
    if (pidMax <= 1 || before.pidMax != pidMax || marks_->pidMax != pidMax) return std::nullopt;
    const PidRange range{before.tasks.lastPid, now.tasks.lastPid, pidMax};
    if (range.after <= 0 || range.last <= 0 || range.after >= pidMax || range.last >= pidMax)
        return std::nullopt;
    if (now.tasks.started < before.tasks.started) return std::nullopt;
    const uint64_t started = now.tasks.started - before.tasks.started;
    const uint64_t length = range.length();
    const size_t longest = longestProbe_ ? longestProbe_ : std::max<size_t>(listed_.size() / 3, 64);
    if (length > longest) return std::nullopt;
    // More tasks started than the run holds: pids were handed out elsewhere (past a whole turn, or
    // in another pid namespace, whose tasks this count includes).
    if (started > length + startingTasks) return std::nullopt;
    // A whole turn hands out every pid not in use, so it takes at least the pids less those of the
    // tasks there before and started since: that many started tasks rule it out.
    if (Checked::saturatedSum(Checked::saturatedProduct(started, uint64_t(2)),
                              Checked::saturatedSum(before.tasks.present, pidMargin)) >= uint64_t(pidMax))
        return std::nullopt;
    return range;
}

std::vector<int32_t> ProcessSampler::probe(const PidRange& range) const {
    std::vector<int32_t> found;
    auto look = [&](int32_t from, int32_t to) {
        for (int32_t pid = from; pid <= to; ++pid) {
            if (std::binary_search(listed_.begin(), listed_.end(), pid)) continue;
            // A pid with no task fails at once; a thread's id opens too and is told apart later. Not
            // held open: a run of many would take the low descriptors the rest of the program uses.
            if (proc_.openStat(pid)) found.push_back(pid);
        }
    };
    if (range.last >= range.after) {
        look(range.after + 1, range.last);
    } else {
        look(1, range.last);
        look(range.after + 1, range.pidMax - 1);
    }
    return found;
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
    const std::chrono::nanoseconds now = clock_();
    // Read before looking for processes: a task started in between is found next time.
    std::optional<Marks> marks;
    if (auto tasks = SystemCounters::taskMarks({.proc = proc_.root()})) marks = Marks{*tasks, 0};
    // No task started or reaped since the previous sample: the very same processes are there.
    const bool sameTasks = marks && marks_ && marks->tasks == marks_->tasks && !listed_.empty();
    std::optional<PidRange> range;
    if (marks && !sameTasks) {
        marks->pidMax = readPidMax(proc_);
        range = newPids(*marks, now);
    }
    const bool listing = !sameTasks && !range;
    std::vector<int32_t> found; // tasks at new pids, ascending
    if (listing) {
        listed_ = proc_.pids();
        listedAt_ = now;
        listSoon_ = false;
        ++listings_;
    } else if (range) {
        found = probe(*range);
        std::ranges::sort(found);
        const size_t before = listed_.size();
        listed_.insert(listed_.end(), found.begin(), found.end());
        std::inplace_merge(listed_.begin(), listed_.begin() + ptrdiff_t(before), listed_.end());
    }
    if (!sameTasks) {
        earlierMarks_ = marks_;
        marks_ = marks;
    }
    if (listed_.empty()) return {};

    const double elapsed = sampled_ ? std::chrono::duration<double>(now - lastSample_).count() : 0.0;
    const double ticksPerSecond = double(ProcFs::clockTicksPerSecond());

    const uint64_t generation = ++generation_;
    std::vector<AppMemoryUsage> groups;
    std::unordered_map<std::string, size_t> groupIndex;
    std::vector<Candidate> candidates;
    std::vector<int32_t> present; // the processes this sample found, for the next one
    present.reserve(listed_.size());
    auto nextFound = found.begin();

    auto addEntry = [&](const Identity& identity, int32_t pid, int32_t parent, double share) {
        if (identity.candidate) {
            candidates.push_back({pid, parent, identity.started, identity.key, identity.name, identity.path,
                                  identity.footprint, identity.resident, share, identity.uid});
            return;
        }
        auto [at, added] = groupIndex.try_emplace(identity.key, groups.size());
        if (added) {
            AppMemoryUsage entry;
            entry.id = identity.key;
            entry.name = identity.name;
            entry.bundlePath = identity.bundle;
            groups.push_back(std::move(entry));
        }
        AppMemoryUsage& group = groups[at->second];
        group.memory += identity.footprint;
        group.cpu += share;
        group.processCount += 1;
        group.pids.push_back(pid);
    };

    // Stat files leave room for a schedstat file for every process listed (and for every one short
    // of it last time): a schedstat is read every sample, a stat once in eight on the quick path.
    const size_t statRoom = keepBudget_ - std::min(keepBudget_, std::max(listed_.size(), shortOfRoom_));
    owedRoom_ = shortOfRoom_;
    shortOfRoom_ = 0;
    for (int32_t pid : listed_) {
        const bool probed = nextFound != found.end() && *nextFound == pid;
        if (probed) ++nextFound;
        const bool handedOut = range && range->contains(pid); // perhaps to another task since
        auto known = identities_.find(pid);
        const bool continuing = known != identities_.end() && known->second.seenIn + 1 == generation;
        // The same kernel thread as before: it has no figures, and nothing of it is shown.
        if (continuing && known->second.kernelThread && (sameTasks || (range && !handedOut))) {
            known->second.seenIn = generation;
            present.push_back(pid);
            continue;
        }
        // One thread that has not run since its last full read: it started no thread, ran no other
        // program, didn't exit and used no processor time since, so its figures stand. A candidate
        // is read in full, as its parent may have changed.
        ProcFs::Schedstat before; // read before the stat, when `readBefore`
        bool readBefore = false;
        if (continuing && known->second.schedFile) {
            Identity& identity = known->second;
            auto sched = ProcFs::schedstat(identity.schedFile);
            if (sched) before = *sched, readBefore = true;
            if (readBefore && identity.schedBefore && before == identity.sched && identity.memoryKnown &&
                !identity.candidate && (generation + uint64_t(pid)) % fullReadEvery != 0) {
                if (owedRoom_ > 0 && identity.statFile) {
                    identity.statFile = {};
                    --kept_;
                    --owedRoom_;
                }
                identity.seenIn = generation;
                present.push_back(pid);
                addEntry(identity, pid, 0, 0.0);
                continue;
            }
            if (!readBefore) { // exited, or the kernel keeps no such figures
                identity.schedFile = {};
                --kept_;
            }
        }
        // A process first seen has its schedstat opened and read before its stat too, when there is
        // room to keep it: its next sample may then take the quick path.
        ProcFs::StatFile early;
        if (live_ && !continuing && kept_ + 1 < keepBudget_) {
            early = proc_.openSchedstat(pid);
            if (auto sched = ProcFs::schedstat(early)) before = *sched, readBefore = true;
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
        if (!stat) continue; // gone: it drops out

        const bool sameProcess = continuing && known->second.started == stat->started;
        // A pid not taken from a listing may be a thread's: its id opens like a process's. Told
        // apart by the exit signal, then by the process the task belongs to.
        std::optional<ProcFs::Status> status;
        if (!listing && !sameProcess && (probed || handedOut || known != identities_.end())) {
            if (stat->thread) continue;
            status = proc_.status(pid);
            if (!status) continue;
            if (status->tgid != pid) {
                listSoon_ = listSoon_ || status->tgid == 0;
                continue;
            }
        }
        present.push_back(pid);
        if (stat->state == 'Z' || stat->state == 'X') continue; // exited, waiting to be reaped

        // The previous sample's entry counts only for the same process: same pid and start time.
        std::optional<uint64_t> lastTicks;
        if (sameProcess) {
            lastTicks = known->second.cpuTicks;
            if (known->second.comm != stat->comm) known = identities_.end(); // it runs another program now
        } else {
            known = identities_.end();
        }
        if (known == identities_.end()) {
            auto fresh = identify(pid, *stat);
            if (!fresh) continue;
            if (auto old = identities_.find(pid); old != identities_.end())
                kept_ -= size_t(bool(old->second.statFile)) + size_t(bool(old->second.schedFile));
            known = identities_.insert_or_assign(pid, std::move(*fresh)).first;
            readBefore = readBefore && early; // of this process only when opened for it just now
        }
        if (file && kept_ < statRoom) {
            if (keepAbove_) file.moveAbove(keepAbove_);
            known->second.statFile = std::move(file);
            ++kept_;
        }
        Identity* identity = &known->second;
        identity->seenIn = generation;
        if (!identity->measured) continue; // remembered, so it costs one read next time
        // The figures to compare with next time: read before this stat, they hold only when it shows
        // one thread; read after it (a process first seen so), they hold from the next full read on.
        if (stat->threads == 1 && live_) {
            // Under the budget its schedstat, read every sample, goes before its stat, read seldom.
            if (!identity->schedFile && kept_ >= keepBudget_ && identity->statFile) {
                identity->statFile = {};
                --kept_;
            }
            if (!identity->schedFile && kept_ < keepBudget_) {
                identity->schedFile = early ? std::move(early) : proc_.openSchedstat(pid);
                if (identity->schedFile) {
                    if (keepAbove_) identity->schedFile.moveAbove(keepAbove_);
                    ++kept_;
                }
            } else if (!identity->schedFile) {
                ++shortOfRoom_; // a stat file kept by a process on the quick path makes room
            }
            identity->schedBefore = readBefore;
            if (readBefore) {
                identity->sched = before;
            } else if (auto after = ProcFs::schedstat(identity->schedFile)) {
                identity->sched = *after;
            }
        } else if (identity->schedFile) {
            identity->schedFile = {};
            identity->schedBefore = false;
            --kept_;
        }
        const uint64_t ticks = Checked::saturatedSum(stat->userTicks, stat->systemTicks);
        // A process that has not run and whose resident size stands still has the same figures;
        // swapping out or reclaiming its pages changes the resident size too. So a known idle
        // process costs its stat alone.
        if (!identity->memoryKnown || !lastTicks || *lastTicks != ticks ||
            identity->residentPages != stat->residentPages) {
            if (!status) status = proc_.status(pid);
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

        addEntry(*identity, pid, stat->parent, share);
    }

    listed_ = std::move(present);
    // Processes not found in this sample drop out.
    std::erase_if(identities_, [&](const auto& item) {
        if (item.second.seenIn == generation) return false;
        kept_ -= size_t(bool(item.second.statFile)) + size_t(bool(item.second.schedFile));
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
