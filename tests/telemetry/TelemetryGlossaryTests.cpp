#include <gtest/gtest.h>

#include "telemetry/TelemetryGlossary.h"

using namespace ostrilan;

TEST(TelemetryGlossary, LooksUpLabelsExactlyAfterLowerCasing) {
    const std::string cpu = "How busy the CPU is, across all its cores.";
    const std::string thermal = "Temperature of the chip, where the CPU and GPU sit.";
    for (const char* label : {"CPU", "cpu", "CPU load", "Cpu Load"})
        EXPECT_EQ(TelemetryGlossary::text(label), cpu) << label;
    for (const char* label : {"SoC temp", "Thermal"})
        EXPECT_EQ(TelemetryGlossary::text(label), thermal) << label;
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
