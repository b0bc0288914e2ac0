#include "readings/PressureWord.h"

namespace ostrilan {

std::string pressureWord(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::warning:
        return "High";
    case MemoryPressure::critical:
        return "Critical";
    case MemoryPressure::normal:
        break;
    }
    return "Normal";
}

} // namespace ostrilan
