/*
 * Drives TelemetrySampler through made-up proc and sys trees and checks the readings it returns.
 * Most tests follow one pattern: take a sample to set the starting counters, rewrite some files,
 * then sample again and compare the growth over the uptime that passed. The order matters, since a
 * sampler remembers its previous counters and one test may build four readings on each other.
 * Derived figures are also checked on hand-filled samples, and the last test reads the live
 * machine and compares it with the kernel's own files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "FakeController.h"
#include "FixtureTree.h"
#include "readings/KernelFiles.h"
#include "telemetry/TelemetrySampler.h"

using namespace ostrilan;

namespace {

// Six processors at 150 busy of 1150 ticks each, moved on by (busy, idle) per processor.
std::string procStat(const std::vector<std::pair<int, int>>& growth) {
    // The line for the whole processor is all zeros on purpose of the checks: a load computed from
    // it could not match the expected 2.2 / 6, which is the mean of the numbered lines.
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (size_t i = 0; i < growth.size(); ++i)
        text += "cpu" + std::to_string(i) + " " + std::to_string(100 + growth[i].first) + " 0 50 " +
                std::to_string(1000 + growth[i].second) + " 0 0 0 0 0 0\n";
    return text + "btime 1765000000\n";
}

const char* netDev(const char* wlan) {
    // The returned pointer refers to this one static string, so it holds until the next call,
    // which overwrites the text. Use the result at once, as the tests do.
    static std::string text;
    text = std::string("Inter-| Receive | Transmit\n face |bytes|bytes\n") + wlan;
    return text.c_str();
}

} // namespace

TEST(TelemetrySampler, FirstReadingHasNoRatesThenEveryStepComputes) {
    FixtureTree laptop("laptop");
    TelemetrySampler sampler(laptop.roots());
    EXPECT_FALSE(sampler.gpuCores);

    // Sets the starting point for the counters. Loads and rates need two samples, so they are
    // empty or 0 here, while levels such as temperatures, fans and the battery are there at once.
    TelemetrySample first = sampler.sample();
    EXPECT_TRUE(first.cores.empty());
    EXPECT_EQ(first.cpu, 0);
    EXPECT_EQ(first.efficiencyLoad(), 0);
    EXPECT_EQ(first.performanceLoad(), 0);
    for (double rate : {first.swapInRate, first.swapOutRate, first.diskReadRate, first.diskWriteRate,
                        first.networkInRate, first.networkOutRate})
        EXPECT_EQ(rate, 0);
    EXPECT_EQ(first.efficiencyCores, 4);
    EXPECT_DOUBLE_EQ(*first.gpu, 0.37);
    EXPECT_EQ(first.power->batteryPercent, 80);
    EXPECT_DOUBLE_EQ(*first.systemWatts, 12.5); // the battery's own draw
    EXPECT_DOUBLE_EQ(*first.temperatures.ssd, 41.85);
    EXPECT_EQ(first.fans.size(), 2u);
    EXPECT_DOUBLE_EQ(*first.fanRPM(), 3400);
    EXPECT_DOUBLE_EQ(first.fanMax(), 6500);
    EXPECT_EQ(first.loadAverage, (std::vector<double>{1.25, 0.80, 0.50}));
    EXPECT_EQ(first.processes, 3);
    EXPECT_EQ(first.thermalState, ThermalState::nominal);
    EXPECT_EQ(first.memory.physical, 16000000LL * 1024);

    // 0.05 s later: every rate is over 0.2 s. Processors 2-5 are the efficiency ones and come first.
    laptop.write("proc/uptime", "100.05 500.00\n");
    // A pair such as {90, 10} adds 100 ticks, 90 of them busy, for a load of 0.9. The pairs are in
    // processor order, but the result lists processors 2 to 5 first and then 0 and 1, as the
    // expected array shows.
    laptop.write("proc/stat", procStat({{90, 10}, {50, 50}, {10, 90}, {30, 70}, {20, 80}, {20, 80}}));
    // The growth is 100 sectors read and 200 written. At 512 bytes each over 0.2 s that makes
    // 256000 and 512000 bytes per second.
    laptop.write("proc/diskstats", " 259 0 nvme0n1 1000 0 20100 100 500 0 10200 50 0 100 150 0 0 0 0 0 0\n");
    // The received count starts again near zero: 296 bytes up to 2^32 plus the 200 after it are
    // 496. Over 0.2 s that is 2480 bytes per second, not a negative or huge rate.
    laptop.write("proc/net/dev", netDev("  wlan0: 200 0 0 0 0 0 0 0 82882 0 0 0 0 0 0 0\n"));
    // Swap counters are in pages, so the two pages swapped in are multiplied by the page size; the
    // swap-out count has not moved.
    laptop.write("proc/vmstat", "pswpin 12\npswpout 20\n");
    TelemetrySample second = sampler.sample();
    ASSERT_EQ(second.cores.size(), 6u);
    const double expected[] = {0.1, 0.3, 0.2, 0.2, 0.9, 0.5};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(second.cores[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(second.cpu, 2.2 / 6, 1e-12);
    EXPECT_NEAR(second.efficiencyLoad(), 0.2, 1e-12);
    EXPECT_NEAR(second.performanceLoad(), 0.7, 1e-12);
    EXPECT_DOUBLE_EQ(second.diskReadRate, 100 * 512 / 0.2);
    EXPECT_DOUBLE_EQ(second.diskWriteRate, 200 * 512 / 0.2);
    EXPECT_DOUBLE_EQ(second.networkInRate, 496 / 0.2); // the 32-bit counter wrapped
    EXPECT_DOUBLE_EQ(second.networkOutRate, 100 / 0.2);
    EXPECT_DOUBLE_EQ(second.swapInRate, 2 * double(second.memory.pageSize) / 0.2);
    EXPECT_EQ(second.swapOutRate, 0);

    // A disk counter that went down and a new interface give no traffic this time; a processor
    // whose ticks did not move reads 0, one whose busy ticks outgrew the total reads 1.
    laptop.write("proc/uptime", "101.05 500.00\n");
    laptop.write("proc/stat", "cpu0 190 0 50 1010 0 0 0 0 0 0\ncpu1 150 0 50 1050 0 0 0 0 0 0\n"
                              "cpu2 210 0 50 1000 0 0 0 0 0 0\ncpu3 130 0 50 1070 0 0 0 0 0 0\n"
                              "cpu4 120 0 50 1080 0 0 0 0 0 0\ncpu5 120 0 50 1080 0 0 0 0 0 0\n");
    // Sectors read fall from 20100 to 10, while sectors written rise from 10200 to 99999. The
    // write rate must be 0 as well, so one falling counter discards both figures of that disk.
    laptop.write("proc/diskstats", " 259 0 nvme0n1 1 0 10 1 1 0 99999 1 0 1 1 0 0 0 0 0 0\n");
    // wlan0 repeats its earlier counts, and the 900 bytes of wwan0 were gathered before it was
    // first seen. Counting them would show a burst that did not happen in this interval.
    laptop.write("proc/net/dev", netDev("  wlan0: 200 0 0 0 0 0 0 0 82882 0 0 0 0 0 0 0\n"
                                        "  wwan0: 900 0 0 0 0 0 0 0 900 0 0 0 0 0 0 0\n"));
    laptop.write("sys/class/net/wwan0/device/vendor", "0x1\n");
    TelemetrySample third = sampler.sample();
    ASSERT_EQ(third.cores.size(), 6u);
    EXPECT_EQ(third.cores[0], 1.0); // cpu2: busy grew by 100 while idle went back by 90
    EXPECT_EQ(third.cores[1], 0.0); // cpu3: nothing moved
    EXPECT_EQ(third.diskReadRate, 0);
    EXPECT_EQ(third.diskWriteRate, 0);
    EXPECT_EQ(third.networkInRate, 0);

    // The next reading measures from the new disk counters; a processor that went away gives one
    // reading without per-core loads.
    laptop.write("proc/uptime", "102.05 500.00\n");
    // Sectors read go from 10 to 20 within one second, so the rate is 10 * 512 = 5120 bytes per
    // second. The lower counter of the third reading has become the new start.
    laptop.write("proc/diskstats", " 259 0 nvme0n1 1 0 20 1 1 0 99999 1 0 1 1 0 0 0 0 0 0\n");
    laptop.write("proc/stat", "cpu0 190 0 50 1010 0 0 0 0 0 0\n");
    TelemetrySample fourth = sampler.sample();
    EXPECT_DOUBLE_EQ(fourth.diskReadRate, 10 * 512);
    EXPECT_TRUE(fourth.cores.empty());
    EXPECT_EQ(fourth.cpu, 0);
}

TEST(TelemetrySampler, DesktopWithoutSensorsBatteryOrGraphics) {
    FixtureTree desktop("desktop");
    TelemetrySampler sampler(desktop.roots());
    TelemetrySample first = sampler.sample();
    EXPECT_FALSE(first.gpu);
    EXPECT_FALSE(first.gpuMemory);
    EXPECT_FALSE(first.power);
    EXPECT_FALSE(first.systemWatts);
    EXPECT_EQ(first.temperatures, Temperatures{});
    EXPECT_TRUE(first.fans.empty());
    EXPECT_FALSE(first.fanRPM());
    // With no fan to ask, the maximum falls back to 6000, though fanRPM() stays empty.
    EXPECT_EQ(first.fanMax(), 6000);
    EXPECT_EQ(first.efficiencyCores, 0);

    desktop.write("proc/uptime", "51.00 100.00\n");
    desktop.write("proc/stat", "cpu0 110 0 50 1090 0 0 0 0 0 0\ncpu1 130 0 50 1070 0 0 0 0 0 0\n"
                               "cpu2 100 0 50 1100 0 0 0 0 0 0\ncpu3 140 0 50 1060 0 0 0 0 0 0\n");
    TelemetrySample second = sampler.sample();
    ASSERT_EQ(second.cores.size(), 4u);
    EXPECT_EQ(second.efficiencyLoad(), 0);
    // Without efficiency cores the performance load covers all four processors and must equal the
    // overall one.
    EXPECT_DOUBLE_EQ(second.performanceLoad(), second.cpu);
    EXPECT_NEAR(second.cpu, 0.2, 1e-12);
}

// Energy counters give watts only from the second reading on, as power is energy used divided by
// time. The first sample therefore has none.
TEST(TelemetrySampler, MachineWattsFromTheEnergyCounters) {
    FixtureTree desktop("desktop");
    desktop.write("sys/class/powercap/intel-rapl:0/name", "package-0\n");
    desktop.write("sys/class/powercap/intel-rapl:0/energy_uj", "262143000000\n");
    desktop.write("sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    TelemetrySampler sampler(desktop.roots());
    EXPECT_FALSE(sampler.sample().systemWatts);
    desktop.write("proc/uptime", "52.00 100.00\n");
    // 262143328850 - 262143000000 = 328850 µJ remain up to the range, and 671150 more follow the
    // wrap, together 1,000,000 µJ.
    desktop.write("sys/class/powercap/intel-rapl:0/energy_uj", "671150\n"); // wrapped past the range
    EXPECT_NEAR(*sampler.sample().systemWatts, 0.5, 1e-9);                  // 1,000,000 µJ over 2 s
}

TEST(TelemetrySampler, WattsFromTheControllerWhenTheBatteryGivesNone) {
    FixtureTree laptop("laptop");
    laptop.remove("sys/class/power_supply/BAT0/power_now");
    auto controller = std::make_unique<FakeController>();
    // The keys must be set before the controller is moved into the sampler, which leaves this
    // pointer null. The value 18.5 is exact as a float, so it compares equal as a double.
    controller->keys = {{"PSTR", {"flt ", floatBytes(18.5f)}}};
    TelemetrySampler sampler(laptop.roots(), std::move(controller));
    TelemetrySample s = sampler.sample();
    ASSERT_TRUE(s.power);
    // The battery is still reported, only without its draw. The controller's figure then fills
    // systemWatts, already in the first reading.
    EXPECT_FALSE(s.power->watts);
    EXPECT_DOUBLE_EQ(*s.systemWatts, 18.5);
}

TEST(TelemetrySample, DerivedValues) {
    TelemetrySample s;
    EXPECT_EQ(s.memory.pageSize, 16384);
    EXPECT_EQ(s.memory.pressure, MemoryPressure::normal);
    // The fastest fan and the highest limit are reported, not sums or means: 1800 and 6500.
    s.fans = {{1200, 5000}, {1800, 6500}};
    EXPECT_EQ(s.fanRPM(), 1800);
    EXPECT_EQ(s.fanMax(), 6500);
    s.cores = {0.1, 0.3, 0.2, 0.2, 0.9, 0.5};
    s.cpu = 2.2 / 6;
    s.efficiencyCores = 4;
    EXPECT_NEAR(s.efficiencyLoad(), 0.2, 1e-12);
    EXPECT_NEAR(s.performanceLoad(), 0.7, 1e-12);
    s.efficiencyCores = 0;
    EXPECT_EQ(s.efficiencyLoad(), 0);
    EXPECT_NEAR(s.performanceLoad(), 2.2 / 6, 1e-12);
    s.efficiencyCores = 8; // more than there are: all are efficiency cores
    EXPECT_NEAR(s.efficiencyLoad(), 2.2 / 6, 1e-12);
    // When no performance core is left, the result falls back to the overall cpu value instead of
    // dividing by zero.
    EXPECT_NEAR(s.performanceLoad(), s.cpu, 1e-12);

    // An empty list has no range at all; otherwise the average of 1, 2 and 6 is 9 / 3 = 3 and the
    // peak is 6.
    EXPECT_FALSE(TelemetryRange::of({}));
    auto range = TelemetryRange::of({1, 2, 6});
    EXPECT_EQ(range->average, 3);
    EXPECT_EQ(range->peak, 6);
}

namespace {
std::map<std::string, int64_t> meminfoKiB() {
    std::map<std::string, int64_t> fields;
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        auto colon = line.find(':');
        // stoll skips the spaces before the number and stops at the unit, so the value stays in
        // the file's kB and callers multiply by 1024.
        if (colon != std::string::npos) fields[line.substr(0, colon)] = std::stoll(line.substr(colon + 1));
    }
    return fields;
}
// Counts the numbered lines and passes over the total, whose fourth character is a space. The
// length test guards line[3], and the cast is needed because isdigit is undefined for negative
// characters.
size_t processorLines() {
    std::ifstream in("/proc/stat");
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 3 && line.starts_with("cpu") && std::isdigit(static_cast<unsigned char>(line[3])))
            ++count;
    return count;
}
} // namespace

TEST(TelemetrySampler, ThreeReadingsOfThisMachine) {
    TelemetrySampler sampler;
    std::vector<TelemetrySample> readings;
    for (int i = 0; i < 3; ++i) {
        // A second between samples gives the tick counters time to grow; no wait is needed before
        // the first.
        if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
        readings.push_back(sampler.sample());
    }
    const auto memory = meminfoKiB();
    const size_t processors = processorLines();
    const TelemetrySample& first = readings.front();
    EXPECT_TRUE(first.cores.empty());
    EXPECT_EQ(first.diskReadRate + first.diskWriteRate + first.networkInRate + first.networkOutRate, 0);
    // Starts at the second reading, since the first has no per-core loads to count or bound.
    for (size_t i = 1; i < readings.size(); ++i) {
        const TelemetrySample& s = readings[i];
        EXPECT_EQ(s.cores.size(), processors);
        for (double load : s.cores) {
            EXPECT_GE(load, 0);
            EXPECT_LE(load, 1);
        }
        EXPECT_GE(s.cpu, 0);
        EXPECT_LE(s.cpu, 1);
        for (double rate : {s.diskReadRate, s.diskWriteRate, s.networkInRate, s.networkOutRate, s.swapInRate})
            EXPECT_GE(rate, 0);
        EXPECT_EQ(s.memory.physical, memory.at("MemTotal") * 1024);
        EXPECT_LE(s.memory.swapUsed, memory.at("SwapTotal") * 1024);
        EXPECT_EQ(s.loadAverage.size(), 3u);
        EXPECT_GT(s.processes, 0);
        // The uptime is read again after the sampling, about a second later than for the second
        // reading, so a few seconds of difference are allowed.
        EXPECT_NEAR(s.uptime, SystemCounters::uptime(), 5.0);
        std::printf("reading %zu: cpu %.1f%% over %zu cores, memory %lld of %lld MiB, disk %.0f/%.0f B/s, "
                    "network %.0f/%.0f B/s, load %.2f, %d processes, up %.0f s\n",
                    i, s.cpu * 100, s.cores.size(), (long long)((s.memory.appMemory + s.memory.wired) >> 20),
                    (long long)(s.memory.physical >> 20), s.diskReadRate, s.diskWriteRate, s.networkInRate,
                    s.networkOutRate, s.loadAverage[0], s.processes, s.uptime);
    }
}
