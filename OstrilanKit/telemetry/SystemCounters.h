#pragma once
// Readers of the kernel's counters: processor ticks, interface byte counters, load
// averages, boot time, uptime, the process count and the thermal state, from /proc and /sys.
// Each reads its source once per call (the process counter keeps its last count) and reports no error: an
// unreadable source gives zeros or an empty result.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "readings/Sysctl.h"

namespace ostrilan {

// How much the system is throttling, in increasing severity.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };
const char* toString(ThermalState state);

namespace SystemCounters {

struct CpuTicks {
    int cpu = 0; // the processor's number
    uint64_t busy = 0;
    uint64_t total = 0;
    bool operator==(const CpuTicks&) const = default;
};
// One entry per processor line of /proc/stat, in the kernel's order: busy = user + nice + system +
// irq + softirq + steal, total = busy + idle + iowait.
std::vector<CpuTicks> cpuTicks(const Sysctl::Roots& roots = {});

// The processors listed as efficiency cores, ascending; empty on a machine without them.
std::vector<int> efficiencyProcessors(const Sysctl::Roots& roots = {});

struct InterfaceBytes {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const InterfaceBytes&) const = default;
};
// The byte counters of the physical interfaces (those with a device); loopback, bridges, tunnels
// and other virtual interfaces are left out.
std::map<std::string, InterfaceBytes> networkBytes(const Sysctl::Roots& roots = {});

// The growth of a byte counter from `previous` to `current`. A counter that went down wrapped: at
// 2^32 when both values fit in 32 bits (a driver with 32-bit counters), otherwise it was reset and
// its growth is unknown, so 0.
uint64_t counterGrowth(uint64_t previous, uint64_t current);

// The 1, 5 and 15 minute load averages; 0, 0, 0 when unreadable.
std::vector<double> loadAverage(const Sysctl::Roots& roots = {});

// When the machine started; now when unreadable.
std::chrono::system_clock::time_point bootDate(const Sysctl::Roots& roots = {});
// Seconds since boot on the kernel's clock (the first figure of /proc/uptime); 0 when unreadable.
double uptime(const Sysctl::Roots& roots = {});

// The number of processes; 0 when the list cannot be read.
int processCount(const Sysctl::Roots& roots = {});

// The kernel's count of tasks started since boot (/proc/stat "processes"), of tasks now (/proc/loadavg
// after the "/") and the pid it handed out last in the reader's pid namespace (/proc/loadavg's fifth
// field; 0 when missing); absent when either count cannot be read. Tasks are processes and threads.
struct TaskMarks {
    uint64_t started = 0;
    uint64_t present = 0;
    int32_t lastPid = 0;
    bool operator==(const TaskMarks&) const = default;
};
std::optional<TaskMarks> taskMarks(const Sysctl::Roots& roots = {});

// The process count of a repeated reading: listing the processes costs about a microsecond each,
// so the list is read again only when a task was started or reaped since the last count (with
// both task marks unchanged the set of tasks is the same).
class ProcessCounter {
  public:
    int count(const Sysctl::Roots& roots = {});

  private:
    std::optional<TaskMarks> marks_;
    int count_ = 0;
};

// From the thermal zones' trip points: a zone at or above a critical trip gives critical, at or
// above a passive trip serious; otherwise nominal.
ThermalState thermalState(const Sysctl::Roots& roots = {});

} // namespace SystemCounters
} // namespace ostrilan
