// The application model the benchmarks build: its data in their own folder, and nothing read from
// this computer (no app index, volume, machine facts or notifications) unless a benchmark adds it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "appindex/AppIndex.h"

namespace benchmodel {

inline ostrilan::AppModel::Dependencies quiet(const std::string& folder) {
    using namespace ostrilan;
    AppModel::Dependencies d;
    d.appFolder = folder;
    d.buildAppIndex = [] { return std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{}); };
    d.readVolume = [] { return VolumeInfo{}; };
    d.quickVolume = [](const std::optional<VolumeInfo>&) { return VolumeInfo{}; };
    d.machine = [] { return MachineInfo{}; };
    d.canUseSystemNotifications = [] { return false; };
    return d;
}

} // namespace benchmodel
