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
    for (const auto& [id, app] : lastSeen_) {
        Program p{id, app.name, 0, 0, 0, app.memory, app.processCount};
        double sum = 0;
        for (const auto& r : readings_) {
            auto found = r.cpu.find(id);
            const double value = found == r.cpu.end() ? 0 : found->second;
            sum += value;
            p.peak = std::max(p.peak, value);
        }
        p.average = sum / double(readings_.size());
        if (auto found = readings_.back().cpu.find(id); found != readings_.back().cpu.end())
            p.current = found->second;
        programs.push_back(std::move(p));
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
