/*
 * Answers sysctl-style names with facts gathered from Linux's /proc, /sys and sysconf. string and
 * int64 each compare the name with those they know and read the source afresh; int32 narrows what
 * int64 returns. An unknown name, an unreadable file and an unusable value all come back as
 * nothing, so callers can't tell them apart. The page size and the count of online processors come
 * from sysconf and therefore ignore the given roots.
 */
#include "readings/Sysctl.h"

#include "readings/KernelFiles.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace ostrilan::Sysctl {

namespace {

using KernelFiles::parseInt;

std::optional<std::string> readFile(const std::string& path) {
    return KernelFiles::read(path);
}

std::string trim(std::string_view s) {
    // Returns an owned string, because callers pass temporaries such as line.substr(...) and a
    // view into one would dangle.
    return std::string(KernelFiles::trim(s));
}

// The value after "key:" on the first matching line of a "key : value" file.
std::optional<std::string> field(const std::string& contents, const std::string& key) {
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first colon, so a value may contain colons itself. Trimming both sides
        // copes with padded keys such as "model name\t: …".
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// The installed memory as the kernel's memory blocks give it (every block times the block size),
// so a 16 GiB machine reads 16 GiB rather than what is left after the firmware's and the kernel's
// reservations; nothing when the kernel does not list its blocks.
std::optional<int64_t> installedMemory(const Roots& roots) {
    const std::string folder = roots.sys + "/devices/system/memory";
    auto sizeText = readFile(folder + "/block_size_bytes");
    if (!sizeText) return std::nullopt;
    const std::string hex = trim(*sizeText);
    uint64_t blockSize = 0;
    // The kernel writes this size in hexadecimal without a "0x" prefix: "8000000" is 134217728
    // bytes, and 128 such blocks make 17179869184, or 16 GiB. The whole text must parse, so
    // trailing characters reject it.
    auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), blockSize, 16);
    if (error != std::errc() || end != hex.data() + hex.size() || blockSize == 0) return std::nullopt;
    std::error_code failure;
    uint64_t blocks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        // Counts only "memory" followed by digits, such as "memory12". The length check keeps out
        // a bare "memory", which would pass the digit test with nothing to examine.
        if (name.size() > 6 && name.starts_with("memory") &&
            name.find_first_not_of("0123456789", 6) == std::string::npos)
            ++blocks;
    }
    if (failure || blocks == 0) return std::nullopt;
    // The product of two 64-bit numbers always fits in 128 bits, so the range can be checked after
    // multiplying.
    unsigned __int128 total = (unsigned __int128)blocks * blockSize;
    if (total > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(total);
}

// Physical cores of one hybrid core type (the cpu_core / cpu_atom PMUs list their CPUs).
std::optional<int64_t> physicalCores(const Roots& roots, const std::string& pmu) {
    auto list = readFile(roots.sys + "/devices/" + pmu + "/cpus");
    if (!list) return std::nullopt;
    // Hardware threads of one core share its package and core id, so the set counts them once:
    // CPUs 0 and 1, both on core 0 of package 0, add one entry. The package is part of the key
    // because core ids may repeat between packages.
    std::set<std::pair<std::string, std::string>> cores;
    for (int cpu : KernelFiles::cpuList(*list)) {
        std::string topology = roots.sys + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        auto core = readFile(topology + "core_id");
        auto package = readFile(topology + "physical_package_id");
        // Without a core id the CPU's own number stands in, so such CPUs count as separate cores.
        cores.insert({trim(package.value_or("0")), trim(core.value_or(std::to_string(cpu)))});
    }
    if (cores.empty()) return std::nullopt;
    return int64_t(cores.size());
}

} // namespace

std::optional<std::string> string(const std::string& name, const Roots& roots) {
    if (name == "hw.model") {
        // The board's name is used only when the product name is unreadable or blank.
        for (const char* file : {"product_name", "board_name"}) {
            if (auto v = readFile(roots.sys + "/class/dmi/id/" + file)) {
                std::string t = trim(*v);
                if (!t.empty()) return t;
            }
        }
        return std::nullopt;
    }
    if (name == "machdep.cpu.brand_string") {
        auto cpuinfo = readFile(roots.proc + "/cpuinfo");
        if (!cpuinfo) return std::nullopt;
        // The key differs between processor architectures, so they are tried in turn; an empty
        // value moves on to the next.
        for (const char* key : {"model name", "Model", "Hardware"})
            if (auto v = field(*cpuinfo, key); v && !v->empty()) return v;
        return std::nullopt;
    }
    if (name == "kern.ostype") return "Linux";
    if (name == "kern.osrelease") {
        if (auto v = readFile(roots.proc + "/sys/kernel/osrelease")) return trim(*v);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int64_t> int64(const std::string& name, const Roots& roots) {
    if (name == "hw.memsize") {
        // The fallback, MemTotal, is given in KiB, hence the factor 1024, and is smaller than the
        // installed memory by what was reserved at boot.
        if (auto installed = installedMemory(roots)) return installed;
        auto meminfo = readFile(roots.proc + "/meminfo");
        if (!meminfo) return std::nullopt;
        auto total = field(*meminfo, "MemTotal");
        if (!total) return std::nullopt;
        auto kib = parseInt(*total);
        if (!kib) return std::nullopt;
        return *kib * 1024;
    }
    // Level 0 stands for the performance cores and level 1 for the efficiency cores. A machine
    // without these folders gives nothing, which leaves the split unknown.
    if (name == "hw.perflevel0.physicalcpu") return physicalCores(roots, "cpu_core");
    if (name == "hw.perflevel1.physicalcpu") return physicalCores(roots, "cpu_atom");
    // Counts every listed CPU, so two hardware threads of one core count as two here, unlike in
    // physicalCores.
    if (name == "hw.perflevel0.logicalcpu" || name == "hw.perflevel1.logicalcpu") {
        auto list = readFile(roots.sys + "/devices/" +
                             (name.starts_with("hw.perflevel0") ? "cpu_core" : "cpu_atom") + "/cpus");
        if (!list) return std::nullopt;
        auto cpus = KernelFiles::cpuList(*list);
        if (cpus.empty()) return std::nullopt;
        return int64_t(cpus.size());
    }
    if (name == "hw.ncpu" || name == "hw.logicalcpu") {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        if (n <= 0) return std::nullopt;
        return n;
    }
    if (name == "hw.pagesize") return int64_t(sysconf(_SC_PAGESIZE));
    if (name == "kern.boottime") {
        auto stat = readFile(roots.proc + "/stat");
        if (!stat) return std::nullopt;
        // The "btime" line holds the boot time in seconds since the Unix epoch; 6 is the length of
        // "btime ".
        std::istringstream lines(*stat);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("btime ")) return parseInt(trim(line.substr(6)));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int32_t> int32(const std::string& name, const Roots& roots) {
    auto v = int64(name, roots);
    // A value outside 32 bits gives nothing rather than a truncated number: 16 GiB, 17179869184
    // bytes, would otherwise narrow to 0.
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return int32_t(*v);
}

} // namespace ostrilan::Sysctl
