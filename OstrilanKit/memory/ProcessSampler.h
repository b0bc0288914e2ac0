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
// changed. The folder is listed again only when a task was started or reaped since the last
// sample.
#include "platform/ProcFs.h"
#include "readings/AppMemoryUsage.h"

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
    };

    std::optional<Identity> identify(int32_t pid, const ProcFs::Stat& stat);

    const std::string& displayName(const std::string& key, const std::optional<std::string>& bundle);

    ProcFs proc_;
    Clock clock_;
    std::mutex lock_;
    std::chrono::nanoseconds lastSample_{0};
    bool sampled_ = false;
    uint64_t generation_ = 0;
    std::unordered_map<std::string, std::string> names_;
    std::unordered_map<int32_t, Identity> identities_;       // the processes of the previous sample
    std::vector<int32_t> listed_;                            // the previous sample's listing
    std::optional<std::pair<uint64_t, uint64_t>> taskMarks_; // tasks started and present then
    bool live_ = false;                                      // the root is the kernel's /proc
    size_t keepBudget_ = 0;                                  // how many stat files may stay open
    size_t kept_ = 0;
    CandidateFilter isCandidate_;
    JobBuilder jobs_;
    int32_t ownPid_;
};

} // namespace ostrilan
