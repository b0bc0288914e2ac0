#pragma once
// Developer jobs inside every process sample: the candidate processes are described once per run,
// linked to their parents, grouped under their job's root, and made into one entry per job with
// the job's description, launcher, listening ports, members and memory. Descriptions, launchers
// and port lists are kept per pid and start stamp and pruned to the live candidates each sample.
//
// Not locked of its own: the sampler calls `jobs` under its lock, so one discovery serves one
// sampler.
#include "memory/CommandDescriber.h"
#include "memory/ProcessSampler.h"
#include "platform/ProcFs.h"
#include "readings/AppMemoryUsage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrilan {

class JobDiscovery {
  public:
    using Candidate = ProcessSampler::Candidate;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Who looks: a job whose processes this user may not signal is shown, not offered to stop.
    struct Viewer {
        uint32_t uid = 0;  // real user id
        uint32_t euid = 0; // effective user id; 0 may signal anyone
        // The name of a user id; empty: the password database's (getpwuid_r).
        std::function<std::optional<std::string>(uint32_t)> userName{};
        static Viewer current();
        bool maySignal(uint32_t owner) const { return euid == 0 || owner == uid || owner == euid; }
    };

    // `procRoot`, `clock`, `places` and `viewer` are seams for tests; the defaults read this machine.
    explicit JobDiscovery(std::string procRoot = "/proc", Clock clock = {},
                          std::optional<CommandDescriber::Places> places = std::nullopt,
                          std::optional<Viewer> viewer = std::nullopt);

    // Lets `sampler` mark candidates with the job filter and fold them into this discovery's jobs.
    static void attach(ProcessSampler& sampler, std::shared_ptr<JobDiscovery> discovery);

    // The job entries for this sample's candidates, in no particular order.
    std::vector<AppMemoryUsage> jobs(const std::vector<Candidate>& candidates);

  private:
    struct JobInfo {
        uint64_t started = 0;                         // the candidate's start stamp when described
        std::chrono::system_clock::time_point date{}; // the process's start date, else when described
        JobDescription description;
        bool early = false; // under 10 s old when described: described again next sample
        int32_t parent = 1;
    };
    struct Launcher {
        uint64_t started = 0;
        int32_t parent = 0;
        std::optional<std::string> name;
    };
    struct Ports {
        uint64_t started = 0;
        std::chrono::system_clock::time_point date{};
        std::vector<int> ports;
    };

    JobInfo& info(const Candidate& candidate);
    // `parent`, or the build tool above it when only shells and wrappers lie between them.
    int32_t throughBuildShell(int32_t parent,
                              const std::unordered_map<int32_t, const Candidate*>& candidates) const;
    // The entry's name: the root's title, and for a build the program that holds most of its memory.
    std::string name(const JobDescription& root, const std::vector<const Candidate*>& group) const;
    std::optional<std::string> launcher(const Candidate& root, int32_t parent);
    // Who runs a job whose root is another user's: the name, else "user <uid>"; asked once a user.
    std::string ownerName(uint32_t uid);
    std::vector<int> listeningPorts(const Candidate& root, const std::vector<const Candidate*>& group,
                                    JobKind kind, int64_t memory);

    ProcFs proc_;
    Clock clock_;
    CommandDescriber::Places places_;
    Viewer viewer_;
    std::unordered_map<int32_t, JobInfo> jobInfo_;
    std::unordered_map<int32_t, Launcher> launchers_;
    std::unordered_map<int32_t, Ports> ports_;
    std::unordered_map<uint32_t, std::string> userNames_;
};

} // namespace ostrilan
