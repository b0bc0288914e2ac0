#include <gtest/gtest.h>

#include "telemetry/TelemetryGlossary.h"

using namespace ostrilan;

TEST(TelemetryGlossary, LooksUpLabelsExactlyAfterLowerCasing) {
    const std::string cpu = "How busy the CPU is, across all its cores.";
    for (const char* label : {"CPU", "cpu", "CPU load", "Cpu Load"})
        EXPECT_EQ(TelemetryGlossary::text(label), cpu) << label;
    // Only a system-on-chip holds the graphics processor: any other chip's words name no GPU, and the
    // disks' none of one kind of disk.
    EXPECT_EQ(TelemetryGlossary::text("SoC temp"), "Temperature of the chip, where the CPU and GPU sit.");
    for (const char* label : {"Chip temp", "Thermal"})
        EXPECT_EQ(TelemetryGlossary::text(label), "Temperature of the processor's chip.") << label;
    EXPECT_EQ(TelemetryGlossary::text("Disk read"), "How fast the disks are reading.");
    EXPECT_EQ(TelemetryGlossary::text("Disk write"), "How fast the disks are writing.");
    EXPECT_EQ(
        TelemetryGlossary::text("Swap"),
        "Memory the system moved to disk because it ran short. Parked there, it doesn't slow anything down.");
    EXPECT_EQ(TelemetryGlossary::text("Swap out"),
              "Memory being moved to disk right now. Steady swapping is what makes the computer lag.");
    EXPECT_EQ(TelemetryGlossary::text("AI model memory"), "Memory held by models loaded in Ollama.");
    for (const char* label : {" cpu", "cpus", "disk", "", "P-Cores "})
        EXPECT_FALSE(TelemetryGlossary::text(label)) << '"' << label << '"';
    EXPECT_TRUE(TelemetryGlossary::text("P-CORES"));
    // The dials a processor without efficiency cores shows, and the temperature's other names.
    for (const char* label : {"Busiest core", "Quietest core", "CPU temp", "Mean temp", "Chip temp"})
        EXPECT_TRUE(TelemetryGlossary::text(label)) << label;
}
