// The status text of this computer: its lines and their caps, the compact and full forms, and the
// rule that keeps paths, projects and launchers out of the text for providers off this computer.
#include <gtest/gtest.h>

#include <sstream>

#include "../telemetry/FixtureTree.h"
#include "ConversationFixture.h"
#include "conversation/AssistantContext.h"
#include "platform/UserFolders.h"
#include "telemetry/TelemetryMonitor.h"
#include "telemetry/TelemetrySampler.h"

using namespace ostrilan;
using namespace conversationtest;

namespace {

// Blank lines come back as empty strings, so a caller can check the paragraph breaks by index. A
// newline at the very end adds no entry, because std::getline stops there, so a trailing newline
// has to be checked on the text itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Counts the run of "- " lines directly under the header, which must equal a whole line. The first
// other line ends the count, so a later list is not added in. A missing header also gives 0, the
// same as a header with an empty list.
size_t dashLinesAfter(const std::string& text, const std::string& header) {
    auto all = lines(text);
    auto it = std::find(all.begin(), all.end(), header);
    if (it == all.end()) return 0;
    size_t n = 0;
    for (++it; it != all.end() && it->starts_with("- "); ++it)
        ++n;
    return n;
}

// A job whose title, project, launcher and port each carry a marker the tests search for. The flag
// decides whether the public title equals the full title, path included, or is the plain "vite";
// AssistantContext::name treats the two cases differently.
AppMemoryUsage devJob(bool sameTitles) {
    AppMemoryUsage e;
    e.id = "job:42";
    e.name = "Vite dev server";
    e.memory = 300'000'000;
    e.processCount = 3;
    ProcessJob job;
    job.description.title = "vite /root/work/shop-secret/vite.config.ts";
    job.description.publicTitle = sameTitles ? job.description.title : "vite";
    job.description.what = "Vite dev server";
    job.description.project = "shop-secret";
    job.launcher = "Secret Editor";
    job.ports = {5173};
    e.job = job;
    return e;
}

} // namespace

TEST(AssistantContext, CompactAndFullFormsCapTheirLists) {
    Fixture f;
    std::vector<AppMemoryUsage> apps;
    // Thirteen apps are one more than the full form lists, so both caps really cut. Memory falls
    // by 1 MB per app, which puts App0 at the top. App0 alone has 3% CPU and a single process, so
    // one list shows both "1 process" and "3 processes".
    for (int i = 0; i < 13; ++i)
        apps.push_back(app("App" + std::to_string(i), int64_t(2'000'000'000) - i * 1'000'000, i == 0 ? 3 : 0,
                           i == 0 ? 1 : 3));
    MemorySnapshot snapshot;
    snapshot.physical = 17'179'869'184;
    snapshot.pressure = MemoryPressure::warning;
    snapshot.free = 0; // below 1 byte: "0 MB"
    f.setApps(apps, snapshot);
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.memory().refresh());
    // Both refreshes must end before the text is built: the first brings in the app list and the
    // snapshot, the second the server's version and its empty list of loaded models. Telemetry is
    // never attached here, so the text has no live readings to draw on.
    ostrilan::testing::await(model.ollama().refresh());
    const auto now = std::chrono::system_clock::now();

    struct Case {
        bool compact;
        size_t apps;
    };
    // Out of the 13 apps the full form keeps 12 and the compact form 6. The other expectations are
    // the same for both, so shortening the lists must not drop a section.
    for (Case c : {Case{false, 12}, Case{true, 6}}) {
        std::string text = AssistantContext::status(model, std::nullopt, c.compact, true, now);
        auto all = lines(text);
        ASSERT_GE(all.size(), 3u);
        EXPECT_TRUE(all[0].starts_with("Status of this computer, measured ")) << all[0];
        EXPECT_EQ(all[1], "Computer: ThinkPad X1 Carbon, Intel Core i7-1365U, 16 GB memory, 12 cores, Debian "
                          "GNU/Linux 12.");
        EXPECT_EQ(all[2], "");
        EXPECT_TRUE(all[3].starts_with("Memory pressure: High. In use ")) << all[3];
        EXPECT_NE(all[3].find(", free 0 MB."), std::string::npos) << all[3];
        EXPECT_EQ(all[4], "Swap: 0 MB of 0 MB on disk.");
        EXPECT_EQ(dashLinesAfter(text, "Apps using the most memory (memory, CPU, processes):"), c.apps);
        EXPECT_NE(text.find("- App0: "), std::string::npos);
        EXPECT_NE(text.find(", 3% CPU, 1 process\n"), std::string::npos);
        EXPECT_NE(text.find(", 0% CPU, 3 processes\n"), std::string::npos);
        EXPECT_NE(text.find("\nThe disk hasn't been scanned yet.\n"), std::string::npos);
        EXPECT_NE(text.find("\n\nOllama 0.6.0 is running. No model is loaded.\n"), std::string::npos);
        EXPECT_TRUE(all.back().starts_with("Freeze guard (watches memory while a model is loaded): "))
            << all.back();
        EXPECT_EQ(text.find("Busiest apps"), std::string::npos); // nothing at 5 % CPU or more
        EXPECT_EQ(text.find("Mac"), std::string::npos);
        EXPECT_EQ(text.find("macOS"), std::string::npos);
        // Checked on the raw text, because lines() would hide a final newline.
        EXPECT_FALSE(text.ends_with("\n"));
    }
}

