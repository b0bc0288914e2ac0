/*
 * Builds one reading of the machine's memory from kernel text files under two root directories.
 * The small parsers scan their text line by line and give nothing when a figure is missing or
 * unreadable. The reader turns such gaps into zeros or leaves the field's default, adds zram
 * totals to the zswap ones, and derives a pressure level from the stall averages.
 */
#include "memory/MemorySnapshot.h"

#include "platform/ProcFs.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace ostrilan {

namespace {

// "Name:   1234 kB" lines of meminfo, as bytes; a missing line stays absent.
struct MemInfo {
    std::optional<int64_t> value(std::string_view text, std::string_view key) const {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            at = end + 1;
            // The colon must follow the key directly: asking for "Zswap" must not match the line
            // "Zswapped: 8 kB", whose next character is "p". The size test comes first so that the
            // index stays inside the line.
            if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') continue;
            std::string_view rest = line.substr(key.size() + 1);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            int64_t number = 0;
            auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            // A matching line without a readable number ends the search; later lines are not
            // tried.
            if (error != std::errc()) return std::nullopt;
            std::string_view unit = std::string_view(next, rest.data() + rest.size());
            while (!unit.empty() && unit.front() == ' ')
                unit.remove_prefix(1);
            // "MemFree: 16 kB" gives 16384, while a figure without the unit is returned as it
            // stands.
            return unit.starts_with("kB") ? number * 1024 : number;
        }
        return std::nullopt;
    }
};

// "key value" lines of vmstat.
std::optional<uint64_t> vmstatValue(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The space after the key plays the part the colon plays in meminfo: a longer name with
        // the same beginning is passed over.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
            uint64_t number = 0;
            std::string_view rest = line.substr(key.size() + 1);
            auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            (void)next;
            if (error == std::errc()) return number;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The avg10 figure of the line that starts with `kind` ("some" or "full").
std::optional<double> psiAvg10(std::string_view text, std::string_view kind) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(kind) || line.size() == kind.size() || line[kind.size()] != ' ') continue;
        size_t mark = line.find("avg10=");
        if (mark == std::string_view::npos) return std::nullopt;
        // In "some avg10=1.50 avg60=0.80" the mark is 5 and the next space is 15, so 15 - 11 = 4
        // characters, "1.50", are taken. With no space after the figure, `find` gives npos and the
        // huge count is cut at the line's end.
        std::string number(line.substr(mark + 6, line.find(' ', mark) - (mark + 6)));
        char* stop = nullptr;
        double value = std::strtod(number.c_str(), &stop);
        // `strtod` leaves `stop` at the start when it converted nothing, which tells a missing
        // number from a real 0.
        if (stop == number.c_str()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// zram devices: orig_data_size and mem_used_total of each mm_stat.
void addZram(const std::string& sysRoot, int64_t& compressed, int64_t& original) {
    // Both totals are added to, not replaced, so the caller's zswap figures survive; with no block
    // directory they stay as they were.
    const std::string blocks = sysRoot + "/block";
    DIR* dir = ::opendir(blocks.c_str());
    if (!dir) return;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (!name.starts_with("zram")) continue;
        auto text = ProcFs::readFile(blocks + "/" + std::string(name) + "/mm_stat");
        if (!text) continue;
        int64_t fields[3] = {0, 0, 0};
        const char* at = text->data();
        const char* end = text->data() + text->size();
        bool ok = true;
        // All three leading numbers must parse, or the device is left out whole. The second is
        // read just to get past it: "4096 74 12288" adds 4096 to `original` and 12288 to
        // `compressed`.
        for (auto& field : fields) {
            while (at < end && *at == ' ')
                ++at;
            auto [next, error] = std::from_chars(at, end, field);
            if (error != std::errc()) {
                ok = false;
                break;
            }
            at = next;
        }
        if (!ok) continue;
        original += fields[0];
        compressed += fields[2];
    }
    ::closedir(dir);
}

} // namespace

// The accepted values are 1, 2 and 4, not a running count, so 3 gives nothing rather than the
// nearest level.
std::optional<MemoryPressure> memoryPressureFromRaw(int32_t rawValue) {
    switch (rawValue) {
    case 1:
        return MemoryPressure::normal;
    case 2:
        return MemoryPressure::warning;
    case 4:
        return MemoryPressure::critical;
    default:
        return std::nullopt;
    }
}

std::string toString(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::warning:
        return "warning";
    case MemoryPressure::critical:
        return "critical";
    case MemoryPressure::normal:
        break;
    }
    return "normal";
}

// "full" is tested first, so contents that pass both thresholds count as critical. A missing line
// simply fails its test, and empty contents therefore read as normal.
MemoryPressure pressureFromPsi(const std::string& contents) {
    if (auto full = psiAvg10(contents, "full"); full && *full >= PressureThresholds::criticalFullAvg10)
        return MemoryPressure::critical;
    if (auto some = psiAvg10(contents, "some"); some && *some >= PressureThresholds::warningSomeAvg10)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

MemorySnapshot MemorySnapshot::read() {
    return read("/proc", "/sys");
}

MemorySnapshot MemorySnapshot::read(const std::string& procRoot, const std::string& sysRoot) {
    MemorySnapshot reading;
    reading.date = std::chrono::system_clock::now();
    reading.pageSize = ProcFs::pageSize();

    if (auto text = ProcFs::readFile(procRoot + "/meminfo")) {
        MemInfo info;
        auto get = [&](std::string_view key) { return info.value(*text, key).value_or(0); };
        reading.physical = get("MemTotal");
        reading.appMemory = get("AnonPages");
        reading.wired = get("Unevictable") + get("SUnreclaim") + get("KernelStack") + get("PageTables");
        reading.compressed = get("Zswap");
        reading.compressedOriginal = get("Zswapped");
        reading.cached = get("Cached") + get("Buffers");
        reading.free = get("MemFree");
        reading.swapTotal = get("SwapTotal");
        // The floor of zero covers a free figure larger than the total, for instance when the
        // SwapTotal line is absent and counts as 0.
        reading.swapUsed = std::max<int64_t>(reading.swapTotal - get("SwapFree"), 0);
        // Read without the zero fallback, so a missing line leaves `freePercent` at its default
        // instead of claiming 0 percent. The division drops the fraction: 6 GiB available of 16
        // GiB gives 37.
        auto available = info.value(*text, "MemAvailable");
        if (available && reading.physical > 0) reading.freePercent = int(*available * 100 / reading.physical);
    }
    // Reached when meminfo was unreadable or gave no usable total. `sysconf` answers -1 when it
    // can't tell, and then the total stays as it is.
    if (reading.physical <= 0) {
        long pages = ::sysconf(_SC_PHYS_PAGES);
        if (pages > 0) reading.physical = int64_t(pages) * reading.pageSize;
    }
    // Has to come after the meminfo block, which assigns these two fields and would wipe out the
    // zram sums.
    addZram(sysRoot, reading.compressed, reading.compressedOriginal);

    if (auto text = ProcFs::readFile(procRoot + "/vmstat")) {
        reading.swapIns = vmstatValue(*text, "pswpin").value_or(0);
        reading.swapOuts = vmstatValue(*text, "pswpout").value_or(0);
    }
    if (auto text = ProcFs::readFile(procRoot + "/pressure/memory"))
        reading.pressure = pressureFromPsi(*text);
    return reading;
}

} // namespace ostrilan
