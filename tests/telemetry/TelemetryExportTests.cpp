/*
 * Checks the text TelemetryExport produces: the CSV of readings, the CSV of programs, the JSON of
 * machine facts and the folder holding the three. machine() and reading() supply fixed facts and a
 * fixed reading; tests copy them and change a few fields, so the expected strings depend on their
 * exact numbers. Early tests call the formatting functions directly, while later ones go through
 * write() into a FixtureTree folder and read the results back with slurp(). The last test starts
 * further up, with MachineInfo and TelemetrySampler reading made-up kernel files, and follows the
 * numbers into the exported text.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "FixtureTree.h"
#include "readings/MachineInfo.h"
#include "telemetry/TelemetryExport.h"
#include "telemetry/TelemetrySampler.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

// Every column: a processor with efficiency cores and a system-on-chip's sensor.
const char* header =
    "time,cpu_pct,p_cores_pct,e_cores_pct,gpu_pct,memory_used_bytes,app_memory_bytes,wired_bytes,"
    "compressed_bytes,swap_used_bytes,swap_in_bytes_per_s,swap_out_bytes_per_s,"
    "disk_read_bytes_per_s,disk_write_bytes_per_s,network_in_bytes_per_s,network_out_bytes_per_s,"
    "power_w,soc_temp_c,fan_rpm,load_1m,processes,thermal_state\n";
// A processor of one kind of core and no temperature sensor: neither column is there.
const char* plainHeader =
    "time,cpu_pct,gpu_pct,memory_used_bytes,app_memory_bytes,wired_bytes,"
    "compressed_bytes,swap_used_bytes,swap_in_bytes_per_s,swap_out_bytes_per_s,"
    "disk_read_bytes_per_s,disk_write_bytes_per_s,network_in_bytes_per_s,network_out_bytes_per_s,"
    "power_w,fan_rpm,load_1m,processes,thermal_state\n";

// Leaves efficiencyCores and computerName unset. Without the first, a CSV with no readings has no
// cores columns; without the second, the JSON falls back to marketingName, so "Mac" is the name
// expected until a test sets computerName.
MachineInfo machine() {
    MachineInfo m;
    m.modelIdentifier = "ThinkPad X1/Gen 9";
    m.marketingName = "Mac";
    m.chip = "Example CPU";
    m.memory = 17179869184;
    m.cores = 8;
    m.osVersion = "Debian GNU/Linux 12 (bookworm)";
    return m;
}

TelemetrySample reading() {
    TelemetrySample s;
    // The time is 14:05:09.9 UTC. The extra 900 ms prove that times are cut to whole seconds,
    // since 14:05:09Z is expected and not 14:05:10Z.
    s.date = std::chrono::system_clock::time_point(std::chrono::seconds(1772373909)) +
             std::chrono::milliseconds(900);
    s.cpu = 0.123456;
    // The efficiency cores come first. With four of them their mean is (0.1 + 0.3 + 0.2 + 0.2) / 4
    // = 0.2, written as 20.00, and the other two give (0.9 + 0.5) / 2 = 0.7, written as 70.00.
    s.cores = {0.1, 0.3, 0.2, 0.2, 0.9, 0.5};
    s.efficiencyCores = 4;
    s.memory.appMemory = 1000;
    s.memory.wired = 200;
    s.memory.compressed = 30;
    s.memory.swapUsed = 4096;
    s.swapInRate = 2047.6;
    // Not-a-number here and infinity below must turn into empty cells, while a rate left at its
    // default, such as diskWriteRate, still prints as 0.
    s.swapOutRate = std::numeric_limits<double>::quiet_NaN();
    s.diskReadRate = std::numeric_limits<double>::infinity();
    s.networkInRate = 0.4;
    s.systemWatts = 12.5;
    s.temperatures.soc = 61.25;
    s.temperatures.socSource = Temperatures::Source::chip;
    s.loadAverage = {1.5, 1, 0.5};
    s.processes = 312;
    s.thermalState = ThermalState::serious;
    // The JSON drops the fraction and gives 3600, unlike the CSV rates, which are rounded.
    s.uptime = 3600.9;
    return s;
}

// A file that cannot be opened reads as an empty string, so a missing export shows up as a text
// mismatch and not as an error of its own.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(TelemetryExport, NumberAndFieldForms) {
    struct Case {
        std::optional<double> value;
        int decimals;
        const char* text;
    } numbers[] = {
        {12.3456, 2, "12.35"},
        {2047.6, 0, "2048"},
        {-1.5, 1, "-1.5"},
        {0, 2, "0.00"},
        {1e9, 0, "1000000000"},
        {std::nullopt, 2, ""},
        {std::numeric_limits<double>::quiet_NaN(), 2, ""},
        {-std::numeric_limits<double>::infinity(), 0, ""},
    };
    // A value that is absent, not a number or infinite gives an empty text whatever the decimals.
    // Finite ones are rounded to the decimals asked for and written without an exponent, so 1e9
    // stays 1000000000.
    for (const auto& c : numbers)
        EXPECT_EQ(TelemetryExport::number(c.value, c.decimals), c.text);

    // Quotes go around a field holding a comma, a quote or a line break, and an inner quote is
    // doubled. The byte sequences are the UTF-8 forms of U+0085 and U+2029, which count as line
    // breaks too. A tab alone does not call for quotes, and an empty field stays bare.
    struct Text {
        const char* in;
        const char* out;
    } fields[] = {
        {"Safari", "Safari"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"tab\tok", "tab\tok"},
        {"next\xc2\x85line", "\"next\xc2\x85line\""},
        {"para\xe2\x80\xa9", "\"para\xe2\x80\xa9\""},
        {"", ""},
    };
    for (const auto& c : fields)
        EXPECT_EQ(TelemetryExport::field(c.in), c.out) << c.in;
}

TEST(TelemetryExport, TelemetryRows) {
    // Without readings the header still comes out, and its cores columns follow the machine's
    // efficiencyCores alone.
    EXPECT_EQ(TelemetryExport::telemetryCSV({}, machine()), plainHeader);
    MachineInfo hybrid = machine();
    hybrid.efficiencyCores = 4;
    // No reading names a temperature sensor, so that column is cut from the full header; 11 is the
    // length of "soc_temp_c,".
    EXPECT_EQ(TelemetryExport::telemetryCSV({}, hybrid),
              std::string(header).replace(std::string(header).find("soc_temp_c,"), 11, ""));
    // A reading with no earlier one to measure against: the processors' load is no figure.
    TelemetrySample bare;
    bare.date = std::chrono::system_clock::time_point(std::chrono::seconds(0));
    // machine() has no efficiency cores, yet the cores columns appear, because one reading that
    // has them is enough. The second row must then fill the same columns with empty cells. Its
    // memory and rates print as 0, while load, graphics, power, temperature and fan stay empty.
    EXPECT_EQ(TelemetryExport::telemetryCSV({reading(), bare}, machine()),
              std::string(header) +
                  "2026-03-01T14:05:09Z,12.35,70.00,20.00,,1230,1000,200,30,4096,2048,,,0,0,0,12.50,61.25,,1."
                  "50,312,"
                  "serious\n"
                  "1970-01-01T00:00:00Z,,,,,0,0,0,0,0,0,0,0,0,0,0,,,,,0,nominal\n");
}

// The columns follow what the computer has: the cores' kinds, and the sensor the chip's figure
// came from (none: no column).
TEST(TelemetryExport, ColumnsFollowTheProcessorAndItsSensor) {
    // With no efficiency cores in the readings or in machine(), both cores columns must go while
    // cpu_pct stays.
    auto plain = [] {
        TelemetrySample s = reading();
        s.efficiencyCores = 0;
        return s;
    };
    struct Case {
        const char* name;
        Temperatures::Source source;
        std::optional<double> celsius;
        const char* column;
    };
    const Case cases[] = {
        {"the processor's own sensor", Temperatures::Source::processor, 58.5, "cpu_temp_c"},
        {"the mean of every sensor", Temperatures::Source::all, 44, "mean_temp_c"},
        {"a system-on-chip", Temperatures::Source::chip, 61.25, "soc_temp_c"},
        {"no sensor", Temperatures::Source::none, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetrySample first = plain(), last = plain();
        // Empty cores mark a reading without a measured load. Its cpu field still holds 0.123456,
        // so an empty cell in the first row shows that the export looks at cores before it prints
        // cpu.
        first.cores.clear();
        for (TelemetrySample* s : {&first, &last}) {
            s->temperatures.soc = c.celsius;
            s->temperatures.socSource = c.source;
        }
        const std::string csv = TelemetryExport::telemetryCSV({first, last}, machine());
        const std::string head = csv.substr(0, csv.find('\n'));
        EXPECT_EQ(head.find("cores_pct"), std::string::npos) << head;
        // Exactly the named column may appear, and none of the three for a null name. The null
        // test comes first in the expression, since building a std::string from a null pointer is
        // undefined.
        for (const char* column : {"cpu_temp_c", "mean_temp_c", "soc_temp_c"})
            EXPECT_EQ(head.find(column) != std::string::npos, c.column && std::string(column) == c.column)
                << head;
        std::vector<std::string> lines;
        // Takes only text that ends in a line break, so the three lines counted below also prove
        // that the last row is closed by one.
        for (size_t at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(csv.substr(at, end - at));
        ASSERT_EQ(lines.size(), 3u);
        // Equal comma counts mean that a row has as many cells as the header, so an omitted column
        // is omitted in the rows too. This works because none of these cells is a quoted text with
        // a comma inside.
        const auto commas = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
        EXPECT_EQ(commas(lines[1]), commas(lines[0]));
        EXPECT_EQ(commas(lines[2]), commas(lines[0]));
        EXPECT_TRUE(lines[1].starts_with("2026-03-01T14:05:09Z,,")) << lines[1];      // no figure yet
        EXPECT_TRUE(lines[2].starts_with("2026-03-01T14:05:09Z,12.35,")) << lines[2]; // measured
    }
}

TEST(TelemetryExport, ProgramRows) {
    std::vector<ProgramLoadWindow::Program> programs = {
        {"a", "a,b", 12.345, 50, 0, 2048, 3},
        {"q", "say \"x\"", 1, 2, 3, 4, 5},
    };
    // The first member, "a" or "q", does not reach the file; the second is the program column. The
    // loads are percentages already, so 50 prints as 50.00 and is not multiplied by 100 as a
    // reading's cpu is.
    EXPECT_EQ(TelemetryExport::programsCSV(programs),
              "program,avg_cpu_pct,peak_cpu_pct,now_cpu_pct,memory_bytes,processes\n"
              "\"a,b\",12.35,50.00,0.00,2048,3\n"
              "\"say \"\"x\"\"\",1.00,2.00,3.00,4,5\n");
    EXPECT_EQ(TelemetryExport::programsCSV({}),
              "program,avg_cpu_pct,peak_cpu_pct,now_cpu_pct,memory_bytes,processes\n");
}

TEST(TelemetryExport, MachineFacts) {
    // Keys come in alphabetical order, slashes are escaped and no line break follows the closing
    // brace. With no reading given, the keys that depend on one are left out and not written as
    // null or 0.
    EXPECT_EQ(TelemetryExport::machineJSON(machine(), std::nullopt, {}),
              "{\n"
              "  \"chip\" : \"Example CPU\",\n"
              "  \"cores\" : 8,\n"
              "  \"memory_bytes\" : 17179869184,\n"
              "  \"model\" : \"ThinkPad X1\\/Gen 9\",\n"
              "  \"name\" : \"Mac\",\n"
              "  \"os\" : \"Debian GNU\\/Linux 12 (bookworm)\",\n"
              "  \"sample_interval_s\" : 1,\n"
              "  \"samples\" : 0\n"
              "}");

    MachineInfo hybrid = machine();
    hybrid.performanceCores = 6;
    hybrid.efficiencyCores = 2;
    TelemetrySample last = reading();
    // Only the charge, the charging state and the source reach the JSON; the 9 watts do not appear
    // in it.
    last.power = PowerReading{.watts = 9, .onAC = true, .batteryPercent = 80, .charging = true};
    std::vector<TelemetrySample> history = {reading(), last};
    // 299 s before 14:05:09.9 is 14:00:10.9, cut to 14:00:10Z for window_start. The window comes
    // from the first and last entries of the history.
    history.front().date -= std::chrono::seconds(299);
    // memory_bytes is still the machine's 17179869184, because reading() sets no physical memory.
    // The check below gives the reading one, and that figure then replaces the installed size.
    EXPECT_EQ(TelemetryExport::machineJSON(hybrid, last, history),
              "{\n"
              "  \"battery_pct\" : 80,\n"
              "  \"charging\" : true,\n"
              "  \"chip\" : \"Example CPU\",\n"
              "  \"cores\" : 8,\n"
              "  \"efficiency_cores\" : 2,\n"
              "  \"memory_bytes\" : 17179869184,\n"
              "  \"model\" : \"ThinkPad X1\\/Gen 9\",\n"
              "  \"name\" : \"Mac\",\n"
              "  \"os\" : \"Debian GNU\\/Linux 12 (bookworm)\",\n"
              "  \"performance_cores\" : 6,\n"
              "  \"power_source\" : \"AC\",\n"
              "  \"sample_interval_s\" : 1,\n"
              "  \"samples\" : 2,\n"
              "  \"swap_used_bytes\" : 4096,\n"
              "  \"thermal_state\" : \"serious\",\n"
              "  \"uptime_s\" : 3600,\n"
              "  \"window_end\" : \"2026-03-01T14:05:09Z\",\n"
              "  \"window_start\" : \"2026-03-01T14:00:10Z\"\n"
              "}");

    // The memory the readings are parts of: the kernel's MemTotal, a little below the 24 GiB installed.
    MachineInfo installed = machine();
    installed.memory = 25'769'803'776;
    last.memory.physical = 25'272'553'472;
    EXPECT_NE(TelemetryExport::machineJSON(installed, last, {last}).find("\"memory_bytes\" : 25272553472,"),
              std::string::npos);

    // A default PowerReading is a power source that is not on AC and knows no charge. The source
    // and charging keys are written, but battery_pct is left out instead of showing 0.
    last.power = PowerReading{};
    auto onBattery = TelemetryExport::machineJSON(machine(), last, {last});
    EXPECT_NE(onBattery.find("\"power_source\" : \"Battery\""), std::string::npos);
    EXPECT_NE(onBattery.find("\"charging\" : false"), std::string::npos);
    EXPECT_EQ(onBattery.find("battery_pct"), std::string::npos);
}

// The monitor keeps its last 300 readings; when sampling fell behind they span more than five
// minutes (6 min 8 s here). The export holds the five minutes it promises, and names the computer
// as the windows do.
TEST(TelemetryExport, HoldsTheLastFiveMinutesAndTheComputersName) {
    std::vector<TelemetrySample> history;
    for (int i = 0; i < 300; ++i) {
        TelemetrySample s = reading();
        s.date += std::chrono::milliseconds(i * 1227); // 300 readings over 367 s
        history.push_back(s);
    }
    // The last reading lies 299 * 1227 ms = 366.873 s after the first. Reading 54 is 300.615 s
    // older than the last and must go; reading 55 is 299.388 s older and stays, so 55 are dropped
    // and 245 kept.
    const auto kept = TelemetryExport::lastFiveMinutes(history);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().date, history.back().date);
    EXPECT_LE(history.back().date - kept.front().date, std::chrono::seconds(300));
    const size_t dropped = history.size() - kept.size();
    // Stops the test when nothing was dropped, as dropped - 1 would wrap around and index far
    // outside the history. The next check then proves that the cut is not too early: the newest
    // dropped reading is really too old.
    ASSERT_GT(dropped, 0u);
    EXPECT_GT(history.back().date - history[dropped - 1].date, std::chrono::seconds(300));
    EXPECT_TRUE(TelemetryExport::lastFiveMinutes({}).empty());
    // All 300 share one date, so the limit is one of time and not of count.
    const std::vector<TelemetrySample> steady(300, reading());
    EXPECT_EQ(TelemetryExport::lastFiveMinutes(steady).size(), 300u);

    FixtureTree scratch;
    const std::string folder = scratch.root + "/out";
    MachineInfo named = machine();
    named.computerName = "vm";
    // Gets the untrimmed history, so the sample count and window_start checked below show that
    // write() does the trimming itself. The computerName set above must win over marketingName.
    ASSERT_TRUE(TelemetryExport::write(folder, named, history, {}));
    const std::string json = slurp(folder + "/machine.json");
    EXPECT_NE(json.find("\"samples\" : " + std::to_string(kept.size()) + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\" : \"vm\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"window_start\" : \"" + TelemetryExport::isoTime(kept.front().date) + "\""),
              std::string::npos)
        << json;
}

// The folder name uses local time to the minute, so the zone is fixed to UTC for the check and put
// back afterwards. The check is an EXPECT, which lets the restoring code run even when it fails.
TEST(TelemetryExport, FolderName) {
    const char* saved = getenv("TZ");
    // Copies the text, because setenv may overwrite or free what getenv pointed to. Afterwards
    // saved only tells whether TZ was set at all.
    std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    // The C library keeps its own idea of the zone, so it must be told to read TZ again here and
    // after the restore.
    tzset();
    EXPECT_EQ(
        TelemetryExport::folderName(std::chrono::system_clock::time_point(std::chrono::seconds(1772373909))),
        "Ostrilan telemetry 2026-03-01 14.05");
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TelemetryExport, WritesAndReplacesTheThreeFiles) {
    FixtureTree scratch;
    const std::string folder = scratch.root + "/out/Ostrilan telemetry 2026-03-01 14.05";
    ASSERT_TRUE(TelemetryExport::write(folder, machine(), {reading()}, {{"a", "a,b", 1, 2, 3, 4, 5}}));
    EXPECT_EQ(
        slurp(folder + "/programs.csv"),
        "program,avg_cpu_pct,peak_cpu_pct,now_cpu_pct,memory_bytes,processes\n\"a,b\",1.00,2.00,3.00,4,5\n");
    EXPECT_NE(slurp(folder + "/machine.json").find("\"samples\" : 1"), std::string::npos);

    // Writes into the same folder with nothing to export. The rows of the first call must be gone,
    // leaving headers alone, so the files are replaced and not appended to.
    ASSERT_TRUE(TelemetryExport::write(folder, machine(), {}, {}));
    EXPECT_EQ(slurp(folder + "/telemetry.csv"), plainHeader);
    EXPECT_EQ(slurp(folder + "/programs.csv"),
              "program,avg_cpu_pct,peak_cpu_pct,now_cpu_pct,memory_bytes,processes\n");
    const std::string json = slurp(folder + "/machine.json");
    EXPECT_NE(json.find("\"samples\" : 0"), std::string::npos);
    for (const char* key : {"window_start", "window_end", "uptime_s", "thermal_state", "swap_used_bytes",
                            "power_source", "battery_pct", "charging"})
        EXPECT_EQ(json.find(key), std::string::npos) << key;
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 3u); // no temporary files left behind
}

TEST(TelemetryExport, FailsBeforeWritingWhenTheFolderCannotBeMade) {
    FixtureTree scratch;
    scratch.write("plain-file", "not a folder\n");
    // A folder cannot be made below a plain file, whatever rights the user has, so this failure
    // does not depend on who runs the test.
    auto result = TelemetryExport::write(scratch.root + "/plain-file/export", machine(), {reading()}, {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Ostrilan could not create the folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch.root + "/plain-file/export"));
}

// A computer of one kind of core without sensors, 24 GiB installed of which the kernel manages a
// little less: read and sampled as the dashboard does, its export has neither cores' column nor a
// temperature, no load before the first measurement, and the kernel's memory.
TEST(TelemetryExport, AProcessorWithoutHybridCoresReadFromItsFiles) {
    FixtureTree desktop("desktop");
    desktop.write("proc/meminfo", "MemTotal:       24680228 kB\nMemFree:         4000000 kB\n"
                                  "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    // The kernel writes this number in hexadecimal: 0x8000000 is 134,217,728 bytes. The 192 block
    // folders made below then add up to 25,769,803,776 bytes, which is 24 GiB.
    desktop.write("sys/devices/system/memory/block_size_bytes", "8000000\n"); // 128 MiB blocks
    for (int block = 0; block < 192; ++block)
        fs::create_directories(desktop.root + "/sys/devices/system/memory/memory" + std::to_string(block));
    MachineInfo::Sources sources;
    sources.kernel = desktop.roots();
    sources.osRelease = desktop.root + "/etc/os-release";
    sources.machineInfo = desktop.root + "/etc/machine-info";
    const MachineInfo machine = MachineInfo::current(sources);
    ASSERT_EQ(machine.memory, 25'769'803'776); // what is installed
    // One sampler must take both readings, because the load comes from the growth of the counters
    // since its previous sample. The files are rewritten between the two calls for that reason.
    TelemetrySampler sampler(desktop.roots());
    std::vector<TelemetrySample> history = {sampler.sample()};
    desktop.write("proc/uptime", "51.00 100.00\n");
    desktop.write("proc/stat", "cpu0 110 0 50 1090 0 0 0 0 0 0\ncpu1 130 0 50 1070 0 0 0 0 0 0\n"
                               "cpu2 100 0 50 1100 0 0 0 0 0 0\ncpu3 140 0 50 1060 0 0 0 0 0 0\n");
    history.push_back(sampler.sample());

    const std::string folder = desktop.root + "/export";
    ASSERT_TRUE(TelemetryExport::write(folder, machine, history, {}));
    const std::string csv = slurp(folder + "/telemetry.csv");
    EXPECT_TRUE(csv.starts_with(plainHeader)) << csv;
    std::vector<std::string> rows;
    // Starts after the header line, so rows holds the two readings in the order of history.
    for (size_t at = csv.find('\n') + 1, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(csv.substr(at, end - at));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(rows[0].find(','), 3), ",,,") << rows[0]; // no CPU figure, no GPU
    EXPECT_EQ(rows[1].substr(rows[1].find(','), 7), ",20.00,") << rows[1];
    // 24680228 kB * 1024 = 25272553472: the MemTotal carried by the reading wins over the
    // installed size in machine.
    EXPECT_NE(slurp(folder + "/machine.json").find("\"memory_bytes\" : 25272553472,"), std::string::npos);
}
