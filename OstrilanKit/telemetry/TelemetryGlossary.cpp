/*
 * Gives the explanation for a figure's label: the label is lower-cased by ICU and then looked up
 * in a table that is built once and only read afterwards, so the table's keys have to be written
 * in lower case.
 */
#include "telemetry/TelemetryGlossary.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>

namespace ostrilan::TelemetryGlossary {

// The key must match as a whole, with no trimming and no partial match: "GPU Memory" finds "gpu
// memory", while "GPU memory " with a trailing space finds nothing.
std::optional<std::string> text(std::string_view label) {
    // The lambda runs on the first call only. C++ guards the initialisation of a local static, and
    // the map is const from then on, so callers on several threads need no lock.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        // Sentences used under more than one key are named first, so that "cpu load" and "cpu"
        // cannot drift apart.
        const std::string cpu = "How busy the CPU is, across all its cores.";
        // A system-on-chip holds the graphics processor too; any other chip is the processor's.
        const std::string soc = "Temperature of the chip, where the CPU and GPU sit.";
        // Shared by "chip temp" and "thermal".
        const std::string chip = "Temperature of the processor's chip.";
        return std::map<std::string, std::string, std::less<>>{
            {"cpu load", cpu},
            {"cpu", cpu},
            {"memory",
             "Memory in use (apps, the system and compressed data) out of the computer's physical memory."},
            {"gpu", "How busy the graphics processor is. Local AI models run here."},
            {"swap", "Memory the system moved to disk because it ran short. Parked there, it doesn't slow "
                     "anything down."},
            {"p-cores", "Load on the performance cores, which run demanding work."},
            {"e-cores", "Load on the efficiency cores, which run background work."},
            {"soc temp", soc},
            {"cpu temp", "Temperature of the processor, from its own sensor."},
            {"chip temp", chip},
            {"mean temp", "The mean of this computer's temperature sensors, batteries left out."},
            {"busiest core", "Load on the busiest of the CPU's cores right now."},
            {"quietest core", "Load on the least busy of the CPU's cores right now."},
            {"thermal", chip},
            {"power", "How much power the whole computer draws right now."},
            {"pressure", "How hard the system has to work to find memory for your apps."},
            {"load average", "How many processes wanted the CPU at once, averaged over a minute. Above the "
                             "number of cores, work waits its turn."},
            {"processes", "Programs and background services running right now."},
            // Whatever the disks are: solid-state, spinning or a virtual machine's.
            {"disk read", "How fast the disks are reading."},
            {"disk write", "How fast the disks are writing."},
            {"swap out",
             "Memory being moved to disk right now. Steady swapping is what makes the computer lag."},
            {"network down", "Data arriving over the network."},
            {"network up", "Data leaving over the network."},
            {"gpu memory", "Memory the graphics processor is using, local AI models included."},
            {"ai model memory", "Memory held by models loaded in Ollama."},
        };
    }();
    // Has to start empty, because ICU's toUTF8String appends to the string it is given.
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), int32_t(label.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    auto found = table.find(lower);
    // A label without an entry is an ordinary case, reported as absent and not as an empty text.
    if (found == table.end()) return std::nullopt;
    return found->second;
}

} // namespace ostrilan::TelemetryGlossary