TEST(AssistantContext, ListsTheServersChatModelsWithinTheirCap) {
    Fixture f;
    // Seven chat models, one above the full cap of six, with an embedding model placed second. The
    // sizes are equal, so size gives no reason to prefer one model over another.
    f.server.installed = {{"m1", 1'000}, {"nomic-embed-text", 1'000},
                          {"m2", 1'000}, {"m3", 1'000},
                          {"m4", 1'000}, {"m5", 1'000},
                          {"m6", 1'000}, {"m7", 1'000}};
    // The marked model comes last on purpose, so the line's ending shows which of the two got the
    // mark: m2 has 7,000 of 8,000 MB on the graphics side, a ratio of 0.875.
    f.server.loaded = {{"m1", 8'000'000'000, 7'995'000'000}, {"m2", 8'000'000'000, 7'000'000'000}};
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.ollama().refresh());
    const auto now = std::chrono::system_clock::now();
    std::string full = AssistantContext::status(model, std::nullopt, false, false, now);
    // 7,995 of 8,000 MB on the graphics side (ratio 0.999375) is not partly on the CPU; 7,000 is.
    auto loadedAt = full.find("Loaded: m1 ");
    ASSERT_NE(loadedAt, std::string::npos) << full;
    // Cuts out the one line, so that a match elsewhere in the text can't satisfy the checks below.
    std::string loadedLine = full.substr(loadedAt, full.find('\n', loadedAt) - loadedAt);
    EXPECT_NE(loadedLine.find(", m2 "), std::string::npos) << loadedLine;
    EXPECT_TRUE(loadedLine.ends_with(" (partly on the CPU).")) << loadedLine;
    // The first and the last occurrence being the same means the mark appears once. As the line
    // also ends with it, it belongs to m2 and m1 has none.
    EXPECT_EQ(loadedLine.find("(partly on the CPU)"), loadedLine.rfind("(partly on the CPU)"));
    // Returns the installed-models line, or an empty string when the text has none. The check with
    // the stopped server relies on that empty result.
    auto installed = [](const std::string& text) {
        auto at = text.find("Installed models and whether they'd fit in memory now: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(installed(full).find("embed"), std::string::npos);
    // m6 is the seventh entry the server reports but the sixth chat model, so the embedding model
    // is filtered out before the cap is applied and uses up no place.
    EXPECT_NE(installed(full).find("; m6 "), std::string::npos);
    EXPECT_EQ(installed(full).find("m7"), std::string::npos);
    std::string compact = AssistantContext::status(model, std::nullopt, true, false, now);
    EXPECT_NE(installed(compact).find("; m3 "), std::string::npos);
    EXPECT_EQ(installed(compact).find("m4"), std::string::npos);

    // A stopped server: the old list is not shown.
    f.server.running = false;
    ostrilan::testing::await(model.ollama().refresh());
    std::string stopped = AssistantContext::status(model, std::nullopt, false, false, now);
    EXPECT_NE(stopped.find("\n\nOllama isn't running.\n"), std::string::npos) << stopped;
    EXPECT_TRUE(installed(stopped).empty());
}

TEST(AssistantContext, WithoutAFreshSampleTheBusiestAppsStandIn) {
    Fixture f;
    // Listed by falling memory, which differs from the order by CPU, so the expected line can only
    // come from ranking by CPU. Mid at exactly 5 shows that the limit is inclusive, and 80.4 is
    // printed as 80%.
    f.setApps({app("Big", 3'000'000'000, 4.9), app("Busy", 1'000'000'000, 80.4), app("Mid", 900'000'000, 5),
               app("Late", 800'000'000, 50)});
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.memory().refresh());
    std::string text =
        AssistantContext::status(model, std::nullopt, false, false, std::chrono::system_clock::now());
    // The three busiest are Busy, Late and Mid; Big at 4.9 % is not enough.
    EXPECT_NE(text.find("\n\nBusiest apps: Busy 80% CPU, Late 50% CPU, Mid 5% CPU.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nCPU "), std::string::npos);
    EXPECT_EQ(text.find("Ostrilan's reading of each system:"), std::string::npos);

    // A sample 29 s old is fresh and brings the live readings and the briefings; one 30 s old is not.
    model.telemetry().attach();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.telemetry().latest().has_value(); }));
    // Detached before the date is read, so the ages below are measured from a sample that is not
    // being replaced. The latest sample has to outlive the detach, since the next line reads it.
    model.telemetry().detach();
    const auto date = model.telemetry().latest()->date;
    // The time is an argument of status(), so a sample's age is set by adding to its date and the
    // test never sleeps. 29 and 30 seconds stand on either side of the limit.
    std::string fresh =
        AssistantContext::status(model, std::nullopt, false, false, date + std::chrono::seconds(29));
    EXPECT_NE(fresh.find("\n\nCPU "), std::string::npos) << fresh;
    // Whether the sampler found a sensor is not fixed by this test, so the expected sentence is
    // chosen from the sample itself.
    EXPECT_NE(fresh.find(model.telemetry().latest()->hasThermalReading()
                             ? "\nThermal state "
                             : "\nNo temperature sensor is readable"),
              std::string::npos);
    EXPECT_NE(fresh.find("\nSwap traffic now: out "), std::string::npos);
    EXPECT_NE(fresh.find("\n\nOstrilan's reading of each system:\n- "), std::string::npos);
    EXPECT_EQ(fresh.find("Busiest apps"), std::string::npos);
    std::string stale =
        AssistantContext::status(model, std::nullopt, false, false, date + std::chrono::seconds(30));
    EXPECT_EQ(stale.find("\nCPU "), std::string::npos);
    EXPECT_NE(stale.find("Busiest apps: "), std::string::npos);
}

