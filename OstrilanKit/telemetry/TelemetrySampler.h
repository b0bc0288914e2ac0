#pragma once
// Takes one TelemetrySample on request and keeps the previous reading's counters, so every traffic
// figure is a rate over the time since that reading. Blocking (it reads /proc and /sys); calls on
// one sampler must not overlap. Building it finds the sensors and fans, so build it off the main
// thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/Sysctl.h"
#include "telemetry/FanReader.h"
#include "telemetry/SMCReader.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TemperatureReader.h"

namespace ostrilan {

class TelemetrySampler {
  public:
    // `roots`: where /proc and /sys are read (fixture trees in tests).
    explicit TelemetrySampler(const Sysctl::Roots& roots = {});
    // The same with the given controller connection (none: no controller).
    TelemetrySampler(const Sysctl::Roots& roots, std::unique_ptr<SystemController::Connection> controller);

    // The first reading of a new sampler has no per-core loads and no rates.
    TelemetrySample sample();

    std::optional<int> gpuCores; // number of graphics cores; absent when unknown

  private:
    Sysctl::Roots roots_;
    TemperatureReader temperatures_;
    SMCReader smc_;
    FanReader fans_;
    int efficiencyCores_ = 0;
    std::vector<int> efficiencyProcessors_;
    std::chrono::system_clock::time_point bootDate_;
    double lastTime_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> lastCPU_;
    std::optional<std::pair<uint64_t, uint64_t>> lastDisk_;
    std::map<std::string, SystemCounters::InterfaceBytes> lastNetwork_;
    SystemCounters::ProcessCounter processCounter_;
    std::optional<std::pair<uint64_t, uint64_t>> lastSwap_;
    std::map<std::string, std::pair<uint64_t, uint64_t>> lastEnergy_;
};

} // namespace ostrilan
