#pragma once
// Which apps and programs hold memory and processor time right now. One sample lists every
// process of a /proc folder, measures its footprint (anonymous + shared-memory resident pages +
// swapped-out pages), its resident size and its processor share since the previous sample, and
// folds the processes into entries sorted by memory, largest first.
//
// A process is known by its pid together with its start time, so a reused pid is another
// process: its name, grouping and previous processor time are never carried over. A known
// process costs one small read per sample (stat, through the file kept open since the first);
// its memory figures (status) are read again only when it has run or its resident size has
// changed. A known process of one thread that has not run since costs a third of that (its
// schedstat, kept open) and is read in full every eighth sample. The folder is not listed again
// while no task was started or reaped; when some were, only the pids handed out since are looked
// at, one by one, as long as they are few and the kernel's counters show that they all lie in that
// run.
#include "platform/ProcFs.h"
#include "readings/AppMemoryUsage.h"
#include "telemetry/SystemCounters.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrilan {

class ProcessSampler {
  public:
    // One process that may belong to a developer job, handed to the job builder ungrouped.
    struct Candidate {
        int32_t pid = 0;
        int32_t parent = 0;
        uint64_t started = 0; // start time since boot, clock ticks (only compared)
        std::string key;      // the grouping key it would have as a program
        std::string name;     // display name of that key
        std::string path;     // the executable's full path
        int64_t footprint = 0;
        int64_t resident = 0;
        double cpu = 0;
        uint32_t uid = 0; // the real user id of its owner
    };
    // Whether a process with this executable path may be part of a developer job.
    using CandidateFilter = std::function<bool(const std::string& executable)>;
    // Turns this sample's candidates into entries; an entry replaces a group with the same id.
    using JobBuilder = std::function<std::vector<AppMemoryUsage>(const std::vector<Candidate>&)>;
    // Monotonic time for the processor shares (a test seam).
    using Clock = std::function<std::chrono::nanoseconds()>;

    explicit ProcessSampler(std::string procRoot = "/proc", Clock clock = {});

    // Jobs plug in here. Without both, every process is grouped as an app or a program.
    void setJobs(CandidateFilter isCandidate, JobBuilder jobs);

    // One sample, largest memory first; empty (state unchanged) when no process can be listed.
    // Calls are serialised; any thread may call it.
    std::vector<AppMemoryUsage> sample();

    // The grouping of an executable path: key and, inside an app bundle, the outermost bundle.
    struct Grouping {
        std::string key;
        std::optional<std::string> bundle;
        bool operator==(const Grouping&) const = default;
    };
    static Grouping grouping(const std::string& executablePath);
    // The display name of a grouping key: the bundle's name without its extension, or the key,
    // replaced by the friendly name of a few well-known programs.
    static std::string friendlyName(const std::string& key, const std::optional<std::string>& bundle);
    // A bundle path's last component without its extension ("/opt/Big Tool.app" gives "Big Tool").
    static std::string bundleName(const std::string& bundle);
    // The framework Python's executable, which counts as the program "Python", not as an app.
    static bool isFrameworkPython(const std::string& executablePath);
    // How many stat files may stay open under a limit of open files (0: no limit).
    static size_t keptFileBudget(uint64_t openFileLimit);

    // How many samples listed the folder (the others reused the previous list or looked at the new
    // pids alone).
    size_t listings();
    // The longest run of new pids looked at one by one rather than listing the folder; 0 (the
    // default) for a third of the processes of the previous sample, at least 64: looking at a pid
    // that is not there costs about three times what listing a process does.
    void setLongestProbe(size_t pids);

  private:
    struct Identity {
        uint64_t started = 0;
        std::string comm;      // the kernel's short name; it changes when the process runs another program
        bool measured = false; // false for a process with no program to name (a kernel thread)
        bool kernelThread = false;
        ProcFs::FileIdentity executable;
        std::string key;
        std::optional<std::string> bundle;
        std::string name;
        std::string path;
        bool candidate = false;
        uint64_t cpuTicks = 0; // processor time at the previous sample
        bool memoryKnown = false;
        int64_t footprint = 0;
        int64_t resident = 0;
        int64_t residentPages = 0; // of the stat file when the figures above were read
        uint32_t uid = 0;          // real user id, read with the figures
        uint64_t seenIn = 0;       // the sample that last listed it
        ProcFs::StatFile statFile; // kept open on the kernel's /proc while the budget allows
        // A process of one thread also keeps its schedstat file open: `sched`, when `schedBefore`,
        // was read just before a stat that showed one thread, so while it reads the same the
        // process has not run since (not even to start a thread) and its figures stand.
        ProcFs::StatFile schedFile;
        ProcFs::Schedstat sched;
        bool schedBefore = false;
    };

    // The kernel's counters at a sample.
    struct Marks {
        SystemCounters::TaskMarks tasks;
        int32_t pidMax = 0; // pids are handed out below it, then again from the low ones
    };
    // The pids after `after` up to `last`, going on from 1 past pidMax - 1; empty when both are equal.
    struct PidRange {
        int32_t after = 0;
        int32_t last = 0;
        int32_t pidMax = 0;
        uint64_t length() const;
        bool contains(int32_t pid) const;
    };

    std::optional<Identity> identify(int32_t pid, const ProcFs::Stat& stat);
    // The pids handed out since the sample before the previous one, when looking at them alone is
    // sure to find every process started since and cheaper than listing the folder.
    std::optional<PidRange> newPids(const Marks& now, std::chrono::nanoseconds time) const;
    // The pids of the range that are not in the list and have a task.
    std::vector<int32_t> probe(const PidRange& range) const;

    const std::string& displayName(const std::string& key, const std::optional<std::string>& bundle);

    ProcFs proc_;
    Clock clock_;
    std::mutex lock_;
    std::chrono::nanoseconds lastSample_{0};
    bool sampled_ = false;
    uint64_t generation_ = 0;
    std::unordered_map<std::string, std::string> names_;
    std::unordered_map<int32_t, Identity> identities_; // the processes of the previous sample
    std::vector<int32_t> listed_;                      // the processes of the previous sample, ascending
    std::optional<Marks> marks_;                       // the counters at the previous sample
    std::optional<Marks> earlierMarks_;                // and at the one before
    std::chrono::nanoseconds listedAt_{0};             // when the folder was last listed
    size_t listings_ = 0;
    size_t longestProbe_ = 0;
    bool probing_ = false;  // this process's pids are the folder's (the same pid namespace)
    bool listSoon_ = false; // a task could not be told apart from a thread: list next time
    bool live_ = false;     // the root is the kernel's /proc
    size_t keepBudget_ = 0; // how many stat files may stay open
    int keepAbove_ = 0;     // the lowest descriptor a kept stat file is moved to
    size_t kept_ = 0;
    // Processes of one thread that found no room for a schedstat file last time, and how many kept
    // stat files the quick path still gives up for them (a stat file is read once in eight samples
    // there, its schedstat every time).
    size_t shortOfRoom_ = 0;
    size_t owedRoom_ = 0;
    CandidateFilter isCandidate_;
    JobBuilder jobs_;
    int32_t ownPid_;
};

} // namespace ostrilan
