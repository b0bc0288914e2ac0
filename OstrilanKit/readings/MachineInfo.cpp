/*
 * Gathers what the app tells about the computer: its name, model, chip, memory, cores, video
 * memory and system version. Building the record asks one source after another and falls back
 * where one is silent, so the texts get a general word while optional figures stay empty. The
 * given Sources steer the kernel values and the release and machine files. The network host name,
 * the sysconf figures and the environment come from the running system whatever the Sources say.
 */
#include "readings/MachineInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/OperatingSystem.h"
#include "readings/KernelFiles.h"

namespace ostrilan {

namespace {

// Takes the first non-empty name: the one set for display, then the network host name, then a
// fixed phrase.
std::string hostName(const MachineInfo::Sources& sources) {
    if (auto pretty = platform::osReleaseValue(sources.machineInfo, "PRETTY_HOSTNAME");
        pretty && !pretty->empty())
        return *pretty;
    // The buffer starts zeroed and its last byte is held back, so the text is terminated even if a
    // long name gets cut.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0]) return buffer;
    return "This computer";
}

// What kind of computer this is when the firmware names no product: the host's chassis (from
// /etc/machine-info, else the firmware's chassis type), else "Computer".
std::string chassisName(const MachineInfo::Sources& sources) {
    // Doubles as the list of accepted words: a chassis word missing here ends up as "Computer".
    static const std::pair<const char*, const char*> names[] = {
        {"desktop", "Desktop"},     {"laptop", "Laptop"},     {"convertible", "Convertible"},
        {"server", "Server"},       {"tablet", "Tablet"},     {"handset", "Handset"},
        {"watch", "Watch"},         {"embedded", "Embedded"}, {"vm", "Virtual machine"},
        {"container", "Container"},
    };
    std::string chassis = platform::osReleaseValue(sources.machineInfo, "CHASSIS").value_or("");
    // The host's own setting wins even when the table doesn't know its word; the firmware is asked
    // only when the setting is absent or empty.
    if (chassis.empty()) {
        // SMBIOS chassis types, grouped as the host's own chassis names group them.
        auto type = KernelFiles::read(sources.kernel.sys + "/class/dmi/id/chassis_type");
        // A missing or unreadable code becomes 0, which no group below contains. A file holding
        // "10" gives 10, then "laptop", then "Laptop".
        int code = type ? int(KernelFiles::parseInt(KernelFiles::trim(*type)).value_or(0)) : 0;
        if (code == 3 || code == 4 || code == 6 || code == 7 || code == 13 || code == 15 || code == 16)
            chassis = "desktop";
        else if (code == 8 || code == 9 || code == 10 || code == 14)
            chassis = "laptop";
        else if (code == 11)
            chassis = "handset";
        else if (code == 17 || code == 23 || code == 28 || code == 29)
            chassis = "server";
        else if (code == 30)
            chassis = "tablet";
        else if (code == 31 || code == 32)
            chassis = "convertible";
    }
    for (const auto& [key, name] : names)
        if (chassis == key) return name;
    return "Computer";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` isn't
    // replaced again. `from` must not be empty: an empty text is found everywhere and the loop
    // would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The largest video memory an amdgpu card reports; its driver alone names the file.
std::optional<int64_t> videoMemory(const MachineInfo::Sources& sources) {
    std::optional<int64_t> largest;
    std::error_code error;
    // With the error code, a folder that can't be opened gives an empty range instead of an
    // exception, and the result is simply absent.
    for (const auto& entry : std::filesystem::directory_iterator(sources.kernel.sys + "/class/drm", error)) {
        const std::string name = entry.path().filename().string();
        // "card0" is kept, "card0-DP-1" is skipped.
        if (!name.starts_with("card") || name.find('-') != std::string::npos) continue; // connectors
        auto text = KernelFiles::read(entry.path().string() + "/device/mem_info_vram_total");
        if (!text) continue;
        auto bytes = KernelFiles::parseInt(KernelFiles::trim(*text));
        // Zero counts as not reported. With several cards the largest figure stands; they are not
        // added up.
        if (bytes && *bytes > 0 && (!largest || *bytes > *largest)) largest = *bytes;
    }
    return largest;
}

} // namespace

std::string MachineInfo::marketingNameFor(const std::string& model) {
    static const std::pair<const char*, const char*> prefixes[] = {
        {"MacBookPro", "MacBook Pro"}, {"MacBookAir", "MacBook Air"},
        {"MacBook", "MacBook"},        {"iMac", "iMac"},
        {"Macmini", "Mac mini"},       {"MacPro", "Mac Pro"},
    };
    // The first match wins, so longer prefixes must come before "MacBook": otherwise
    // "MacBookPro18,3" would be called a "MacBook".
    for (const auto& [prefix, name] : prefixes)
        if (model.starts_with(prefix)) return name;
    // Identifiers such as "Mac14,2" name no family and get the general word.
    return "Mac";
}

MachineInfo MachineInfo::current() {
    return current(Sources{});
}

MachineInfo MachineInfo::current(const Sources& sources) {
    MachineInfo info;
    std::optional<std::string> product = Sysctl::string("hw.model", sources.kernel);
    // Without a product name the model is the host's chassis, the same word the report's first line uses.
    info.modelIdentifier = product ? *product : chassisName(sources);
    // Only the variable's presence is tested, so even an empty value replaces the host's name.
    if (const char* name = std::getenv("OSTRILAN_SNAPSHOT_COMPUTER_NAME"))
        info.computerName = name;
    else
        info.computerName = hostName(sources);
    // A Mac's model names its family; any other firmware's product name stands as it is.
    if (!product)
        info.marketingName = chassisName(sources);
    else if (info.modelIdentifier.starts_with("Mac") || info.modelIdentifier.starts_with("iMac"))
        info.marketingName = marketingNameFor(info.modelIdentifier);
    else
        info.marketingName = *product;
    info.chip = Sysctl::string("machdep.cpu.brand_string", sources.kernel).value_or("Apple silicon");
    // Both factors are widened before multiplying, since the product outgrows 32 bits: 4194304
    // pages of 4096 bytes are 16 GiB.
    info.memory = Sysctl::int64("hw.memsize", sources.kernel)
                      .value_or(int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE)));
    // Counts the logical processors online now: eight physical cores with two threads each give
    // 16.
    info.cores = int(sysconf(_SC_NPROCESSORS_ONLN));
    // A level the source doesn't report leaves its count unset, and coresText then shows only the
    // total.
    if (auto p = Sysctl::int64("hw.perflevel0.physicalcpu", sources.kernel)) info.performanceCores = int(*p);
    if (auto e = Sysctl::int64("hw.perflevel1.physicalcpu", sources.kernel)) info.efficiencyCores = int(*e);
    info.gpuWorkingSet = videoMemory(sources);
    // The OS's own name and version take the place of the macOS version text.
    std::string version = platform::osReleaseValue(sources.osRelease, "PRETTY_NAME").value_or("Linux");
    // "Version 1.2" becomes "1.2"; a name without that word passes unchanged.
    info.osVersion = replaceAll(version, "Version ", "");
    return info;
}

std::string MachineInfo::coresText() const {
    std::string text = std::to_string(cores) + " cores";
    // Needs both counts, since half a split would mislead: 10 cores with 8 and 2 give "10 cores
    // (8P + 2E)". Presence is tested, not the value, so a reported zero is shown.
    if (performanceCores && efficiencyCores)
        text += " (" + std::to_string(*performanceCores) + "P + " + std::to_string(*efficiencyCores) + "E)";
    return text;
}

} // namespace ostrilan
