#pragma once
// The word a person reads for a memory pressure level.
#include <string>

#include "readings/MemorySnapshot.h"

namespace ostrilan {

// "Normal", "High" (the warning level) or "Critical".
std::string pressureWord(MemoryPressure pressure);
// The same word inside a sentence: "normal", "high" or "critical".
std::string lowerPressureWord(MemoryPressure pressure);

} // namespace ostrilan
