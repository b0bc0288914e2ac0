/*
 * Turns a pressure level into display text, deriving the lower-case form from the capitalised one.
 */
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

std::string lowerPressureWord(MemoryPressure pressure) {
    std::string word = pressureWord(pressure);
    // Works because each word starts with an ASCII capital: 'H' becomes 'h'.
    word.front() = char(word.front() - 'A' + 'a');
    return word;
}

} // namespace ostrilan