// The private details reach the text by separate routes: the job's description and launcher, and
// the path of a scanned file. The same model and swap report are then rendered twice, and only the
// flag for a provider on this computer differs.
TEST(AssistantContext, PathsProjectsAndLaunchersOnlyForProvidersOnThisComputer) {
    Fixture f;
    AppMemoryUsage holder = app("Holder", 100);
    f.setApps({devJob(false), holder});
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.memory().refresh());
    std::string home = platform::homeDirectory();
    ostrilan::testing::writeFile(home + "/.cache/shop-secret/blob", "x");
    auto outcome = ostrilan::testing::outcomeWith({home + "/.cache/shop-secret/blob"}, 5'000'000'000,
                                                  std::chrono::system_clock::now() - std::chrono::hours(3));
    f.bench.scan->answer = outcome;
    ostrilan::testing::await(model.scan());
    ASSERT_NE(model.outcome(), nullptr);
    SwapReport swap;
    // The second holder uses no swap and its id matches no app in the list, yet it must still be
    // printed, with "1 process" in the singular.
    swap.holders = {{"job:42", "vite", std::nullopt, 50'000'000, 2}, {"other", "Lonely", std::nullopt, 0, 1}};

    // Taken after the scan's date was computed, so the age is slightly over three hours and is not
    // rounded down to two.
    const auto now = std::chrono::system_clock::now();
    std::string hosted = AssistantContext::status(model, swap, false, false, now);
    // The home folder is searched for both in full and as "~/", because a shortened path would
    // still give away folder names. The c_str() pointer stays valid as home is not changed before
    // the loop ends.
    for (const char* secret :
         {"/root", home.c_str(), "~/", "shop-secret", "Secret Editor", "5173", "vite.config"})
        EXPECT_EQ(hosted.find(secret), std::string::npos) << secret << " in\n" << hosted;
    EXPECT_NE(hosted.find("\n- Vite dev server: "), std::string::npos) << hosted;
    EXPECT_NE(hosted.find(" in 2 processes\n- Lonely: 0 MB in 1 process\n"), std::string::npos) << hosted;
    EXPECT_NE(hosted.find("\nLast disk scan 3 hours ago. Biggest categories: "), std::string::npos) << hosted;
    EXPECT_NE(hosted.find("\nTop things to clean:\n- "), std::string::npos);

    // This half proves the data was there to leak: the title, project, port, launcher and file
    // path all appear once the flag is true, so their absence above comes from the filter.
    std::string local = AssistantContext::status(model, swap, false, true, now);
    EXPECT_NE(
        local.find(
            "- vite /root/work/shop-secret/vite.config.ts (Vite dev server \u00B7 shop-secret \u00B7 port "
            "5173, started by Secret Editor): "),
        std::string::npos)
        << local;
    EXPECT_NE(local.find(", e.g. ~/.cache/shop-secret/blob"), std::string::npos) << local;

    // A job whose public title is its title is shown by both, still without its path.
    EXPECT_EQ(AssistantContext::name(devJob(true), false),
              "vite /root/work/shop-secret/vite.config.ts (Vite dev server)");
    // When the titles differ, neither is shown. What remains is "Vite dev server", which devJob
    // sets both as the app's name and as the job's description.
    EXPECT_EQ(AssistantContext::name(devJob(false), false), "Vite dev server");
}

