#include "readings/MachineInfo.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/OperatingSystem.h"

namespace ostrilan {

namespace {

std::string hostName(const MachineInfo::Sources& sources) {
    if (auto pretty = platform::osReleaseValue(sources.machineInfo, "PRETTY_HOSTNAME");
        pretty && !pretty->empty())
        return *pretty;
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0]) return buffer;
    return "This Mac";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string MachineInfo::marketingNameFor(const std::string& model) {
    static const std::pair<const char*, const char*> prefixes[] = {
        {"MacBookPro", "MacBook Pro"}, {"MacBookAir", "MacBook Air"},
        {"MacBook", "MacBook"},        {"iMac", "iMac"},
        {"Macmini", "Mac mini"},       {"MacPro", "Mac Pro"},
    };
    for (const auto& [prefix, name] : prefixes)
        if (model.starts_with(prefix)) return name;
    return "Mac";
}

MachineInfo MachineInfo::current() {
    return current(Sources{});
}

MachineInfo MachineInfo::current(const Sources& sources) {
    MachineInfo info;
    info.modelIdentifier = Sysctl::string("hw.model", sources.kernel).value_or("Mac");
    if (const char* name = std::getenv("OSTRILAN_SNAPSHOT_COMPUTER_NAME"))
        info.computerName = name;
    else
        info.computerName = hostName(sources);
    info.marketingName = marketingNameFor(info.modelIdentifier);
    info.chip = Sysctl::string("machdep.cpu.brand_string", sources.kernel).value_or("Apple silicon");
    info.memory = Sysctl::int64("hw.memsize", sources.kernel)
                      .value_or(int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE)));
    info.cores = int(sysconf(_SC_NPROCESSORS_ONLN));
    if (auto p = Sysctl::int64("hw.perflevel0.physicalcpu", sources.kernel)) info.performanceCores = int(*p);
    if (auto e = Sysctl::int64("hw.perflevel1.physicalcpu", sources.kernel)) info.efficiencyCores = int(*e);
    // The OS's own name and version take the place of the macOS version text.
    std::string version = platform::osReleaseValue(sources.osRelease, "PRETTY_NAME").value_or("Linux");
    info.osVersion = replaceAll(version, "Version ", "");
    return info;
}

std::string MachineInfo::coresText() const {
    std::string text = std::to_string(cores) + " cores";
    if (performanceCores && efficiencyCores)
        text += " (" + std::to_string(*performanceCores) + "P + " + std::to_string(*efficiencyCores) + "E)";
    return text;
}

} // namespace ostrilan
