#pragma once
// One developer job: the processes that together carry out one command a developer started.
#include "foundation/Hash.h"
#include "readings/JobDescription.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

struct ProcessJob {
    // One run of a process: the pid with the kernel's start stamp tells it from a later reuse.
    struct Member {
        int32_t pid = 0;
        uint64_t started = 0;
        bool operator==(const Member&) const = default;
    };

    int32_t root = 0;
    JobDescription description;          // of the root process
    std::optional<std::string> launcher; // the app that started it (an editor, a terminal, an agent)
    std::chrono::system_clock::time_point started{};
    std::vector<int> ports; // listening TCP ports, ascending, no repeats; empty when none or not looked for
    std::vector<Member> members;      // the root included
    int64_t resident = 0;             // the members' resident memory, bytes
    bool signalable = true;           // the user viewing may signal every member (false: another user's)
    std::optional<std::string> runBy; // the user name the root runs as, when not the user viewing

    // "Vite dev server · shop · port 5173": what, the project, then a listening port before the
    // port named on the command line.
    std::string summary() const;

    bool operator==(const ProcessJob&) const = default;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::ProcessJob::Member> {
    size_t operator()(const ostrilan::ProcessJob::Member& m) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, m.pid);
        ostrilan::hashCombine(seed, m.started);
        return seed;
    }
};

template <> struct std::hash<ostrilan::ProcessJob> {
    size_t operator()(const ostrilan::ProcessJob& job) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, job.root);
        ostrilan::hashCombine(seed, job.description);
        ostrilan::hashCombine(seed, job.launcher);
        ostrilan::hashCombine(seed, job.started.time_since_epoch().count());
        ostrilan::hashCombine(seed, job.ports);
        ostrilan::hashCombine(seed, job.members);
        ostrilan::hashCombine(seed, job.resident);
        ostrilan::hashCombine(seed, job.signalable);
        ostrilan::hashCombine(seed, job.runBy);
        return seed;
    }
};
