#include "telemetry/ProgramLoadWindow.h"

#include <algorithm>
#include <set>

namespace ostrilan {

void ProgramLoadWindow::record(const std::vector<AppMemoryUsage>& apps, Date now) {
    Reading reading{now, {}};
    for (const auto& app : apps)
        reading.cpu[app.id] += app.cpu;
    readings_.push_back(std::move(reading));
    for (const auto& app : apps)
        lastSeen_[app.id] = app;

    std::erase_if(readings_, [&](const Reading& r) {
        return std::chrono::duration<double>(now - r.date).count() > span_;
    });
    std::set<std::string> kept;
    for (const auto& r : readings_)
        for (const auto& [id, cpu] : r.cpu)
            kept.insert(id);
    std::erase_if(lastSeen_, [&](const auto& entry) { return !kept.contains(entry.first); });
}

std::vector<ProgramLoadWindow::Program> ProgramLoadWindow::busiest(size_t count) const {
    std::vector<Program> programs;
    if (readings_.empty()) return programs;
    programs.reserve(lastSeen_.size());
    for (const auto& [id, app] : lastSeen_)
        programs.push_back(Program{id, app.name, 0, 0, 0, app.memory, app.processCount});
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
