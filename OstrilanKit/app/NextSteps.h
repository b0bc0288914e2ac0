#pragma once
// The few actions the home screen suggests right now, in order and with their words. A pure
// function of a small record of plain values: the same record always gives the same steps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readings/MemorySnapshot.h"

namespace ostrilan::NextSteps {

enum class Kind { freeMemory, unloadModels, queueSafe, openReview, scan, fullDiskAccess, lookThrough };
std::string_view toString(Kind kind);
std::optional<Kind> kindFromString(std::string_view text);

struct Step {
    Kind kind = Kind::scan;
    std::string title;
    std::string detail;
    std::optional<std::string> impact;
    bool urgent = false;
    bool operator==(const Step&) const = default;
};

struct Input {
    MemoryPressure pressure = MemoryPressure::normal;
    int64_t shortfall = 0;       // memory wanted beyond what fits comfortably, ≥ 0
    int64_t recommendedGain = 0; // what the recommended relief steps would free
    bool hasFullDiskAccess = false;
    std::optional<int64_t> unmeasured; // none without a scan
    bool hasScan = false;
    bool isScanning = false;
    int64_t reclaimableSafe = 0;
    int64_t reclaimableReview = 0;
    int64_t queuedBytes = 0;
    double freeFraction = 1;
    int64_t loadedModelBytes = 0;
};

// At most `limit` steps: urgent ones first, each group in the order they are built.
std::vector<Step> make(const Input& input, int limit);

} // namespace ostrilan::NextSteps
