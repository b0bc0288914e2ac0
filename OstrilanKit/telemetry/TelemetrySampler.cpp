/*
 * Turns the system's running totals into loads and rates by comparing them with the totals of the
 * previous call. The constructor settles what is read once, such as the efficiency processors and
 * the boot date; sample() then reads the rest afresh. Each section uses the old totals first and
 * stores the new ones after, and reversing that would make the growth 0. The first call therefore
 * only lays the baseline for loads and rates, while memory, temperatures and fans are read in
 * full.
 */
#include "telemetry/TelemetrySampler.h"

#include "foundation/Checked.h"

#include <algorithm>

#include "telemetry/IOKitStats.h"
#include "telemetry/SystemCounters.h"

namespace ostrilan {

TelemetrySampler::TelemetrySampler(const Sysctl::Roots& roots)
    : TelemetrySampler(roots, SystemController::open()) {}

TelemetrySampler::TelemetrySampler(const Sysctl::Roots& roots,
                                   std::unique_ptr<SystemController::Connection> controller)
    : roots_(roots), temperatures_(roots), smc_(std::move(controller)), fans_(roots) {
    // Without this entry the count is 0, and the whole processor then counts as performance cores.
    efficiencyCores_ = int(Sysctl::int64("hw.perflevel1.logicalcpu", roots).value_or(0));
    efficiencyProcessors_ = SystemCounters::efficiencyProcessors(roots);
    bootDate_ = SystemCounters::bootDate(roots);
    gpuCores = IOKitStats::gpuCoreCount(roots);
}

TelemetrySample TelemetrySampler::sample() {
    // 1. Elapsed time on the kernel's clock, never less than 0.2 s; no rates on the first reading.
    const double earlier = lastTime_;
    const double now = SystemCounters::uptime(roots_);
    // lastTime_ is 0 until the first reading has been taken.
    const bool rates = earlier > 0;
    // The floor keeps two readings in quick succession from inflating the rates: 1 MB within 0.05
    // s is reported as 5 MB/s, not 20.
    const double elapsed = rates ? std::max(now - earlier, 0.2) : 0;
    lastTime_ = now;

    // 2.
    TelemetrySample s;
    s.efficiencyCores = efficiencyCores_;

    // 3. Processor load, efficiency processors first.
    auto ticks = SystemCounters::cpuTicks(roots_);
    // With processors 4 and 5 as the efficient ones, 0 to 5 become 4, 5, 0, 1, 2, 3. The stable
    // partition keeps the order within both groups, so an index means the same processor in the
    // next reading. The binary search needs efficiencyProcessors_ in ascending order.
    if (!efficiencyProcessors_.empty())
        std::stable_partition(ticks.begin(), ticks.end(), [&](const SystemCounters::CpuTicks& t) {
            return std::binary_search(efficiencyProcessors_.begin(), efficiencyProcessors_.end(), t.cpu);
        });
    // When the number of processors has changed, the indexes no longer line up; this reading then
    // has no core loads and a cpu of 0.
    if (rates && ticks.size() == lastCPU_.size() && !ticks.empty()) {
        s.cores.reserve(ticks.size());
        double sum = 0;
        for (size_t i = 0; i < ticks.size(); ++i) {
            // A counter that went back (a processor reset) counts as no time passed.
            const uint64_t total = Checked::saturatedDifference(ticks[i].total, lastCPU_[i].second);
            const uint64_t busy = Checked::saturatedDifference(ticks[i].busy, lastCPU_[i].first);
            // Busy time up by 30 while the total rose by 120 gives 0.25. The cap covers a busy
            // count that grew more than its total.
            const double load = total == 0 ? 0 : std::min(double(busy) / double(total), 1.0);
            s.cores.push_back(load);
            sum += load;
        }
        s.cpu = sum / double(s.cores.size());
    }
    lastCPU_.clear();
    for (const auto& t : ticks)
        lastCPU_.push_back({t.busy, t.total});

    // 4. Memory.
    s.memory = MemorySnapshot::read(roots_.proc, roots_.sys);

    // 5. Swap traffic, in pages.
    if (lastSwap_ && rates) {
        const auto pageSize = double(s.memory.pageSize);
        // Pages become bytes here: 100 pages of 4096 bytes in 2 s are 204800 bytes per second.
        s.swapInRate =
            double(Checked::saturatedDifference(s.memory.swapIns, lastSwap_->first)) * pageSize / elapsed;
        s.swapOutRate =
            double(Checked::saturatedDifference(s.memory.swapOuts, lastSwap_->second)) * pageSize / elapsed;
    }
    lastSwap_ = {s.memory.swapIns, s.memory.swapOuts};

    // 6. Graphics.
    if (auto gpu = IOKitStats::gpu(roots_)) {
        s.gpu = gpu->utilization;
        s.gpuMemory = gpu->memory;
    }

    // 7. Disk traffic; a counter that went down (a disk removed) gives no rate this time.
    const auto disk = IOKitStats::diskBytes(roots_);
    if (lastDisk_ && rates && disk.read >= lastDisk_->first && disk.write >= lastDisk_->second) {
        s.diskReadRate = double(disk.read - lastDisk_->first) / elapsed;
        s.diskWriteRate = double(disk.write - lastDisk_->second) / elapsed;
    }
    // Stored even when no rate was given, so the next reading measures from the lower counter.
    lastDisk_ = {disk.read, disk.write};

    // 8. Network traffic of the interfaces seen both times.
    auto network = SystemCounters::networkBytes(roots_);
    if (rates) {
        for (const auto& [name, bytes] : network) {
            auto previous = lastNetwork_.find(name);
            // A new interface arrives with a total of its own, which would show as a burst of
            // traffic if it were counted from 0.
            if (previous == lastNetwork_.end()) continue;
            s.networkInRate +=
                double(SystemCounters::counterGrowth(previous->second.received, bytes.received)) / elapsed;
            s.networkOutRate +=
                double(SystemCounters::counterGrowth(previous->second.sent, bytes.sent)) / elapsed;
        }
    }
    lastNetwork_ = std::move(network);

    // 9. Power: the battery's own draw, else the controller's system power key, else the energy
    // counters' growth.
    s.power = IOKitStats::power(roots_);
    if (s.power && s.power->watts) s.systemWatts = s.power->watts;
    if (!s.systemWatts) s.systemWatts = smc_.number("PSTR");
    // Read even when another source already gave the watts, so that the baseline is fresh if that
    // source drops out later.
    auto energy = IOKitStats::energy(roots_);
    if (rates && !s.systemWatts) {
        uint64_t microjoules = 0;
        bool measured = !energy.empty();
        for (const auto& [zone, counter] : energy) {
            auto previous = lastEnergy_.find(zone);
            const uint64_t before = previous == lastEnergy_.end() ? 0 : previous->second.first;
            const uint64_t range = counter.second;
            // A counter below its earlier value has wrapped. With a range of 1000, going from 900
            // to 50 counts as 100 + 50 = 150.
            if (previous == lastEnergy_.end() || (counter.first < before && range <= before)) {
                // One unusable zone discards the whole figure, since the sum of the others would
                // pass for the full draw.
                measured = false; // a new zone, or a wrap without a known range
                break;
            }
            microjoules = Checked::saturatedSum(
                microjoules, counter.first >= before ? counter.first - before
                                                     : Checked::saturatedSum(range - before, counter.first));
        }
        // Microjoules to joules, then per second: 30,000,000 over 2 s is 15 W.
        if (measured) s.systemWatts = double(microjoules) / 1e6 / elapsed;
    }
    lastEnergy_ = std::move(energy);

    // 10.
    s.temperatures = temperatures_.read();
    s.fans = smc_.fans();
    // The fan reader is only a fallback, so a fan known to both sources is not listed twice.
    if (s.fans.empty()) s.fans = fans_.read();
    s.thermalState = SystemCounters::thermalState(roots_);
    s.loadAverage = SystemCounters::loadAverage(roots_);

    // 11., 12.
    s.processes = processCounter_.count(roots_);
    s.uptime = std::chrono::duration<double>(std::chrono::system_clock::now() - bootDate_).count();
    return s;
}

} // namespace ostrilan
