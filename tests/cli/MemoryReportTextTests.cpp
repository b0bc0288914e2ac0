#include "cli/MemoryReportText.h"

#include "CliRun.h"
#include "foundation/Fmt.h"
#include "memory/MemoryMonitor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

using namespace ostrilan;

extern char** environ;

namespace {

constexpr int64_t MiB = int64_t(1) << 20;
constexpr int64_t GiB = int64_t(1) << 30;

AppMemoryUsage entry(std::string name, int64_t memory, double cpu, int processes) {
    AppMemoryUsage e;
    e.id = name;
    e.name = std::move(name);
    e.memory = memory;
    e.cpu = cpu;
    e.processCount = processes;
    return e;
}

ReliefStep reliefStep(std::string title, int64_t gain, bool recommended,
                      std::optional<std::string> caution = {}) {
    ReliefStep s;
    s.id = title;
    s.title = std::move(title);
    s.gain = gain;
    s.detail = "idle 20 min";
    s.recommended = recommended;
    s.caution = std::move(caution);
    return s;
}

MemorySnapshot snapshot(MemoryPressure pressure) {
    MemorySnapshot s;
    s.pressure = pressure;
    s.physical = 16 * GiB;
    s.appMemory = 6 * GiB;
    s.wired = 2 * GiB;
    s.compressed = 1 * GiB;
    return s;
}

const std::string note =
    "  (Ostrilan suggests steps once it has watched for a while; here it has watched for a few seconds.)";

} // namespace

TEST(MemoryReportText, StatusLineDiagnosisAndAnEmptyPlan) {
    struct Case {
        MemoryPressure pressure;
        std::string word;
    } cases[] = {{MemoryPressure::normal, "Normal"},
                 {MemoryPressure::warning, "High"},
                 {MemoryPressure::critical, "Critical"}};
    MemoryDiagnosis diagnosis{MemoryDiagnosis::Level::fits, "Everything fits in memory",
                              "Nothing is waiting."};
    ReliefPlan plan;
    plan.demand = 9 * GiB;
    plan.comfortable = int64_t(13.6 * double(GiB));
    for (const auto& c : cases) {
        auto lines = MemoryReportText::lines(snapshot(c.pressure), diagnosis, {}, plan);
        std::vector<std::string> expected{
            "Memory pressure " + c.word + " \u00b7 9 GB of 16 GB in use \u00b7 swap 0 MB",
            "Everything fits in memory. Nothing is waiting.",
            "",
            "HOLDING THE MOST",
            "",
            "FREE UP MEMORY  apps hold 9 GB; 13.6 GB fits comfortably",
            note,
        };
        EXPECT_EQ(lines, expected);
    }
}

// Readings the reader saturated add up to the most a count holds, not to a wrapped negative.
TEST(MemoryReportText, SaturatedReadingsSumToTheLargestCount) {
    MemorySnapshot full = snapshot(MemoryPressure::critical);
    full.appMemory = std::numeric_limits<int64_t>::max();
    full.wired = 4 * GiB;
    full.compressed = std::numeric_limits<int64_t>::max();
    const auto lines = MemoryReportText::lines(full, {}, {}, {});
    EXPECT_EQ(lines.front(), "Memory pressure Critical \u00b7 " + Fmt::memory(std::numeric_limits<int64_t>::max()) +
                                 " of 16 GB in use \u00b7 swap 0 MB");
}

TEST(MemoryReportText, HoldersShowTheirOriginAndLoad) {
    AppMemoryUsage app = entry("Editor", 1536 * MiB, 12.6, 3);
    app.bundlePath = "/opt/Editor.app";
    AppMemoryUsage program = entry("postgres", 0, 0.4, 1);
    AppMemoryUsage job = entry("vite", 300 * MiB, 0, 0);
    job.job = ProcessJob{};
    job.job->description.what = "Vite dev server";
    job.job->description.project = "shop";
    job.job->ports = {5173};
    AppMemoryUsage launched = job;
    launched.job->launcher = "Terminal";
    launched.processCount = 2;
    EXPECT_EQ(MemoryReportText::holderLine(app),
              "  1.5 GB     Editor \u2014 app \u00b7 13% CPU \u00b7 3 processes");
    EXPECT_EQ(MemoryReportText::holderLine(program), "  0 MB       postgres \u00b7 0% CPU \u00b7 1 process");
    EXPECT_EQ(MemoryReportText::holderLine(job), "  300 MB     vite \u2014 Vite dev server \u00b7 shop "
                                                 "\u00b7 port 5173 \u00b7 on its own \u00b7 0% CPU "
                                                 "\u00b7 0 processes");
    EXPECT_EQ(
        MemoryReportText::holderLine(launched),
        "  300 MB     vite \u2014 Vite dev server \u00b7 shop \u00b7 port 5173 \u00b7 started by Terminal "
        "\u00b7 0% CPU \u00b7 2 processes");

    std::vector<AppMemoryUsage> many;
    for (int i = 0; i < 17; ++i)
        many.push_back(entry("p" + std::to_string(i), (20 - i) * MiB, 0, 1));
    auto lines = MemoryReportText::lines(snapshot(MemoryPressure::normal), {}, many, {});
    auto heading = std::find(lines.begin(), lines.end(), "HOLDING THE MOST");
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*(heading + 1), "  20 MB      p0 \u00b7 0% CPU \u00b7 1 process");
    EXPECT_EQ(*(heading + 15), "  6 MB       p14 \u00b7 0% CPU \u00b7 1 process");
    EXPECT_EQ(*(heading + 16), "");
}

