#pragma once
// One raw reading of the whole machine's memory. Every field is a byte count, a page count or a
// kernel level as the kernel reports it; rates and verdicts are worked out by whoever reads it.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrilan {

// The kernel's three pressure levels; the raw values order them.
enum class MemoryPressure : int32_t { normal = 1, warning = 2, critical = 4 };

// 1, 2 and 4 give their level; any other number gives nothing.
std::optional<MemoryPressure> memoryPressureFromRaw(int32_t rawValue);
constexpr int32_t rawValue(MemoryPressure pressure) {
    return static_cast<int32_t>(pressure);
}
// "normal", "warning", "critical".
std::string toString(MemoryPressure pressure);

// Ordered by raw value: normal < warning < critical.
constexpr std::strong_ordering operator<=>(MemoryPressure a, MemoryPressure b) {
    return rawValue(a) <=> rawValue(b);
}

struct MemorySnapshot {
    std::chrono::system_clock::time_point date{}; // when the reading started
    int64_t physical = 0;                         // bytes of physical memory
    int64_t appMemory = 0;                        // bytes of anonymous memory of processes
    int64_t wired = 0;                            // bytes the kernel keeps for itself
    int64_t compressed = 0;                       // bytes the compressed store occupies
    int64_t compressedOriginal = 0;               // bytes the compressed data would take uncompressed
    bool compressedStore = false;                 // zswap on or a zram device set up; else the
                                                  // two figures above are no reading at all
    int64_t cached = 0;                           // bytes of file cache
    int64_t free = 0;                             // bytes of free pages
    std::optional<int64_t> available;             // bytes the kernel says a new program can have
                                                  // without swapping (MemAvailable); absent when
                                                  // the kernel does not say
    int64_t swapUsed = 0;                         // bytes of swap in use
    int64_t swapTotal = 0;                        // bytes of swap configured
    MemoryPressure pressure = MemoryPressure::normal;
    std::optional<int> freePercent; // percent of memory available; absent when unknown
    uint64_t swapIns = 0;           // pages swapped in since boot (a page count)
    uint64_t swapOuts = 0;          // pages swapped out since boot (a page count)
    int64_t pageSize = 0;           // bytes per page

    bool operator==(const MemorySnapshot&) const = default;

    // "Free now": the kernel's own estimate, as `free` and the system monitor show it (it leaves
    // out shared memory and tmpfs, which cannot be dropped, and counts reclaimable kernel caches);
    // free plus cached only where the kernel gives none.
    int64_t freeNow() const;

    // Takes a reading now from /proc and /sys. Never fails: what cannot be read stays 0 (normal
    // pressure, no free percent). Keeps no state; any thread may call it.
    static MemorySnapshot read();
    // The same from other roots laid out like /proc and /sys (fixture trees in tests).
    static MemorySnapshot read(const std::string& procRoot, const std::string& sysRoot);
};

// The pressure level from the contents of a pressure file ("some avg10=… \n full avg10=…"):
// full avg10 at or above `criticalFullAvg10` is critical, else some avg10 at or above
// `warningSomeAvg10` is warning, else normal; text that cannot be read is normal.
struct PressureThresholds {
    static constexpr double criticalFullAvg10 = 10.0;
    static constexpr double warningSomeAvg10 = 10.0;
};
MemoryPressure pressureFromPsi(const std::string& contents);

} // namespace ostrilan
