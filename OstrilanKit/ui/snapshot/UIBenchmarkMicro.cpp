// The micro-benchmark: each sampler and model call timed on its own, after its untimed first calls,
// with this thread's processor time and the wall time per call.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assistant/LLMGuard.h"
#include "cleanup/TrashLedger.h"
#include "memory/MemoryMonitor.h"
#include "memory/ProcessSampler.h"
#include "readings/MemorySnapshot.h"
#include "readings/RunningProcesses.h"
#include "readings/VolumeInfo.h"
#include "telemetry/FanReader.h"
#include "telemetry/IOKitStats.h"
#include "telemetry/SMCReader.h"
#include "telemetry/SystemCounters.h"
#include "telemetry/TelemetrySampler.h"
#include "telemetry/TemperatureReader.h"
#include "tools/OllamaStore.h"
#include "ui/snapshot/UIBenchmarkChild.h"
#include "ui/snapshot/UIBenchmarkReadings.h"

namespace ostrilan::ui::UIBenchmark {

namespace {

uint64_t nanoseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    // The seconds are widened before the multiplication, so the product is made in 64 bits: 2 s
    // and 5 ns give 2,000,000,005.
    return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

// Runs `untimed` first calls, then `calls` timed ones, and prints the line.
template <typename Call> void timeRow(const std::string& label, int untimed, int calls, Call&& call) {
    // Setup that happens only on a first call is paid here and stays out of the average.
    for (int i = 0; i < untimed; ++i)
        call();
    // The wall clock is read first here and last at the end, so the processor-time span lies
    // inside the wall span.
    const uint64_t wall = nanoseconds(CLOCK_MONOTONIC_RAW);
    const uint64_t cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < calls; ++i)
        call();
    const uint64_t cpuEnd = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wallEnd = nanoseconds(CLOCK_MONOTONIC_RAW);
    // Nanoseconds for all calls become microseconds for one: 3,000,000 ns over 200 calls print as
    // 15.0. The processor figure covers this thread alone, so waiting, or work done by other
    // threads, shows only in the wall figure.
    std::printf(
        "%s\n",
        microLine(label, double(cpuEnd - cpu) / calls / 1000, double(wallEnd - wall) / calls / 1000).c_str());
    std::fflush(stdout);
}

} // namespace

void runMicro() {
    std::printf("%s\n", microHeader().c_str());
    // One sampler serves both its own row and the list of bundles further down, and is sampled
    // once before any row is timed.
    ProcessSampler sampler;
    (void)sampler.sample();

    timeRow("MemorySnapshot.read", 1, 200, [] { (void)MemorySnapshot::read(); });
    timeRow("ProcessSampler.sample", 1, 20, [&] { (void)sampler.sample(); });
    TelemetrySampler telemetry;
    timeRow("TelemetrySampler.sample", 2, 40, [&] { (void)telemetry.sample(); });
    timeRow("  cpuTicks", 1, 200, [] { (void)SystemCounters::cpuTicks(); });
    timeRow("  gpu", 1, 100, [] { (void)IOKitStats::gpu(); });
    timeRow("  diskBytes", 1, 100, [] { (void)IOKitStats::diskBytes(); });
    timeRow("  networkBytes", 1, 200, [] { (void)SystemCounters::networkBytes(); });
    timeRow("  power", 1, 100, [] { (void)IOKitStats::power(); });
    TemperatureReader temperatures;
    timeRow("  temperatures", 1, 40, [&] { (void)temperatures.read(); });
    // The fans as a telemetry sample reads them: the controller's, else the kernel's hwmon fans.
    SMCReader smc;
    FanReader hwmonFans;
    // The count goes into the label only; the time printed is for reading all fans once, not for
    // one fan.
    const size_t fanCount = smc.fanCount() > 0 ? size_t(smc.fanCount()) : hwmonFans.read().size();
    timeRow("  fans (" + std::to_string(fanCount) + ")", 1, 100, [&] {
        // Where the controller reports no fans, the row includes both the failed attempt and the
        // hwmon reading.
        if (smc.fans().empty()) (void)hwmonFans.read();
    });
    timeRow("  loadAverage", 1, 200, [] { (void)SystemCounters::loadAverage(); });
    SystemCounters::ProcessCounter processes;
    timeRow("  processCount", 1, 100, [&] { (void)processes.count(); });
    timeRow("RunningProcesses.processNames", 1, 20, [] { (void)RunningProcesses::processNames(); });
    timeRow("VolumeInfo.quick", 1, 100, [] { (void)VolumeInfo::quick(std::nullopt); });

    TrashLedger ledger(TrashLedger::defaultPath());
    // The number of entries is part of the label, so that the time can be judged against the
    // length of the history.
    timeRow("TrashLedger.totals (" + std::to_string(ledger.entries().size()) + ")", 1, 50,
            [&] { (void)ledger.currentTrash().totals; });
    timeRow("TrashLedger.days", 1, 50, [&] { (void)ledger.groups().days.size(); });
    timeRow("TrashLedger.runs", 1, 50, [&] { (void)ledger.groups().runs.size(); });
    timeRow("Providers.installedOllamaModels", 1, 50, [] { (void)Providers::installedOllamaModels(); });
    timeRow("LLMGuard.isPersisted", 1, 200, [] { (void)LLMGuard::isPersisted(); });

    MemoryMonitor monitor;
    std::vector<std::string> bundles;
    // Apps without a bundle path are left out, since the lookup below goes by that path.
    for (const AppMemoryUsage& app : sampler.sample())
        if (app.bundlePath) bundles.push_back(*app.bundlePath);
    // The minimum keeps resize from adding empty paths: 12 bundles stay 12, and 45 are cut to 30.
    // The time in the row is for the whole round of lookups, not for one.
    bundles.resize(std::min<size_t>(bundles.size(), 30));
    timeRow("runningApp(for:) \u00d7 " + std::to_string(bundles.size()), 1, 20, [&] {
        std::vector<std::optional<platform::RunningApps::App>> answers;
        for (const std::string& bundle : bundles) {
            // Asked again for every bundle on purpose of the measurement: moving it out of the
            // loop would time one query and many searches instead. The answer is copied out before
            // this local result goes away.
            const auto running = monitor.runningApps();
            auto it = running.find(bundle);
            answers.push_back(it == running.end() ? std::nullopt : std::optional(it->second));
        }
    });
}

} // namespace ostrilan::ui::UIBenchmark
