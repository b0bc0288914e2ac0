/*
 * Checks the sensor, fan, controller, graphics, disk, power and kernel counter readers against
 * known input. Most tests copy a fixture machine, pass its `roots()` to a reader and compare the
 * figures, then often rewrite a file and read again to see the change or the fallback. The
 * controller tests use `FakeController` instead, and the pure rules (classifying, condensing,
 * decoding, percentages, counter growth) are called directly with tables of cases. Absent hardware
 * has to give an empty or zero result, not an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "FakeController.h"
#include "FixtureTree.h"
#include "telemetry/FanReader.h"
#include "telemetry/IOKitStats.h"
#include "telemetry/SMCReader.h"
#include "telemetry/SystemCounters.h"
#include "telemetry/TemperatureReader.h"

using namespace ostrilan;
using Kind = TemperatureReader::Kind;

// The flags are independent: a name gets one for every rule it meets, so "NAND tdie" is both flash
// and chip. A name that meets none still has a plain kind, which `condense` can use for the
// hottest value.
TEST(TemperatureReader, ProductNameRules) {
    struct Case {
        const char* name;
        Kind kind;
    } cases[] = {
        {"gas gauge battery", {.isBattery = true}},
        {"battery NAND", {.isBattery = true, .isSSD = true}},
        {"NAND CH0 temp", {.isSSD = true}},
        {"PMU tdie3", {.isSoC = true}},
        {"NAND tdie", {.isSSD = true, .isSoC = true}},
        {"SOC MTR Temp Sensor0", {.isSoC = true}},
        {"ACC MTR Temp Sensor1", {.isSoC = true}},
        {"Battery", {}}, // the rules are case-sensitive
        {"PMU TDIE", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureReader::classify(c.name), c.kind) << c.name;
}

// Chip and label decide together. Package-level readings count as processor, while "Core 3" and
// "Tccd1" stay plain, so single cores do not weigh on the chip mean. BAT0 is known by its chip
// name alone, as its label is empty.
TEST(TemperatureReader, LinuxSensorTable) {
    struct Case {
        const char* chip;
        const char* label;
        Kind kind;
    } cases[] = {
        {"k10temp", "Tctl", {.isSoC = true, .isProcessor = true}},
        {"k10temp", "Tdie", {.isSoC = true, .isProcessor = true}},
        {"k10temp", "Tccd1", {}},
        {"coretemp", "Package id 0", {.isSoC = true, .isProcessor = true}},
        {"coretemp", "Core 3", {}},
        {"nvme", "Composite", {.isSSD = true}},
        {"nvme", "Sensor 1", {}},
        {"BAT0", "", {.isBattery = true}},
        {"applesmc", "battery", {.isBattery = true}},
        {"acpitz", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureReader::classifyHwmon(c.chip, c.label), c.kind) << c.chip << " " << c.label;
    // Both zones feed the chip figure, but only the package zone is marked as the processor's,
    // which later decides the figure's source.
    EXPECT_EQ(TemperatureReader::classifyThermalZone("x86_pkg_temp"),
              (Kind{.isSoC = true, .isProcessor = true}));
    EXPECT_EQ(TemperatureReader::classifyThermalZone("soc_thermal"), Kind{.isSoC = true});
    EXPECT_EQ(TemperatureReader::classifyThermalZone("acpitz"), Kind{});
}

TEST(TemperatureReader, CondensesOnlyValuesStrictlyBetween5And130) {
    const Kind plain{}, soc{.isSoC = true}, flash{.isSSD = true}, battery{.isBattery = true};
    // Both limits are themselves excluded, so nothing is left and the result equals a default
    // `Temperatures`.
    EXPECT_EQ(TemperatureReader::condense({{plain, 5.0}, {plain, 130.0}}), Temperatures{});
    auto kept = TemperatureReader::condense({{plain, 5.1}, {plain, 129.9}, {plain, 5.0}, {plain, 130.0}});
    EXPECT_DOUBLE_EQ(*kept.soc, (5.1 + 129.9) / 2); // no chip sensor: the mean of all of them
    EXPECT_DOUBLE_EQ(*kept.hottest, 129.9);
    EXPECT_FALSE(kept.battery);
    EXPECT_FALSE(kept.ssd);

    // Comparing the whole struct also proves that battery values set neither the hottest value nor
    // the chip figure's fallback mean; only the battery mean, (30 + 32) / 2 = 31, is filled in.
    auto batteryOnly = TemperatureReader::condense({{battery, 30}, {battery, 32}});
    Temperatures expected;
    expected.battery = 31.0;
    EXPECT_EQ(batteryOnly, expected);

    // "battery NAND" counts only as battery; "NAND tdie" counts as chip and flash.
    auto mixed = TemperatureReader::condense({{TemperatureReader::classify("battery NAND"), 40},
                                              {TemperatureReader::classify("NAND tdie"), 50},
                                              {soc, 60},
                                              {flash, 30},
                                              {plain, 70}});
    // The chip mean is (50 + 60) / 2 = 55 and the flash mean (50 + 30) / 2 = 40, with "NAND tdie"
    // in both. The plain 70 stays out of the chip mean because chip sensors exist, yet it is the
    // hottest.
    EXPECT_DOUBLE_EQ(*mixed.battery, 40);
    EXPECT_DOUBLE_EQ(*mixed.soc, 55);
    EXPECT_DOUBLE_EQ(*mixed.ssd, 40);
    EXPECT_DOUBLE_EQ(*mixed.hottest, 70);
}

// What the chip figure was read from, so that the screens name it after its sensors.
TEST(TemperatureReader, ChipFigureKnowsItsSource) {
    using Source = Temperatures::Source;
    // The source is `processor` only if all the chip sensors used are the processor's; one other
    // chip sensor turns it into `chip`. Plain sensors matter only when there is no chip sensor.
    const Kind plain{}, chip{.isSoC = true}, processor{.isSoC = true, .isProcessor = true};
    struct Case {
        std::vector<TemperatureReader::Value> values;
        Source source;
    } cases[] = {
        {{{processor, 50}, {plain, 40}}, Source::processor},
        {{{processor, 50}, {chip, 60}}, Source::chip}, // not only the processor's
        {{{chip, 60}}, Source::chip},
        {{{plain, 40}, {plain, 44}}, Source::all}, // no chip sensor: the mean of them all
        {{}, Source::none},
        {{{plain, 200}}, Source::none}, // no usable value
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureReader::condense(c.values).socSource, c.source) << c.values.size();
}

TEST(TemperatureReader, ReadsTheLaptopsSensorsAndNothingOnTheDesktop) {
    FixtureTree laptop("laptop");
    TemperatureReader reader(laptop.roots());
    // coretemp 3, nvme 2, thinkpad 1, acpitz 1, the package zone, BAT0 (the mirrored acpitz zone
    // and the mouse battery are left out).
    EXPECT_EQ(reader.sensorCount(), 9u);
    Temperatures t = reader.read();
    EXPECT_DOUBLE_EQ(*t.soc, 61.0);      // coretemp package and the package zone
    EXPECT_EQ(t.socSource, Temperatures::Source::processor); // named "CPU" on screen
    EXPECT_DOUBLE_EQ(*t.hottest, 129.9); // the 130-degree core is ignored
    EXPECT_DOUBLE_EQ(*t.ssd, 41.85);     // nvme Composite; the 5-degree sensor is ignored
    EXPECT_DOUBLE_EQ(*t.battery, 31.2);  // tenths of a degree

    // The same reader must return the new value, so `read` has to open the files again each time.
    // Inputs are in thousandths of a degree: 44000 is 44.0.
    laptop.write("sys/class/hwmon/hwmon1/temp1_input", "44000\n");
    EXPECT_DOUBLE_EQ(*reader.read().ssd, 44.0);

    FixtureTree desktop("desktop");
    TemperatureReader none(desktop.roots());
    EXPECT_EQ(none.sensorCount(), 0u);
    // With no sensors each figure stays absent, rather than zero, which would look like a real
    // temperature.
    EXPECT_EQ(none.read(), Temperatures{});
}

TEST(SMCReader, DecodesNumbersByType) {
    // "fpe2" is big-endian with two fraction bits: 0x1F40 is 8000, and 8000 / 4 = 2000. "ui16" is
    // big-endian too: 0x0BB8 is 3000. "ui8 " takes the first byte and accepts extra ones, while
    // the two-byte types refuse any other length. A type without a rule, such as "sp78", gives no
    // value.
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        std::optional<double> value;
    } cases[] = {
        {"fpe2", {0x1F, 0x40}, 2000.0},
        {"ui16", {0x0B, 0xB8}, 3000.0},
        {"ui8 ", {0x07, 0x01}, 7.0},
        {"flt ", floatBytes(1234.5f), 1234.5},
        {"flt ", {0x00, 0x00, 0x80}, std::nullopt}, // three bytes
        {"fpe2", {0x1F}, std::nullopt},
        {"ui16", {0x0B, 0xB8, 0x00}, std::nullopt},
        {"ui8 ", {}, std::nullopt},
        {"sp78", {0x1F, 0x40}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SMCReader::decode(c.type, c.bytes), c.value) << c.type << " of " << c.bytes.size();
}

TEST(SMCReader, KeyCodesAndParameterBlockLayout) {
    // The first character lands in the highest byte: F, N, u, m are 0x46, 0x4E, 0x75, 0x6D.
    EXPECT_EQ(SMCReader::fourCC("FNum"), 0x464E756Du);
    SMCReader::Param p;
    p.setKey(SMCReader::fourCC("FNum"));
    p.setDataSize(2);
    p.setCommand(SMCReader::Param::readValue);
    // The size and offsets are a binary layout shared with the controller: key at 0, data size at
    // 28, command at 42. Checking raw bytes catches a moved field that the setters and getters,
    // agreeing with each other, would hide.
    EXPECT_EQ(p.bytes.size(), 80u);
    EXPECT_EQ(p.bytes[0], 0x6D); // little-endian: the last character first
    EXPECT_EQ(p.bytes[3], 0x46);
    EXPECT_EQ(p.bytes[28], 2);
    EXPECT_EQ(p.bytes[42], 5);
}

TEST(SMCReader, FansThroughTheController) {
    auto controller = std::make_unique<FakeController>();
    controller->keys = {
        {"FNum", {"ui8 ", {2}}},
        {"F0Ac", {"flt ", floatBytes(1200)}},
        // F0Mx unreadable: 6000; F1Ac unreadable: the second fan is left out
        {"F1Mx", {"flt ", floatBytes(6500)}},
        {"PSTR", {"flt ", floatBytes(18.5f)}},
    };
    // Ownership moves into `smc` on the next line; this plain pointer is kept to count the calls
    // and is valid only while `smc` holds the controller.
    auto* fake = controller.get();
    SMCReader smc(std::move(controller));
    EXPECT_EQ(smc.fanCount(), 2);
    EXPECT_EQ(smc.fans(), (std::vector<FanReading>{{1200, 6000}}));
    // The fan queries above have already raised the counter, so it starts again for the single
    // key.
    fake->calls = 0;
    EXPECT_DOUBLE_EQ(*smc.number("PSTR"), 18.5);
    EXPECT_EQ(fake->calls, 2); // one info call and one read call per key

    // A negative speed is raised to 0 and the fan is kept, unlike a fan whose speed cannot be
    // read, which is dropped.
    auto negative = std::make_unique<FakeController>();
    negative->keys = {{"FNum", {"ui8 ", {1}}}, {"F0Ac", {"flt ", floatBytes(-5)}}};
    EXPECT_EQ(SMCReader(std::move(negative)).fans(), (std::vector<FanReading>{{0, 6000}}));

    // The controller is connected but knows no key, so even the fan count fails and the list is
    // empty.
    SMCReader noCount(std::make_unique<FakeController>());
    EXPECT_TRUE(noCount.fans().empty());

    SMCReader none; // this machine has no controller
    EXPECT_FALSE(none.connected());
    EXPECT_TRUE(none.fans().empty());
    EXPECT_FALSE(none.number("PSTR"));
}

TEST(FanReader, ReadsHwmonFans) {
    FixtureTree laptop("laptop");
    FanReader fans(laptop.roots());
    EXPECT_EQ(fans.read(), (std::vector<FanReading>{{2100, 6000}, {3400, 6500}}));
    // A speed that does not parse drops that fan instead of reporting 0, and the other fan keeps
    // its own maximum. The reader is the one built before the write, so speeds are read afresh.
    laptop.write("sys/class/hwmon/hwmon2/fan1_input", "garbage\n");
    EXPECT_EQ(fans.read(), (std::vector<FanReading>{{3400, 6500}}));

    FixtureTree desktop("desktop");
    EXPECT_TRUE(FanReader(desktop.roots()).read().empty());
}

TEST(IOKitStats, GraphicsDiskAndPowerOfTheLaptop) {
    FixtureTree laptop("laptop");
    auto gpu = IOKitStats::gpu(laptop.roots());
    ASSERT_TRUE(gpu);
    // Utilization is a fraction of 1, not a percentage.
    EXPECT_DOUBLE_EQ(gpu->utilization, 0.37);
    // The memory in use is the sum of the card's own video memory (512 MiB) and the system memory
    // mapped for it (1 MiB).
    EXPECT_EQ(gpu->memory, 536870912 + 1048576);
    EXPECT_FALSE(IOKitStats::gpuCoreCount(laptop.roots()));
    laptop.remove("sys/class/drm/card0/device/mem_info_vram_used");
    laptop.remove("sys/class/drm/card0/device/mem_info_gtt_used");
    // Without the memory files the card is still reported, with 0 bytes in use.
    EXPECT_EQ(IOKitStats::gpu(laptop.roots())->memory, 0);

    // Only the whole physical disk counts: not its partition, loop, dm, zram or md.
    auto disk = IOKitStats::diskBytes(laptop.roots());
    // The kernel counts disk traffic in sectors of 512 bytes whatever the disk's own sector size,
    // hence 20000 * 512 = 10240000 bytes.
    EXPECT_EQ(disk.read, 20000u * 512);
    EXPECT_EQ(disk.write, 10000u * 512);

    auto power = IOKitStats::power(laptop.roots());
    ASSERT_TRUE(power);
    EXPECT_EQ(power->batteryPercent, 80); // 4000 of 5000; the mouse battery is not the machine's
    EXPECT_DOUBLE_EQ(*power->watts, 12.5);
    EXPECT_FALSE(power->onAC);
    EXPECT_FALSE(power->charging);
    laptop.write("sys/class/power_supply/AC/online", "1\n");
    laptop.write("sys/class/power_supply/BAT0/status", "Charging\n");
    // The kernel's own percentage wins over the charge ratio, which would still give 80 here.
    laptop.write("sys/class/power_supply/BAT0/capacity", "93\n");
    laptop.remove("sys/class/power_supply/BAT0/power_now");
    power = IOKitStats::power(laptop.roots());
    EXPECT_TRUE(power->onAC);
    EXPECT_TRUE(power->charging);
    EXPECT_EQ(power->batteryPercent, 93);
    // A missing power file leaves the wattage absent, so it cannot be mistaken for a draw of 0
    // watts.
    EXPECT_FALSE(power->watts);

    auto energy = IOKitStats::energy(laptop.roots());
    ASSERT_EQ(energy.size(), 1u); // the package, not its core sub-zone
    EXPECT_EQ(energy.begin()->second.first, 1000000u);
}

TEST(IOKitStats, DesktopHasNoGraphicsBatteryOrEnergyCounters) {
    FixtureTree desktop("desktop");
    EXPECT_FALSE(IOKitStats::gpu(desktop.roots()));
    EXPECT_FALSE(IOKitStats::power(desktop.roots()));
    EXPECT_TRUE(IOKitStats::energy(desktop.roots()).empty());
    EXPECT_EQ(IOKitStats::diskBytes(desktop.roots()).read, 800u * 512);
    // A tree without any disk statistics reads as zero traffic.
    FixtureTree empty;
    EXPECT_EQ(IOKitStats::diskBytes(empty.roots()).write, 0u);
}

// Only the ratio matters, so the units cancel out. A full charge of 0 gives no value, which also
// avoids a division by zero.
TEST(IOKitStats, BatteryPercent) {
    EXPECT_EQ(IOKitStats::batteryPercent(80, 100), 80);
    EXPECT_EQ(IOKitStats::batteryPercent(4000, 5000), 80);
    EXPECT_EQ(IOKitStats::batteryPercent(4999, 10000), 49); // the fraction is dropped
    EXPECT_FALSE(IOKitStats::batteryPercent(10, 0));
}

TEST(SystemCounters, KernelCountersOfTheLaptop) {
    FixtureTree laptop("laptop");
    laptop.write("proc/stat",
                 "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 10 1 5 100 3 1 1 2 7 0\ncpu1 1 0 0 1\nbtime 12\n");
    // For cpu0 the busy ticks are 10 + 1 + 5 + 1 + 1 + 2 = 20, and idle 100 and I/O wait 3 bring
    // the total to 123. The guest ticks (7) are left out because the kernel already counts them in
    // user time. The summary "cpu" line is skipped, and cpu1's short line reads its missing fields
    // as 0.
    EXPECT_EQ(SystemCounters::cpuTicks(laptop.roots()),
              (std::vector<SystemCounters::CpuTicks>{{0, 20, 123}, {1, 1, 2}}));
    EXPECT_EQ(SystemCounters::efficiencyProcessors(laptop.roots()), (std::vector<int>{2, 3, 4, 5}));

    auto network = SystemCounters::networkBytes(laptop.roots());
    ASSERT_EQ(network.size(), 1u); // wlan0; not lo or the bridge
    EXPECT_EQ(network["wlan0"], (SystemCounters::InterfaceBytes{4294967000u, 82782u}));

    EXPECT_EQ(SystemCounters::loadAverage(laptop.roots()), (std::vector<double>{1.25, 0.80, 0.50}));
    EXPECT_DOUBLE_EQ(SystemCounters::uptime(laptop.roots()), 100.0);
    EXPECT_EQ(SystemCounters::processCount(laptop.roots()), 3);
    EXPECT_EQ(SystemCounters::bootDate(laptop.roots()),
              std::chrono::system_clock::time_point(std::chrono::seconds(12)));

    FixtureTree empty;
    EXPECT_TRUE(SystemCounters::cpuTicks(empty.roots()).empty());
    EXPECT_TRUE(SystemCounters::networkBytes(empty.roots()).empty());
    EXPECT_EQ(SystemCounters::loadAverage(empty.roots()), (std::vector<double>{0, 0, 0}));
    // One bad number voids all three averages, so valid values are never paired with a made-up
    // one.
    empty.write("proc/loadavg", "high 0.1 0.2\n");
    EXPECT_EQ(SystemCounters::loadAverage(empty.roots()), (std::vector<double>{0, 0, 0}));
    EXPECT_DOUBLE_EQ(SystemCounters::uptime(empty.roots()), 0);
}

// The repeated count lists the processes again only when a task was started or reaped: with both
// marks unchanged a process folder that appeared is not seen, with either changed it is; marks that
// cannot be read always list.
TEST(SystemCounters, ProcessCounterListsAgainWhenTasksChange) {
    FixtureTree machine;
    machine.write("proc/loadavg", "0.10 0.20 0.30 1/200 4321\n");
    machine.write("proc/stat", "cpu0 1 0 0 1\nprocesses 5000\nprocs_running 1\n");
    machine.write("proc/1/stat", "");
    machine.write("proc/22/stat", "");
    SystemCounters::ProcessCounter counter;
    EXPECT_EQ(counter.count(machine.roots()), 2);

    // Both marks are unchanged, so the count stays at 2 although a third process folder now
    // exists.
    machine.write("proc/333/stat", "");
    EXPECT_EQ(counter.count(machine.roots()), 2);
    // The total of tasks ever started goes from 5000 to 5001, which makes the counter list the
    // folders again.
    machine.write("proc/stat", "cpu0 1 0 0 1\nprocesses 5001\nprocs_running 1\n");
    EXPECT_EQ(counter.count(machine.roots()), 3);

    machine.remove("proc/22");
    // An exit does not raise the total started; the number of existing tasks, 200 to 199, is what
    // shows it.
    machine.write("proc/loadavg", "0.10 0.20 0.30 1/199 4321\n");
    EXPECT_EQ(counter.count(machine.roots()), 2);

    // The cut line has lost its task figures, so from here each count lists the folders, and 55555
    // is seen though neither file changed after 4444.
    machine.write("proc/loadavg", "0.10 0.20\n");
    machine.write("proc/4444/stat", "");
    EXPECT_EQ(counter.count(machine.roots()), 3);
    machine.write("proc/55555/stat", "");
    EXPECT_EQ(counter.count(machine.roots()), 4);
}

// Counters at the 64-bit limit, as a fixture root can hold: sums and products stop at the limit,
// a figure the clock or an int cannot hold is passed over, and the rest reads as usual.
TEST(SystemCounters, ExtremeCountersSaturate) {
    constexpr uint64_t most = UINT64_MAX;
    FixtureTree laptop("laptop");
    laptop.write("proc/stat", "cpu0 18446744073709551615 18446744073709551615 0 5 0 0 0 0\n"
                              "cpu99999999999 1 1 1 1\ncpu1 1 0 0 1\nbtime 9223372036854775807\n");
    // For cpu0 user plus nice would wrap, so both sums stop at the limit. The processor number
    // 99999999999 does not fit an int and its line is skipped without losing cpu1 after it.
    EXPECT_EQ(SystemCounters::cpuTicks(laptop.roots()),
              (std::vector<SystemCounters::CpuTicks>{{0, most, most}, {1, 1, 2}}));
    // The time is taken before the call, so a boot date replaced by the current time cannot be
    // earlier than it.
    const auto now = std::chrono::system_clock::now();
    EXPECT_GE(SystemCounters::bootDate(laptop.roots()), now); // past the clock: taken as now

    laptop.write("sys/class/drm/card0/device/mem_info_vram_used", "9223372036854775807\n");
    laptop.write("sys/class/drm/card0/device/mem_info_gtt_used", "9223372036854775807\n");
    EXPECT_EQ(IOKitStats::gpu(laptop.roots())->memory, INT64_MAX);

    laptop.write("sys/block/sda/device/vendor", "x\n");
    // The written sectors are 2^55, and 2^55 * 512 = 2^64 is just one more than 64 bits hold. The
    // further sectors of sda must not wrap the totals back to a small number.
    laptop.write("proc/diskstats", " 259 0 nvme0n1 1 0 18446744073709551615 1 1 0 36028797018963968 1 0 1 1\n"
                                   "   8 0 sda 1 0 5 1 1 0 7 1 0 1 1\n");
    auto disk = IOKitStats::diskBytes(laptop.roots());
    EXPECT_EQ(disk.read, most);
    EXPECT_EQ(disk.write, most);

    // The product with 100 stops at INT64_MAX before the division, so equal extremes give 1. In
    // the second case the quotient is too large for an int and stops at INT32_MAX.
    EXPECT_EQ(IOKitStats::batteryPercent(INT64_MAX, INT64_MAX), 1);
    EXPECT_EQ(IOKitStats::batteryPercent(INT64_MAX, 100), INT32_MAX);
}

TEST(SystemCounters, CounterGrowthWrapsAt32BitsOnly) {
    EXPECT_EQ(SystemCounters::counterGrowth(100, 350), 250u);
    // A drop from a value below 2^32 is taken as a 32-bit wrap: 296 up to 4294967296, plus 200,
    // makes 496.
    EXPECT_EQ(SystemCounters::counterGrowth(4294967000u, 200), 496u);
    // A 64-bit counter that goes down was reset (the interface came back): no growth is known.
    EXPECT_EQ(SystemCounters::counterGrowth(uint64_t(1) << 40, 200), 0u);
}

TEST(SystemCounters, ThermalStateFromTripPoints) {
    FixtureTree laptop("laptop");
    EXPECT_EQ(SystemCounters::thermalState(laptop.roots()), ThermalState::nominal);
    laptop.write("sys/class/thermal/thermal_zone1/temp", "95000\n");
    EXPECT_EQ(SystemCounters::thermalState(laptop.roots()), ThermalState::serious);
    // Zone 1 still reads 95 degrees, so the result shows that the worst zone decides.
    laptop.write("sys/class/thermal/thermal_zone0/temp", "128000\n");
    EXPECT_EQ(SystemCounters::thermalState(laptop.roots()), ThermalState::critical);
    FixtureTree desktop("desktop");
    EXPECT_EQ(SystemCounters::thermalState(desktop.roots()), ThermalState::nominal);
    EXPECT_STREQ(toString(ThermalState::serious), "serious");
}
