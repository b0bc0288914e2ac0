#include "telemetry/ProgramLoadWindow.h"

#include <algorithm>

namespace ostrilan {

void ProgramLoadWindow::record(const std::vector<AppMemoryUsage>& apps, Date now) {
    // Called with every sample on the main thread, with thousands of entries on a busy machine: a
    // reading holds each program by its slot, so recording costs a lookup and a few words an entry,
    // and dropping a reading touches only its own programs.
    Reading reading{now, {}};
    reading.cpu.reserve(apps.size());
    for (const auto& app : apps) {
        auto [found, added] = slots_.try_emplace(app.id, 0);
        if (added) {
            if (free_.empty()) {
                found->second = uint32_t(programs_.size());
                programs_.emplace_back();
            } else {
                found->second = free_.back();
                free_.pop_back();
            }
            programs_[found->second].id = app.id;
        }
        Seen& seen = programs_[found->second];
        seen.name = app.name;
        seen.memory = app.memory;
        seen.processCount = app.processCount;
        reading.cpu.emplace_back(found->second, app.cpu);
    }
    // One entry a program: the shares of entries with one id add up.
    std::stable_sort(reading.cpu.begin(), reading.cpu.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < reading.cpu.size(); ++i) {
        if (kept > 0 && reading.cpu[kept - 1].first == reading.cpu[i].first)
            reading.cpu[kept - 1].second += reading.cpu[i].second;
        else
            reading.cpu[kept++] = reading.cpu[i];
    }
    reading.cpu.resize(kept);
    for (const auto& [slot, cpu] : reading.cpu)
        ++programs_[slot].readings;
    readings_.push_back(std::move(reading));

    std::erase_if(readings_, [&](const Reading& r) {
        if (std::chrono::duration<double>(now - r.date).count() <= span_) return false;
        for (const auto& [slot, cpu] : r.cpu) {
            Seen& seen = programs_[slot];
            if (--seen.readings > 0) continue;
            slots_.erase(seen.id);
            seen = Seen{};
            free_.push_back(slot);
        }
        return true;
    });
}

std::vector<ProgramLoadWindow::Program> ProgramLoadWindow::busiest(size_t count) const {
    std::vector<Program> programs;
    if (readings_.empty()) return programs;
    // One pass over the kept readings, summing by slot. A reading without a program counts 0,
    // which the peak starts from.
    std::vector<double> sums(programs_.size(), 0.0), peaks(programs_.size(), 0.0),
        current(programs_.size(), 0.0);
    for (const auto& r : readings_)
        for (const auto& [slot, value] : r.cpu) {
            sums[slot] += value;
            peaks[slot] = std::max(peaks[slot], value);
        }
    for (const auto& [slot, value] : readings_.back().cpu)
        current[slot] = value;
    programs.reserve(slots_.size());
    for (size_t slot = 0; slot < programs_.size(); ++slot) {
        const Seen& seen = programs_[slot];
        if (seen.readings == 0) continue;
        programs.push_back(Program{seen.id, seen.name, sums[slot] / double(readings_.size()), peaks[slot],
                                   current[slot], seen.memory, seen.processCount});
    }
    // By average, then peak, then name descending; programs alike in all three by id.
    std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) {
        if (a.average != b.average) return a.average > b.average;
        if (a.peak != b.peak) return a.peak > b.peak;
        if (a.name != b.name) return a.name > b.name;
        return a.id < b.id;
    });
    if (programs.size() > count) programs.resize(count);
    return programs;
}

} // namespace ostrilan
