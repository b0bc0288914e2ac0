/*
 * Gathers one picture of the machine's memory from text files under /proc and /sys. The helpers in
 * the unnamed namespace each pick a figure out of a file's text and report a missing or malformed
 * one as absent. MemorySnapshot::read turns those absences into defaults, so one unreadable source
 * doesn't stop the others. It fills the compressed figures in two steps, zswap from meminfo and
 * then zram on top, and that order matters. No state is kept between readings.
 */
#include "readings/MemorySnapshot.h"

#include "foundation/Checked.h"
#include "platform/ProcFs.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace ostrilan {

namespace {

// The value of the line "<key>:" (meminfo, in bytes), "<key> " (vmstat) or "<key> …avg10=" (pressure).
std::string_view lineAfter(std::string_view text, std::string_view key, char separator) {
    // The result is a view into `text`, so the caller's buffer must outlive it. No match gives an
    // empty view, which the callers see as no words.
    std::string_view found;
    bool seen = false;
    ProcFs::forEachLine(text, [&](std::string_view line) {
        // The separator check keeps a key from matching a longer one: "Zswap" with ':' skips
        // "Zswapped:", where the next character is 'p'. The size check comes first so that this
        // character exists. `seen` makes the first match win.
        if (seen || line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != separator)
            return;
        found = line.substr(key.size() + 1);
        seen = true;
    });
    return found;
}

std::optional<int64_t> meminfoBytes(std::string_view text, std::string_view key) {
    // "MemTotal: 16384 kB" splits into "16384" and "kB" and gives 16384 * 1024 = 16777216 bytes. A
    // figure without the "kB" unit is returned as it stands, and one too large for 64 bits counts
    // as absent.
    auto words = ProcFs::words(lineAfter(text, key, ':'));
    int64_t number = 0;
    if (words.empty() ||
        std::from_chars(words[0].data(), words[0].data() + words[0].size(), number).ec != std::errc())
        return std::nullopt;
    return words.size() > 1 && words[1] == "kB" ? Checked::saturatedProduct(number, 1024) : number;
}

std::optional<uint64_t> vmstatValue(std::string_view text, std::string_view key) {
    auto words = ProcFs::words(lineAfter(text, key, ' '));
    uint64_t number = 0;
    if (words.empty() ||
        std::from_chars(words[0].data(), words[0].data() + words[0].size(), number).ec != std::errc())
        return std::nullopt;
    return number;
}

// The avg10 figure of the line that starts with `kind` ("some" or "full").
std::optional<double> psiAvg10(std::string_view text, std::string_view kind) {
    for (auto word : ProcFs::words(lineAfter(text, kind, ' '))) {
        if (!word.starts_with("avg10=")) continue;
        // strtod needs a terminated string, which a view into the middle of the text is not, hence
        // the copy. The 6 is the length of "avg10=".
        std::string number(word.substr(6));
        char* stop = nullptr;
        double value = std::strtod(number.c_str(), &stop);
        // Rejects a word with no number at all and one with characters left over, such as "1.5x".
        if (stop == number.c_str() || *stop != '\0') return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// zram devices with a disk size: orig_data_size and mem_used_total of each mm_stat. True when one was
// read.
bool addZram(const std::string& sysRoot, int64_t& compressed, int64_t& original) {
    // Adds to the totals passed in rather than replacing them, so zswap's figures survive and
    // several devices sum up. When the folder can't be opened both totals are left untouched.
    const std::string blocks = sysRoot + "/block";
    DIR* dir = ::opendir(blocks.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (!name.starts_with("zram")) continue;
        // A device without a disk size is not set up: it holds nothing and stores nothing.
        const std::string device = blocks + "/" + std::string(name);
        auto size = ProcFs::readFile(device + "/disksize");
        // Every failure inside the loop moves on to the next device instead of returning, so one
        // bad device doesn't hide the others and the directory handle is still closed at the end.
        if (!size) continue;
        auto sizeWords = ProcFs::words(*size);
        int64_t bytes = 0;
        if (sizeWords.empty() ||
            std::from_chars(sizeWords[0].data(), sizeWords[0].data() + sizeWords[0].size(), bytes).ec !=
                std::errc() ||
            bytes <= 0)
            continue;
        auto text = ProcFs::readFile(device + "/mm_stat");
        if (!text) continue;
        auto words = ProcFs::words(*text);
        int64_t fields[3] = {0, 0, 0};
        // All three leading figures must parse before any is added, so a device counts either in
        // full or not at all. Index 0 is the original size and index 2 the memory used; index 1 is
        // parsed but not added.
        bool ok = words.size() >= 3;
        for (size_t i = 0; ok && i < 3; ++i)
            ok = std::from_chars(words[i].data(), words[i].data() + words[i].size(), fields[i]).ec ==
                 std::errc();
        if (!ok) continue;
        original = Checked::saturatedSum(original, fields[0]);
        compressed = Checked::saturatedSum(compressed, fields[2]);
        found = true;
    }
    ::closedir(dir);
    return found;
}

// zswap is built in and switched on ("Y" in its module parameter).
bool zswapEnabled(const std::string& sysRoot) {
    auto text = ProcFs::readFile(sysRoot + "/module/zswap/parameters/enabled");
    return text && !text->empty() && ((*text)[0] == 'Y' || (*text)[0] == '1');
}

} // namespace

std::optional<MemoryPressure> memoryPressureFromRaw(int32_t rawValue) {
    // The levels skip 3, so a plain cast could produce a value that is no enumerator; 3 gives
    // nothing here.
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
        // Leaving the switch rather than returning here gives a value outside the enumeration the
        // same text, "normal".
        break;
    }
    return "normal";
}

MemoryPressure pressureFromPsi(const std::string& contents) {
    // "full" has to be tested first: both thresholds are 10, and time when all tasks stall also
    // counts as time when some do. With some at 25.00 and full at 12.50 the answer is critical;
    // with full at 3.00 it is warning.
    if (auto full = psiAvg10(contents, "full"); full && *full >= PressureThresholds::criticalFullAvg10)
        return MemoryPressure::critical;
    if (auto some = psiAvg10(contents, "some"); some && *some >= PressureThresholds::warningSomeAvg10)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

int64_t MemorySnapshot::freeNow() const {
    // Tests whether the kernel gave an estimate, not its size: an estimate of 0 is returned as 0
    // and does not fall back to the sum.
    return available ? *available : Checked::saturatedSum(free, cached);
}

MemorySnapshot MemorySnapshot::read() {
    return read("/proc", "/sys");
}

MemorySnapshot MemorySnapshot::read(const std::string& procRoot, const std::string& sysRoot) {
    MemorySnapshot reading;
    reading.date = std::chrono::system_clock::now();
    reading.pageSize = ProcFs::pageSize();

    if (auto text = ProcFs::readFile(procRoot + "/meminfo")) {
        // A missing line counts as 0, so a sum over several keys still holds what the others gave.
        auto get = [&](std::string_view key) { return meminfoBytes(*text, key).value_or(0); };
        // Sums of figures the kernel writes; on absurd figures they stop at the 64-bit limit.
        auto total = [&](std::initializer_list<std::string_view> keys) {
            int64_t sum = 0;
            for (auto key : keys)
                sum = Checked::saturatedSum(sum, get(key));
            return sum;
        };
        reading.physical = get("MemTotal");
        reading.appMemory = get("AnonPages");
        reading.wired = total({"Unevictable", "SUnreclaim", "KernelStack", "PageTables"});
        reading.compressed = get("Zswap");
        reading.compressedOriginal = get("Zswapped");
        reading.cached = total({"Cached", "Buffers"});
        reading.free = get("MemFree");
        reading.swapTotal = get("SwapTotal");
        // Clamped at 0, so a SwapFree larger than SwapTotal can't yield negative use.
        reading.swapUsed =
            std::max<int64_t>(Checked::saturatedDifference(reading.swapTotal, get("SwapFree")), 0);
        auto available = meminfoBytes(*text, "MemAvailable");
        reading.available = available;
        // Multiplying before dividing keeps the integer quotient from collapsing to 0: 4000
        // available of 16000 is 400000 / 16000 = 25. The fraction is dropped, and the check on
        // `physical` prevents a division by zero.
        if (available && reading.physical > 0)
            reading.freePercent = int(Checked::saturatedProduct(*available, 100) / reading.physical);
    }
    // Fallback for a meminfo without a usable MemTotal. It relies on `pageSize` being set above,
    // and comes after the percentage, which therefore stays absent in this case.
    if (reading.physical <= 0) {
        long pages = ::sysconf(_SC_PHYS_PAGES);
        if (pages > 0) reading.physical = Checked::saturatedProduct(int64_t(pages), reading.pageSize);
    }
    // Must follow the meminfo block, whose plain assignments to the compressed figures would wipe
    // out what is added here. The call stands on its own line so that it runs whether or not zswap
    // is on.
    const bool zram = addZram(sysRoot, reading.compressed, reading.compressedOriginal);
    reading.compressedStore = zram || zswapEnabled(sysRoot);

    if (auto text = ProcFs::readFile(procRoot + "/vmstat")) {
        reading.swapIns = vmstatValue(*text, "pswpin").value_or(0);
        reading.swapOuts = vmstatValue(*text, "pswpout").value_or(0);
    }
    // Without this file the level keeps its default, normal.
    if (auto text = ProcFs::readFile(procRoot + "/pressure/memory"))
        reading.pressure = pressureFromPsi(*text);
    return reading;
}

} // namespace ostrilan
