/*
 * Writes a folder with recent telemetry as two CSV tables and a JSON description of the machine.
 * write first cuts the history to its last five minutes, then builds each text in memory and hands
 * it to the atomic file writer, stopping at the first failure. The table of readings decides its
 * optional columns once from the whole history, so header and rows must follow the same choices in
 * the same order. Figures that are missing become blank CSV fields or left-out JSON members, which
 * keeps them apart from a real 0.
 */
#include "telemetry/TelemetryExport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"

namespace ostrilan::TelemetryExport {

namespace {

std::string integer(int64_t value) {
    return std::to_string(value);
}

// A character whose first code point is a line break: U+000A…U+000D, U+0085, U+2028, U+2029.
bool holdsLineBreak(std::string_view text) {
    // Works on UTF-8 bytes: U+0085 is C2 85, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The
    // index checks keep a sequence cut off at the end from being read past the text.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (c >= 0x0A && c <= 0x0D) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

// The sorted, pretty-printed form: two blanks of indentation, "key" : value, "/" escaped, no final
// line feed.
std::string prettyObject(const nlohmann::json& object) {
    const auto scalar = [](const nlohmann::json& value) {
        // With the replace handler, bytes that are not valid UTF-8 become the replacement
        // character; the default handler would throw, and a name from outside could then stop the
        // export.
        std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string escaped;
        escaped.reserve(text.size());
        for (char c : text) {
            // In dumped JSON a slash can occur only inside a string, so escaping each one in the
            // finished text is correct for numbers and booleans too.
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        return escaped;
    };
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : object.items()) { // nlohmann keeps object keys sorted
        if (!first) out += ",\n";
        first = false;
        out += "  " + scalar(nlohmann::json(key)) + " : " + scalar(value);
    }
    out += "\n}";
    return out;
}

} // namespace

// The nested braces take the precision from the second argument: 12.5 with 2 decimals gives
// "12.50". An absent, infinite or not-a-number value gives an empty field, since none of them is a
// figure a table can hold.
std::string number(std::optional<double> value, int decimals) {
    if (!value || !std::isfinite(*value)) return "";
    return fmt::format("{:.{}f}", *value, decimals);
}

// Text is quoted only when a comma, a quote or a line break would disturb the table, and quotes
// inside it are doubled: a "b", c becomes "a ""b"", c".
std::string field(std::string_view text) {
    if (text.find(',') == std::string_view::npos && text.find('"') == std::string_view::npos &&
        !holdsLineBreak(text))
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
    // Floor rounds down on both sides of the epoch: half a second before it gives -1, where a
    // plain cast would give 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string folderName(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    // Local time to the minute, with a dot between hour and minute because a colon is awkward in
    // file names. Two calls within the same minute give the same name.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H.%M", &local);
    return std::string("Ostrilan telemetry ") + buffer;
}

bool hybrid(const MachineInfo& machine, const std::vector<TelemetrySample>& history) {
    // The machine's own description is enough; failing that, one reading with efficiency cores
    // turns the two extra columns on for the whole table.
    if (machine.efficiencyCores.value_or(0) > 0) return true;
    return std::any_of(history.begin(), history.end(),
                       [](const TelemetrySample& s) { return s.efficiencyCores > 0; });
}

namespace {

// The chip temperature's column, named after the sensor the readings had; none without one.
std::optional<std::string> temperatureColumn(const std::vector<TelemetrySample>& history) {
    // Goes from newest to oldest, so the latest reading with a chip temperature names the column
    // for all rows. When no reading has one, the column is left out.
    for (auto s = history.rbegin(); s != history.rend(); ++s) {
        if (!s->temperatures.soc) continue;
        switch (s->temperatures.socSource) {
        case Temperatures::Source::processor:
            return "cpu_temp_c";
        case Temperatures::Source::all:
            return "mean_temp_c";
        case Temperatures::Source::chip:
        case Temperatures::Source::none:
            return "soc_temp_c";
        }
    }
    return std::nullopt;
}

} // namespace

std::string telemetryCSV(const std::vector<TelemetrySample>& history, const MachineInfo& machine) {
    // Both choices hold for the entire table. Each is tested again for every row, and a row that
    // decided for itself would shift its later fields under the wrong headings.
    const bool cores = hybrid(machine, history);
    const std::optional<std::string> temperature = temperatureColumn(history);
    std::vector<std::string> header = {"time", "cpu_pct"};
    if (cores) header.insert(header.end(), {"p_cores_pct", "e_cores_pct"});
    header.insert(header.end(),
                  {"gpu_pct", "memory_used_bytes", "app_memory_bytes", "wired_bytes", "compressed_bytes",
                   "swap_used_bytes", "swap_in_bytes_per_s", "swap_out_bytes_per_s", "disk_read_bytes_per_s",
                   "disk_write_bytes_per_s", "network_in_bytes_per_s", "network_out_bytes_per_s", "power_w"});
    if (temperature) header.push_back(*temperature);
    header.insert(header.end(), {"fan_rpm", "load_1m", "processes", "thermal_state"});
    std::string text;
    for (size_t i = 0; i < header.size(); ++i)
        text += (i ? "," : "") + header[i];
    text += '\n';
    std::vector<std::string> fields;
    fields.reserve(header.size());
    for (const auto& s : history) {
        const auto& m = s.memory;
        // The first reading has no earlier one to measure the processors' load against.
        const bool measured = !s.cores.empty();
        // Loads are fractions and the columns are percentages, so 0.256 is written as 25.60. A
        // reading without per-core figures gets blanks, as a 0 would look like an idle machine.
        auto load = [measured](double fraction) {
            return measured ? std::optional(fraction * 100) : std::nullopt;
        };
        const std::optional<double> gpu = s.gpu ? std::optional(*s.gpu * 100) : std::nullopt;
        const std::optional<double> load1 =
            s.loadAverage.empty() ? std::nullopt : std::optional(s.loadAverage.front());
        fields.clear();
        fields.push_back(isoTime(s.date));
        fields.push_back(number(load(s.cpu), 2));
        if (cores) {
            fields.push_back(number(load(s.performanceLoad()), 2));
            fields.push_back(number(load(s.efficiencyLoad()), 2));
        }
        // The order must match the header from gpu_pct to power_w. Used memory is not a figure of
        // its own but the sum of the three that follow it: app, wired and compressed.
        for (std::string field :
             {number(gpu, 2), integer(m.appMemory + m.wired + m.compressed), integer(m.appMemory),
              integer(m.wired), integer(m.compressed), integer(m.swapUsed), number(s.swapInRate, 0),
              number(s.swapOutRate, 0), number(s.diskReadRate, 0), number(s.diskWriteRate, 0),
              number(s.networkInRate, 0), number(s.networkOutRate, 0), number(s.systemWatts, 2)})
            fields.push_back(std::move(field));
        // Depends on the column, not on this reading, so a row without a temperature still gets
        // its blank field and stays aligned.
        if (temperature) fields.push_back(number(s.temperatures.soc, 2));
        for (std::string field : {number(s.fanRPM(), 0), number(load1, 2), integer(s.processes),
                                  std::string(toString(s.thermalState))})
            fields.push_back(std::move(field));
        // Joined without quoting, since these fields are numbers, UTC times, fixed state names or
        // blanks, none of which holds a comma or a quote.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ',';
            text += fields[i];
        }
        text += '\n';
    }
    return text;
}

// The name is the one free text here and goes through field; the rest are plain numbers. Rows keep
// the caller's order, and the processor figures are written as given, without the factor of 100
// that the readings' fractions need.
std::string programsCSV(const std::vector<ProgramLoadWindow::Program>& programs) {
    std::string text = "program,avg_cpu_pct,peak_cpu_pct,now_cpu_pct,memory_bytes,processes\n";
    for (const auto& p : programs)
        text += field(p.name) + ',' + number(p.average, 2) + ',' + number(p.peak, 2) + ',' +
                number(p.current, 2) + ',' + integer(p.memory) + ',' + integer(p.processCount) + '\n';
    return text;
}

std::string machineJSON(const MachineInfo& machine, const std::optional<TelemetrySample>& latest,
                        const std::vector<TelemetrySample>& history) {
    nlohmann::json object = nlohmann::json::object();
    object["model"] = machine.modelIdentifier;
    // The name the windows show for this computer; a model's family name only where it has none.
    object["name"] = machine.computerName.empty() ? machine.marketingName : machine.computerName;
    object["chip"] = machine.chip;
    // The memory the kernel manages (MemTotal), which the readings' figures are parts of; the
    // installed amount only when no reading says.
    object["memory_bytes"] = latest && latest->memory.physical > 0 ? latest->memory.physical : machine.memory;
    object["cores"] = machine.cores;
    object["os"] = machine.osVersion;
    object["samples"] = history.size();
    object["sample_interval_s"] = 1;
    // Core counts that are not known are left out instead of being written as null or 0.
    if (machine.performanceCores) object["performance_cores"] = *machine.performanceCores;
    if (machine.efficiencyCores) object["efficiency_cores"] = *machine.efficiencyCores;
    if (!history.empty()) {
        object["window_start"] = isoTime(history.front().date);
        object["window_end"] = isoTime(history.back().date);
    }
    if (latest) {
        // The cast drops the fraction of a second.
        object["uptime_s"] = int64_t(latest->uptime);
        object["thermal_state"] = toString(latest->thermalState);
        object["swap_used_bytes"] = latest->memory.swapUsed;
        if (latest->power) {
            object["power_source"] = latest->power->onAC ? "AC" : "Battery";
            if (latest->power->batteryPercent) object["battery_pct"] = *latest->power->batteryPercent;
            object["charging"] = latest->power->charging;
        }
    }
    return prettyObject(object);
}

// Expects the oldest reading first. The span is measured back from the newest reading, not from
// the clock, so an old history still yields its last five minutes. The limit itself is included:
// with the newest at 1000 s, a reading at 700 s is kept and one at 699 s is not.
std::vector<TelemetrySample> lastFiveMinutes(const std::vector<TelemetrySample>& history) {
    // The newest reading is looked up next, which an empty history does not have.
    if (history.empty()) return {};
    const auto from = history.back().date - std::chrono::seconds(300);
    auto first = std::find_if(history.begin(), history.end(),
                              [&](const TelemetrySample& s) { return s.date >= from; });
    return {first, history.end()};
}

std::expected<void, std::string> write(const std::string& folder, const MachineInfo& machine,
                                       const std::vector<TelemetrySample>& allHistory,
                                       const std::vector<ProgramLoadWindow::Program>& programs) {
    // Only the readings are cut to the span; the program list is written as the caller made it.
    const std::vector<TelemetrySample> history = lastFiveMinutes(allHistory);
    std::error_code error;
    // A folder that already exists is not an error, so an export into it goes on.
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("Ostrilan could not create the folder " + folder + ": " + error.message() +
                               ".");
    // The files are written one after another and a failure returns at once, so those already
    // written stay in the folder.
    if (auto written = AtomicFile::write(folder + "/telemetry.csv", telemetryCSV(history, machine)); !written)
        return written;
    if (auto written = AtomicFile::write(folder + "/programs.csv", programsCSV(programs)); !written)
        return written;
    // Stays absent for an empty history, and the JSON then holds only what the machine's
    // description gives, with a sample count of 0.
    std::optional<TelemetrySample> latest;
    if (!history.empty()) latest = history.back();
    return AtomicFile::write(folder + "/machine.json", machineJSON(machine, latest, history));
}

} // namespace ostrilan::TelemetryExport