// The startup disk as df gives it (reserved blocks neither used nor free), and no thermal verdict
// from a machine whose /sys has no hwmon or thermal zone.
TEST(AssistantContext, TheDiskAsDfCountsItAndNoThermalVerdictWithoutASensor) {
    Fixture f;
    // Declared before the model, so it is destroyed after it and its files are there as long as a
    // sampler may read them. Only the two proc files are written, which leaves nothing to find
    // under /sys.
    FixtureTree sensorless;
    sensorless.write("proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
    sensorless.write("proc/meminfo",
                     "MemTotal: 16777216 kB\nMemFree: 4194304 kB\nMemAvailable: 8388608 kB\n");
    // Reserved is what the other two leave: 270.55 - 18.83 - 83.92 gives 167.81 GB. The share is
    // used over used plus free, 18.83 of 102.75 GB or 18.3%, rounded up to 19% as df does;
    // measured against the whole disk it would be about 7%.
    f.bench.volume->containerTotal = 270'553'174'016;
    f.bench.volume->dataUsed = 18'826'821'632;
    f.bench.volume->containerFree = 83'918'458'880;
    auto d = f.dependencies();
    TelemetryMonitor::Sources sources;
    sources.makeSampler = [roots = sensorless.roots()] { return std::make_unique<TelemetrySampler>(roots); };
    sources.processNames = [] { return std::set<std::string>{}; };
    sources.period = 3600;
    // Set before the model is built, because the model takes its dependencies in the constructor.
    d.telemetry = sources;
    AppModel model(d);
    ostrilan::testing::await(model.refreshVolume());
    model.telemetry().attach();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.telemetry().latest().has_value(); }));
    model.telemetry().detach();

    // The sample's own date is passed as the present, so its age is zero and the live readings and
    // briefings are included.
    std::string text =
        AssistantContext::status(model, std::nullopt, false, false, model.telemetry().latest()->date);
    EXPECT_NE(
        text.find("\nStartup disk: 270.55 GB, 18.83 GB used (19%), 83.92 GB free, 167.81 GB reserved.\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nNo temperature sensor is readable.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n- Thermals: No sensor. No temperature sensor is readable on this computer"),
              std::string::npos)
        << text;
    // A missing sensor must not read as good news, so neither the reassuring sentence nor a
    // thermal state may appear anywhere in the text.
    EXPECT_EQ(text.find("comfortable temperature"), std::string::npos);
    EXPECT_EQ(text.find("Thermal state"), std::string::npos);
    ostrilan::testing::settle();
}
