#include "telemetry/ProgramLoadWindow.h"

#include <algorithm>

namespace ostrilan {

void ProgramLoadWindow::record(const std::vector<AppMemoryUsage>& apps, Date now) {
    // Called with every sample on the main thread: the work follows the programs of this sample
    // and of the readings dropped, never every kept reading again, and keeps only the figures shown.
    Reading reading{now, {}};
    for (const auto& app : apps) {
        reading.cpu[app.id] += app.cpu;
        Seen& seen = lastSeen_[app.id];
        seen.name = app.name;
        seen.memory = app.memory;
        seen.processCount = app.processCount;
    }
    for (const auto& [id, cpu] : reading.cpu)
        ++lastSeen_[id].readings;
    readings_.push_back(std::move(reading));

    std::erase_if(readings_, [&](const Reading& r) {
        if (std::chrono::duration<double>(now - r.date).count() <= span_) return false;
        for (const auto& [id, cpu] : r.cpu)
            if (auto seen = lastSeen_.find(id); seen != lastSeen_.end() && --seen->second.readings == 0)
                lastSeen_.erase(seen);
        return true;
    });
}

std::vector<ProgramLoadWindow::Program> ProgramLoadWindow::busiest(size_t count) const {
    std::vector<Program> programs;
    if (readings_.empty()) return programs;
    programs.reserve(lastSeen_.size());
    for (const auto& [id, seen] : lastSeen_)
        programs.push_back(Program{id, seen.name, 0, 0, 0, seen.memory, seen.processCount});
    // The programs and every reading are sorted by id: one merge pass per reading rather than a
    // lookup per program and reading (500 programs over 150 readings stay well inside a frame). A
    // reading without a program counts 0, which the peak starts from.
    std::vector<double> sums(programs.size(), 0.0);
    for (const auto& r : readings_) {
        size_t i = 0;
        for (const auto& [id, value] : r.cpu) {
            while (i < programs.size() && programs[i].id < id)
                ++i;
            if (i == programs.size()) break;
            if (programs[i].id != id) continue;
            sums[i] += value;
            programs[i].peak = std::max(programs[i].peak, value);
        }
    }
    const auto& newest = readings_.back().cpu;
    for (size_t i = 0; i < programs.size(); ++i) {
        programs[i].average = sums[i] / double(readings_.size());
        if (auto found = newest.find(programs[i].id); found != newest.end())
            programs[i].current = found->second;
    }
    std::stable_sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) {
        if (a.average != b.average) return a.average > b.average;
        if (a.peak != b.peak) return a.peak > b.peak;
        return a.name > b.name;
    });
    if (programs.size() > count) programs.resize(count);
    return programs;
}

} // namespace ostrilan
