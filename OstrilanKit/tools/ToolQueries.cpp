/*
 * Runs the external tools in the background and collects what they print, without interpreting it.
 * Each query returns a future at once, and its work happens in a BlockingWork job or through
 * Shell::runAsync. askTools() starts them side by side, then gathers the results into one
 * ToolAnswers. Tools are skipped when there is no sign of their use: no simulator folder, no
 * program found, or no Docker disk.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "concurrency/BlockingWork.h"
#include "platform/Paths.h"
#include "tools/Providers.h"

namespace ostrilan::Providers {

namespace {
constexpr double simulatorTimeout = 60;
constexpr double homebrewTimeout = 180;
constexpr double dockerTimeout = 20;
constexpr double snapshotTimeout = 20;
constexpr double xcodeSelectTimeout = 10;

// Expands "~" first; a path that cannot be examined counts as absent instead of throwing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(Paths::expand(path), ignored);
}

// Runs `tool` only when the search path (or its absolute path) finds it.
std::future<std::optional<Shell::Result>> runWhenFound(std::string tool, std::vector<std::string> arguments,
                                                       double timeout) {
    // The lookup is part of the job too, so the caller does not wait for it. An empty answer means
    // the tool was not found, while a tool that ran and failed gives a result with its own status.
    return BlockingWork::run([tool = std::move(tool), arguments = std::move(arguments),
                              timeout]() -> std::optional<Shell::Result> {
        if (!Shell::which(tool)) return std::nullopt;
        return Shell::run(tool, arguments, timeout);
    });
}
} // namespace

std::future<SimulatorLists> simulatorLists(const ToolSetup& setup) {
    // The setup is captured by copy, so the caller's may be gone before the job runs.
    return BlockingWork::run([setup]() -> SimulatorLists {
        bool present = false;
        for (const auto& folder : setup.simulatorFolders)
            if (exists(folder)) {
                present = true;
                break;
            }
        // No folder means no simulator data, so xcrun is not started at all.
        if (!present) return {};
        // One after the other; the device list is asked whatever the runtime list gave.
        auto runtimes = Shell::run(setup.xcrun, {"simctl", "runtime", "list", "-j"}, simulatorTimeout);
        auto devices = Shell::run(setup.xcrun, {"simctl", "list", "devices", "-j"}, simulatorTimeout);
        return {std::move(runtimes), std::move(devices)};
    });
}

std::future<std::optional<Shell::Result>> homebrewDryRun(const ToolSetup& setup) {
    // "-n" makes this a dry run; without it brew would delete the files instead of listing them.
    return runWhenFound(setup.brew, {"cleanup", "-n", "--prune=all"}, homebrewTimeout);
}

std::future<std::optional<Shell::Result>> dockerUsage(const ToolSetup& setup) {
    return runWhenFound(setup.docker, {"system", "df", "--format", "{{json .}}"}, dockerTimeout);
}

std::future<std::optional<Shell::Result>> dockerImageList(const ToolSetup& setup) {
    return runWhenFound(setup.docker, {"image", "ls", "--all", "--format", "{{json .}}"}, dockerTimeout);
}

// An empty list gives false, and Docker is then not asked.
bool dockerDiskPresent(const ToolSetup& setup) {
    return std::any_of(setup.dockerDiskImages.begin(), setup.dockerDiskImages.end(),
                       [](const std::string& path) { return exists(path); });
}

std::future<ToolAnswers> askTools(const ToolSetup& setup) {
    // This job waits for others started through the same BlockingWork, so it can finish only if
    // they are able to run meanwhile.
    return BlockingWork::run([setup]() -> ToolAnswers {
        // All seven start before any is awaited, so the wait is the slowest query's, not their sum.
        auto simulator = simulatorLists(setup);
        auto brew = homebrewDryRun(setup);
        auto snapshots = Shell::runAsync(setup.tmutil, {"listlocalsnapshots", "/"}, snapshotTimeout);
        auto xcodeSelect = Shell::runAsync(setup.xcodeSelect, {"-p"}, xcodeSelectTimeout);
        auto xcodes = BlockingWork::run([setup] { return installedXcodes(setup); });
        // Tested once and kept: the same value decides below whether the two Docker futures may be
        // read.
        const bool dockerDisk = dockerDiskPresent(setup);
        // These hold no job until assigned, and get() must not be called on such a future.
        std::future<std::optional<Shell::Result>> docker, dockerImages;
        if (dockerDisk) {
            docker = dockerUsage(setup);
            dockerImages = dockerImageList(setup);
        }

        ToolAnswers answers;
        // The order of these calls does not change the total wait. Each get() may be called once
        // and rethrows an exception its job ended with. The simulator job's two time-outs add up
        // to 120 s, less than Homebrew's 180 s.
        std::tie(answers.runtimes, answers.devices) = simulator.get();
        answers.brew = brew.get();
        answers.snapshots = snapshots.get();
        answers.xcodeSelect = xcodeSelect.get();
        answers.xcodes = xcodes.get();
        if (dockerDisk) {
            answers.docker = docker.get();
            answers.dockerImages = dockerImages.get();
        }
        return answers;
    });
}

} // namespace ostrilan::Providers
