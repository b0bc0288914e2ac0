#pragma once
// The fixed facts about this computer; read afresh on every call.
#include <cstdint>
#include <optional>
#include <string>

#include "readings/Sysctl.h"

namespace ostrilan {

struct MachineInfo {
    std::string computerName;
    std::string modelIdentifier;
    std::string marketingName;
    std::string chip;
    int64_t memory = 0;
    int cores = 0;
    std::optional<int> performanceCores;
    std::optional<int> efficiencyCores;
    // The memory the graphics processor may use: the largest amdgpu card's video memory
    // (mem_info_vram_total); absent when no card reports one.
    std::optional<int64_t> gpuWorkingSet;
    std::string osVersion;

    // Where the facts are read; tests point these at fixture folders.
    struct Sources {
        Sysctl::Roots kernel;
        std::string osRelease = "/etc/os-release";
        std::string machineInfo = "/etc/machine-info";
    };

    static MachineInfo current();
    static MachineInfo current(const Sources& sources);

    // "12 cores (8P + 4E)", or "12 cores" when the split is unknown.
    std::string coresText() const;

    // The marketing name for a model identifier, from the model-prefix table ("Mac" when none fits).
    static std::string marketingNameFor(const std::string& modelIdentifier);
};

} // namespace ostrilan