TEST(MemoryReportText, PlanLineAndSteps) {
    ReliefPlan plan;
    plan.demand = 18 * GiB;
    plan.comfortable = int64_t(13.6 * double(GiB));
    plan.steps = {reliefStep("Unload llama3", 4 * GiB, true),
                  reliefStep("Stop a step whose title is forty chars", 0, false, "Started by Terminal")};
    auto lines = MemoryReportText::lines(snapshot(MemoryPressure::warning), {}, {}, plan);
    ASSERT_GE(lines.size(), 3u);
    std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail[0], "FREE UP MEMORY  apps hold 18 GB; 13.6 GB fits comfortably; free about 4.4 GB");
    EXPECT_EQ(tail[1], note);
    EXPECT_EQ(tail[2], "  [x] Unload llama3                      4 GB       idle 20 min");
    EXPECT_EQ(tail[3],
              "  [ ] Stop a step whose title is forty c 0 MB       idle 20 min [Started by Terminal]");
    // A memory text longer than the column is cut to it.
    ReliefStep wide = reliefStep("Quit Editor", 1023 * GiB, true);
    EXPECT_EQ(MemoryReportText::stepLine(wide).substr(2 + 4 + 34 + 1, 10), "1,023 GB  ");
}

// The report on this machine, with a job of our own started beside it. Its entry is picked by its
// pid from a sample of the whole machine, as the report's list holds only the largest entries and
// other programs on a busy machine may outgrow the job.
TEST(MemoryReportLive, ShowsAStartedJobWithItsDescription) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ostrilan-memory-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string script = folder + "/ostrilan_marker_job.py";
    // It says when it runs, and under which pid.
    std::ofstream(script) << "import os, time\nwith open('" << folder
                          << "/ready.part', 'w') as f: f.write(str(os.getpid()))\nos.rename('" << folder
                          << "/ready.part', '" << folder << "/ready')\ntime.sleep(60)\n";
    // Started by a shell, as from a terminal: a shell is never part of a job, so the script is a job of
    // its own and not a member of the test program's. Both run in a process group of their own.
    const std::string shellCommand =
        "/usr/bin/python3 " + script + " </dev/null >/dev/null 2>'" + folder + "/errors'; true";
    const char* argv[] = {"/bin/sh", "-c", shellCommand.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t shell = 0;
    int spawned =
        ::posix_spawn(&shell, argv[0], nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    struct Cleanup {
        pid_t shell;
        std::string folder;
        ~Cleanup() {
            ::kill(-shell, SIGKILL);
            ::waitpid(shell, nullptr, 0);
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{shell, folder};
    for (int i = 0; i < 3000 && !fs::exists(folder + "/ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(folder + "/ready")) << [&] {
        std::ifstream errors(folder + "/errors");
        return std::string((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    }();

    auto begun = std::chrono::steady_clock::now();
    auto [status, out] = clitest::runCli("memory");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();

    EXPECT_EQ(status, 0);
    EXPECT_GE(seconds, 3.0) << "two samples 3 seconds apart";
    std::istringstream lines(out);
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);)
        printed.push_back(line);
    ASSERT_GE(printed.size(), 7u) << out;
    EXPECT_TRUE(printed[0].starts_with("Memory pressure ")) << printed[0];
    EXPECT_NE(printed[0].find(" in use \u00b7 swap "), std::string::npos);
    EXPECT_EQ(printed[2], "");
    EXPECT_EQ(printed[3], "HOLDING THE MOST");
    EXPECT_NE(out.find("\n\nFREE UP MEMORY  apps hold "), std::string::npos) << out;
    EXPECT_NE(out.find("\n" + note + "\n"), std::string::npos);

    // The report's entries, as its two samples read them, before the list is cut to the largest.
    int32_t pid = 0;
    std::ifstream(folder + "/ready") >> pid;
    ASSERT_GT(pid, 0);
    auto sample = MemoryMonitor::machineSampler();
    sample();
    auto apps = sample().apps;
    auto entry = std::find_if(apps.begin(), apps.end(), [&](const AppMemoryUsage& e) {
        return std::find(e.pids.begin(), e.pids.end(), pid) != e.pids.end();
    });
    ASSERT_NE(entry, apps.end());
    EXPECT_EQ(entry->pids, std::vector<int32_t>{pid});
    const std::string job = "ostrilan_marker_job.py \u2014 Python script \u00b7 " +
                            fs::path(folder).filename().string() + " \u00b7 on its own \u00b7 ";
    std::string line = MemoryReportText::holderLine(*entry);
    EXPECT_NE(line.find(job), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" CPU \u00b7 1 process")) << line;
}
