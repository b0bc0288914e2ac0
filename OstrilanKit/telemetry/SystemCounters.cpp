/*
 * Turns text files under the given /proc and /sys roots into counters and states. Most readers
 * load a file, cut it into lines or words and parse the fields they need, falling back to zeros,
 * an empty result or, for the boot date, the current time. They hold no state between calls, so
 * growth between two readings is worked out separately from a pair of values. The exception is the
 * process counter, which compares the kernel's task marks with those of its last count to decide
 * whether the process folder must be listed again.
 */
#include "telemetry/SystemCounters.h"

#include <dirent.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "foundation/Checked.h"
#include "platform/ProcFs.h"
#include "readings/KernelFiles.h"

namespace ostrilan {

const char* toString(ThermalState state) {
    switch (state) {
    case ThermalState::nominal:
        return "nominal";
    case ThermalState::fair:
        return "fair";
    case ThermalState::serious:
        return "serious";
    case ThermalState::critical:
        return "critical";
    }
    // Reached when the value is none of the enumerators, as a cast integer could be.
    return "unknown";
}

namespace SystemCounters {

std::vector<CpuTicks> cpuTicks(const Sysctl::Roots& roots) {
    std::vector<CpuTicks> list;
    auto text = KernelFiles::read(roots.proc + "/stat");
    if (!text) return list;
    ProcFs::forEachLine(*text, [&](std::string_view line) {
        // The line that sums all processors starts with "cpu" and a blank, so the digit test drops
        // it and keeps "cpu0", "cpu1" and so on.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') return;
        auto fields = ProcFs::words(line);
        // The name and the first four counts must be there; later counts that a line lacks stay 0.
        if (fields.size() < 5) return;
        auto number = KernelFiles::parseInt(fields[0].substr(3));
        if (!number) return;
        uint64_t value[8] = {};
        for (size_t i = 0; i < 8 && i + 1 < fields.size(); ++i)
            value[i] = KernelFiles::parseUnsigned(fields[i + 1]).value_or(0);
        // user nice system idle iowait irq softirq steal
        // Sums of the kernel's tick counts; on absurd counts they stop at the 64-bit limit.
        uint64_t busy = 0;
        // Indices 3 and 4, idle and iowait, join only the total. For "cpu0 100 0 50 800 50 0 0 0"
        // busy is 150 and total is 1000.
        for (size_t i : {0, 1, 2, 5, 6, 7})
            busy = Checked::saturatedSum(busy, value[i]);
        const uint64_t total = Checked::saturatedSum(Checked::saturatedSum(busy, value[3]), value[4]);
        // Checked before the cast to int, which would otherwise change a number too large for it.
        if (*number < 0 || *number > std::numeric_limits<int>::max()) return;
        list.push_back({int(*number), busy, total});
    });
    return list;
}

std::vector<int> efficiencyProcessors(const Sysctl::Roots& roots) {
    auto list = KernelFiles::read(roots.sys + "/devices/cpu_atom/cpus");
    if (!list) return {};
    auto cpus = KernelFiles::cpuList(*list);
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

std::map<std::string, InterfaceBytes> networkBytes(const Sysctl::Roots& roots) {
    std::map<std::string, InterfaceBytes> map;
    auto text = KernelFiles::read(roots.proc + "/net/dev");
    if (!text) return map;
    ProcFs::forEachLine(*text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name(KernelFiles::trim(line.substr(0, colon)));
        auto fields = ProcFs::words(line.substr(colon + 1));
        // After the colon come eight receive columns and then the transmit ones, so field 0 is
        // bytes received and field 8 is bytes sent; nine fields are the least that holds both.
        if (name.empty() || fields.size() < 9) return;
        if (!KernelFiles::exists(roots.sys + "/class/net/" + name + "/device")) return;
        map[name] = {KernelFiles::parseUnsigned(fields[0]).value_or(0),
                     KernelFiles::parseUnsigned(fields[8]).value_or(0)};
    });
    return map;
}

uint64_t counterGrowth(uint64_t previous, uint64_t current) {
    if (current >= previous) return current - previous;
    constexpr uint64_t limit32 = uint64_t(1) << 32;
    // Here current is below previous, so testing previous alone shows that both fit in 32 bits.
    // The low 32 bits of the difference are the growth: from 4294967000 to 200 it is 296 up to the
    // wrap and 200 after it, 496 in all.
    if (previous < limit32) return uint64_t(uint32_t(current - previous));
    return 0;
}

std::vector<double> loadAverage(const Sysctl::Roots& roots) {
    auto text = KernelFiles::read(roots.proc + "/loadavg", 4096);
    if (!text) return {0, 0, 0};
    auto fields = ProcFs::words(KernelFiles::trim(*text));
    if (fields.size() < 3) return {0, 0, 0};
    std::vector<double> averages;
    for (size_t i = 0; i < 3; ++i) {
        try {
            averages.push_back(std::stod(std::string(fields[i])));
        } catch (const std::exception&) {
            // One field that does not parse voids all three, so callers never get a shorter list
            // or a mix of real and made-up figures.
            return {0, 0, 0};
        }
    }
    return averages;
}

std::chrono::system_clock::time_point bootDate(const Sysctl::Roots& roots) {
    // A boot time that is missing or gives no date falls through to the current time.
    if (auto seconds = Sysctl::int64("kern.boottime", roots))
        if (auto date = Checked::date(std::chrono::seconds(*seconds))) return *date;
    return std::chrono::system_clock::now();
}

double uptime(const Sysctl::Roots& roots) {
    auto text = KernelFiles::read(roots.proc + "/uptime", 4096);
    if (!text) return 0;
    auto fields = ProcFs::words(KernelFiles::trim(*text));
    if (fields.empty()) return 0;
    try {
        // With 0.0 as the first argument, both a negative figure and not-a-number come out as 0.
        return std::max(0.0, std::stod(std::string(fields[0])));
    } catch (const std::exception&) {
        return 0;
    }
}

int processCount(const Sysctl::Roots& roots) {
    DIR* dir = ::opendir(roots.proc.c_str());
    if (!dir) return 0;
    int count = 0;
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        // A process folder is named by its pid: digits to the end, with no leading zero. Entries
        // such as "self" fail here, and one with other characters after its digits fails the
        // end-of-name test below.
        if (*name < '1' || *name > '9') continue;
        while (*name >= '0' && *name <= '9')
            ++name;
        if (*name == '\0') ++count;
    }
    ::closedir(dir);
    return count;
}

// Takes the marks from two files. With "0.10 0.20 0.30 2/900 12345" in loadavg, 900 tasks are
// present and the last pid is 12345; the started count comes from the stat file.
std::optional<TaskMarks> taskMarks(const Sysctl::Roots& roots) {
    auto load = KernelFiles::read(roots.proc + "/loadavg", 4096);
    if (!load) return std::nullopt;
    auto fields = ProcFs::words(KernelFiles::trim(*load));
    if (fields.size() < 4) return std::nullopt;
    const size_t slash = fields[3].find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto tasks = KernelFiles::parseUnsigned(fields[3].substr(slash + 1));
    // A missing or unreadable last pid becomes 0 and does not void the marks, unlike the two
    // counts.
    const int32_t lastPid = fields.size() > 4 ? Checked::number<int32_t>(fields[4]).value_or(0) : 0;
    auto stat = KernelFiles::read(roots.proc + "/stat");
    if (!tasks || !stat) return std::nullopt;
    std::optional<uint64_t> started;
    ProcFs::forEachLine(*stat, [&](std::string_view line) {
        constexpr std::string_view label = "processes ";
        if (line.starts_with(label)) started = KernelFiles::parseUnsigned(line.substr(label.size()));
    });
    if (!started) return std::nullopt;
    return TaskMarks{*started, *tasks, lastPid > 0 ? lastPid : 0};
}

int ProcessCounter::count(const Sysctl::Roots& roots) {
    // The marks are taken before the listing. A task that starts while the folder is being listed
    // then makes the next marks differ, and the count is taken again; marks taken afterwards would
    // hide it.
    auto marks = taskMarks(roots);
    // Absent marks never count as unchanged, so without them each call lists the processes.
    if (marks && marks_ && *marks == *marks_) return count_;
    count_ = processCount(roots);
    marks_ = marks;
    return count_;
}

ThermalState thermalState(const Sysctl::Roots& roots) {
    ThermalState state = ThermalState::nominal;
    const std::string thermal = roots.sys + "/class/thermal/";
    for (const auto& zone : KernelFiles::entries(thermal, "thermal_zone")) {
        const std::string folder = thermal + zone + "/";
        auto temperature = KernelFiles::readInt(folder + "temp");
        if (!temperature) continue;
        for (const auto& file : KernelFiles::entries(folder, "trip_point_")) {
            if (!file.ends_with("_type")) continue;
            // Dropping the five characters of "_type" leaves the stem shared with the temperature
            // file: "trip_point_0_type" leads to "trip_point_0_temp".
            const std::string stem = folder + file.substr(0, file.size() - 5);
            const std::string type = KernelFiles::readTrimmed(folder + file).value_or("");
            const ThermalState level = type == "critical"  ? ThermalState::critical
                                       : type == "passive" ? ThermalState::serious
                                                           : ThermalState::nominal;
            // Relies on the enumerators rising with severity. Only a trip that would raise the
            // state has its temperature read, so the state never falls from one zone to the next,
            // and trips of other types, mapped to nominal, are passed over.
            if (level <= state) continue;
            auto trip = KernelFiles::readInt(stem + "_temp");
            // A trip at 0 or below is ignored, as any warm zone would exceed it. A zone at 96000
            // with a passive trip at 95000 and a critical one at 105000 gives serious.
            if (trip && *trip > 0 && *temperature >= *trip) state = level;
        }
    }
    return state;
}

} // namespace SystemCounters
} // namespace ostrilan
