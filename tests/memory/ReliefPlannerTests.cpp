/*
 * Pins down what the relief planner offers to free memory, in which order, with which wording and
 * at which thresholds. The tests build a ReliefInput from plain values and a fixed clock, so no
 * live machine is read, then compare the steps of the returned plan. Helpers make one entry per
 * job or app, and baseInput supplies memory figures and watching time that leave the result to the
 * entries or models a test adds. Most tests are tables whose neighbouring rows sit just on either
 * side of a limit. The later ones also call the planner's building blocks directly and check that
 * its entry filter leaves the plan unchanged.
 */
#include "memory/ReliefPlanner.h"

#include <gtest/gtest.h>

#include "MemoryTestHelpers.h"

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

using memorytest::MiB;
// A fixed instant, so that ages computed from it are exact: a job started at now - 7200s reads as
// "2 h" on every run.
const auto now = std::chrono::system_clock::time_point{} + 1'000'000s;

// Builds a job entry without a bundle path, which keeps it from being treated as an app. The
// defaults feed the expected texts: the age of 7200 s gives "running on its own for 2 h", and the
// title "vite" gives "Stop vite".
AppMemoryUsage jobEntry(const std::string& id, JobKind kind, int64_t memory, double cpu = 0,
                        std::chrono::seconds age = 7200s, std::optional<std::string> launcher = std::nullopt,
                        std::string title = "vite") {
    AppMemoryUsage entry;
    entry.id = id;
    entry.name = title;
    entry.memory = memory;
    entry.cpu = cpu;
    entry.processCount = 1;
    ProcessJob job;
    job.root = 10;
    // The second and fourth values, together with the port set below, produce the text "Vite dev
    // server · shop · port 5173" that the job table expects.
    job.description = {title, "Vite dev server", kind, "shop", std::nullopt, title};
    job.launcher = launcher;
    job.started = now - age;
    job.ports = {5173};
    entry.job = job;
    return entry;
}

// The path serves as both id and bundle path. The planner input uses that same path as the key for
// quittable and lastUsed, and step ids are built from it, so the two must stay equal.
AppMemoryUsage appEntry(const std::string& name, int64_t memory, int processes = 3) {
    AppMemoryUsage entry;
    entry.id = "/Applications/" + name + ".app";
    entry.name = name;
    entry.bundlePath = entry.id;
    entry.memory = memory;
    entry.processCount = processes;
    return entry;
}

// The three usage figures add up to the demand: 6000 + 2000 + 3000 = 11000 MiB. The watching time
// of two hours is long enough for missing idle or usage records to count as evidence, which some
// tests undo by shortening it.
ReliefInput baseInput() {
    ReliefInput input;
    input.memory.physical = 16LL * 1024 * MiB;
    input.memory.appMemory = 6000 * MiB;
    input.memory.wired = 2000 * MiB;
    input.memory.compressedOriginal = 3000 * MiB;
    input.watched = 7200;
    input.now = now;
    return input;
}

// Every app passed in must have a bundle path, because it is dereferenced here. Each one is marked
// as quittable, so a test that wants the opposite has to replace that set afterwards.
ReliefInput withApps(std::vector<AppMemoryUsage> apps) {
    ReliefInput input = baseInput();
    for (auto& app : apps) {
        // The path has to be copied out before the entry is moved on the next line.
        input.quittable.insert(*app.bundlePath);
        input.entries.push_back(std::move(app));
    }
    return input;
}

} // namespace

TEST(ReliefPlanner, AnEmptyMachineStillStatesDemandAndComfort) {
    const auto plan = ReliefPlanner::plan(baseInput());
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.demand, 11000 * MiB);
    // 85 percent of 16384 MiB is 13926.4 MiB, cut to whole bytes by the cast. The same expression
    // is used so that rounding cannot make the two sides differ.
    EXPECT_EQ(plan.comfortable, int64_t(16.0 * 1024 * MiB * 0.85));
    EXPECT_EQ(plan.recommendedGain(), 0);
}

// The rows fix the limit at 120 s, inclusive, and show that a model which is answering or pinned
// stays offered but unrecommended however long it was idle. Times in the text are rounded down:
// 119.9 s reads "1 min", 9000 s reads "2 h", and 59 s is left out altogether.
TEST(ReliefPlanner, ModelsAreRecommendedOnlyWhenIdleTwoMinutesAndNotKept) {
    struct Case {
        const char* name;
        ReliefInput::Model model;
        // One idle time covers the loaded models together. Without a value the step is still
        // offered, but it is neither recommended nor described as idle.
        std::optional<double> idle;
        bool step;
        bool recommended;
        std::optional<std::string> caution;
        std::string detail;
    };
    const Case cases[] = {
        {"empty model", {"tiny", 0, false, false}, 600, false, false, {}, ""},
        {"idle 120 s",
         {"llama3", 4000 * MiB, false, false},
         120,
         true,
         true,
         {},
         "Local AI model · idle 2 min"},
        {"idle 119.9 s",
         {"llama3", 4000 * MiB, false, false},
         119.9,
         true,
         false,
         {},
         "Local AI model · idle 1 min"},
        {"idle 59 s", {"llama3", 4000 * MiB, false, false}, 59, true, false, {}, "Local AI model"},
        {"idle unknown",
         {"llama3", 4000 * MiB, false, false},
         std::nullopt,
         true,
         false,
         {},
         "Local AI model"},
        {"answering",
         {"llama3", 4000 * MiB, true, false},
         9000,
         true,
         false,
         "Answering right now",
         "Local AI model · answering right now"},
        {"pinned",
         {"llama3", 4000 * MiB, false, true},
         9000,
         true,
         false,
         "Kept loaded",
         "Local AI model · idle 2 h"},
    };
    for (const auto& c : cases) {
        ReliefInput input = baseInput();
        input.models = {c.model};
        input.modelIdle = c.idle;
        const auto plan = ReliefPlanner::plan(input);
        // ASSERT rather than EXPECT, because steps[0] is read below and must exist.
        ASSERT_EQ(plan.steps.size(), c.step ? 1u : 0u) << c.name;
        if (!c.step) continue;
        const auto& step = plan.steps[0];
        EXPECT_EQ(step.recommended, c.recommended) << c.name;
        EXPECT_EQ(step.caution, c.caution) << c.name;
        EXPECT_EQ(step.detail, c.detail) << c.name;
        EXPECT_EQ(step.id, "model:llama3");
        EXPECT_EQ(step.action, ReliefStep::Action{ReliefStep::UnloadModel{"llama3"}});
        EXPECT_EQ(step.gain, 4000 * MiB);
        // Comparing the two truth values checks both directions: a pinned model must carry the
        // sentence, and an unpinned one must not.
        EXPECT_EQ(
            step.consequence.ends_with(" Something loaded it to stay in memory, and may load it again."),
            c.model.pinned)
            << c.name;
    }
}

// Being offered and being recommended have separate limits. A dev server of 199 MiB gives no step,
// 200 MiB gives one without a recommendation, and 300 MiB is recommended once idle for 900 s but
// not at 899 s. Kind matters too: a build of 900 MiB idle for 9000 s is still not recommended.
// Idle time is capped by the job's age, so 5000 s idle on a job 600 s old counts as 10 min and
// misses the limit.
TEST(ReliefPlanner, JobsAreRecommendedOnlyWhenCheapToRestartIdleAndLarge) {
    struct Case {
        const char* name;
        AppMemoryUsage entry;
        std::optional<double> idle; // the monitor's idle time for the entry
        // How long the monitor has been running. With 30 s of watching, work done 10 s ago is not
        // yet reported as busy, while after 7200 s the same idle value is.
        double watched;
        bool step;
        bool recommended;
        std::optional<std::string> caution;
        std::string detail;
    };
    const std::string summary = "Vite dev server · shop · port 5173";
    const Case cases[] = {
        {"199 MiB is too small",
         jobEntry("j", JobKind::devServer, 199 * MiB),
         3600,
         7200,
         false,
         false,
         {},
         ""},
        {"200 MiB is offered",
         jobEntry("j", JobKind::devServer, 200 * MiB),
         3600,
         7200,
         true,
         false,
         {},
         summary + " · running on its own for 2 h · idle 1 h"},
        {"idle dev server",
         jobEntry("j", JobKind::devServer, 300 * MiB, 2),
         900,
         7200,
         true,
         true,
         {},
         summary + " · running on its own for 2 h · idle 15 min"},
        {"idle 899 s",
         jobEntry("j", JobKind::devServer, 300 * MiB, 2),
         899,
         7200,
         true,
         false,
         {},
         summary + " · running on its own for 2 h · idle 14 min"},
        {"busy dev server", jobEntry("j", JobKind::devServer, 300 * MiB, 12), 900, 7200, true, false,
         "Busy right now", summary + " · running on its own for 2 h · busy now"},
        {"did work recently", jobEntry("j", JobKind::watcher, 300 * MiB), 10, 7200, true, false,
         "Busy right now", summary + " · running on its own for 2 h · busy now"},
        {"recent work before a minute of watching",
         jobEntry("j", JobKind::watcher, 300 * MiB),
         10,
         30,
         true,
         false,
         {},
         summary + " · running on its own for 2 h"},
        {"no idle value counts as just now", jobEntry("j", JobKind::watcher, 300 * MiB), std::nullopt, 7200,
         true, false, "Busy right now", summary + " · running on its own for 2 h · busy now"},
        {"a build is never recommended",
         jobEntry("j", JobKind::buildTool, 900 * MiB),
         9000,
         9000,
         true,
         false,
         {},
         summary + " · running on its own for 2 h · idle 2 h"},
        {"idle longer than its age",
         jobEntry("j", JobKind::devServer, 300 * MiB, 0, 600s),
         5000,
         7200,
         true,
         false,
         {},
         summary + " · running on its own for 10 min · idle 10 min"},
        {"a database", jobEntry("j", JobKind::database, 300 * MiB), 5000, 7200, true, false,
         "Apps may use it", summary + " · running on its own for 2 h · idle 1 h"},
        {"an agent with its launcher",
         jobEntry("j", JobKind::agent, 300 * MiB, 0, 7200s, "Visual Studio Code"), 5000, 7200, true, false,
         "An agent's session", summary + " · started by Visual Studio Code 2 h ago · idle 1 h"},
    };
    for (const auto& c : cases) {
        ReliefInput input = baseInput();
        input.watched = c.watched;
        // A missing idle value is expressed by leaving the key out of the map, which the planner
        // treats as work done just now.
        if (c.idle) input.idle[c.entry.id] = *c.idle;
        input.entries = {c.entry};
        const auto plan = ReliefPlanner::plan(input);
        ASSERT_EQ(plan.steps.size(), c.step ? 1u : 0u) << c.name;
        if (!c.step) continue;
        const auto& step = plan.steps[0];
        EXPECT_EQ(step.recommended, c.recommended) << c.name;
        EXPECT_EQ(step.caution, c.caution) << c.name;
        EXPECT_EQ(step.detail, c.detail) << c.name;
        EXPECT_EQ(step.title, "Stop vite") << c.name;
        EXPECT_EQ(step.gain, c.entry.memory) << c.name;
        // The expected text comes from the same function for the job's kind, so this checks that
        // the right kind is passed on and not the wording itself.
        EXPECT_EQ(step.consequence, stopConsequence(c.entry.job->description.kind)) << c.name;
    }
}

// Stopping the server and unloading its model would free overlapping memory, so a loaded model
// replaces the job's step. The model is marked as answering here, which shows that even a model
// that is not recommended hides the server.
TEST(ReliefPlanner, AModelServerJobIsOfferedOnlyWhileNoModelIsLoaded) {
    ReliefInput input = baseInput();
    input.entries = {jobEntry("ollama", JobKind::localAI, 500 * MiB)};
    EXPECT_EQ(ReliefPlanner::plan(input).steps.size(), 1u);
    EXPECT_EQ(ReliefPlanner::plan(input).steps[0].icon, ReliefStep::Icon{ReliefStep::SymbolIcon{"cpu"}});
    input.models = {{"llama3", 4000 * MiB, true, false}};
    const auto plan = ReliefPlanner::plan(input);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].id, "model:llama3");
}

// Use within the last hour decides between quitting, which gains all the memory, and relaunching,
// which is assumed to leave 450 MiB in use. At 3600 s an app of 700 MiB gains 700; at 3599 s it
// gains 700 - 450 = 250. An app of 600 MiB would gain just 150 by a relaunch, so it yields no
// step. Apps of 399 MiB are dropped even after 9000 s without use.
TEST(ReliefPlanner, AppsUnusedForAnHourAreQuitAndOthersRelaunchedWhenThatGivesEnough) {
    struct Case {
        const char* name;
        int64_t memory;
        double lastUsed;
        std::optional<std::string> id; // absent: no step
        int64_t gain;
        std::string detail;
    };
    const std::string app = "/Applications/Figma.app";
    const Case cases[] = {
        {"used an hour ago", 700 * MiB, 3600, app, 700 * MiB, "Not used for 1 h · 3 processes"},
        {"used a second less", 700 * MiB, 3599, app + ":relaunch", 250 * MiB,
         "Used 59 min ago · 3 processes"},
        {"800 MiB relaunched", 800 * MiB, 120, app + ":relaunch", 350 * MiB, "Used 2 min ago · 3 processes"},
        {"600 MiB gains too little", 600 * MiB, 3599, std::nullopt, 0, ""},
        {"a large app keeps 450 MiB", 4000 * MiB, 10, app + ":relaunch", 4000 * MiB - 450 * MiB,
         "Used just now · 3 processes"},
        {"399 MiB is too small", 399 * MiB, 9000, std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        ReliefInput input = withApps({appEntry("Figma", c.memory)});
        // The value is the number of seconds since the last use, not a point in time.
        input.lastUsed[app] = c.lastUsed;
        const auto plan = ReliefPlanner::plan(input);
        ASSERT_EQ(plan.steps.size(), c.id ? 1u : 0u) << c.name;
        if (!c.id) continue;
        EXPECT_EQ(plan.steps[0].id, *c.id) << c.name;
        EXPECT_EQ(plan.steps[0].gain, c.gain) << c.name;
        EXPECT_EQ(plan.steps[0].detail, c.detail) << c.name;
        EXPECT_FALSE(plan.steps[0].recommended) << c.name;
    }
}

// Without a lastUsed record, the watching time stands in for it. Two hours of watching is enough
// to offer quitting, 900 s gives a relaunch with a weaker statement, and 300 s says nothing about
// use. The count of one also covers the singular "1 process".
TEST(ReliefPlanner, AppsWithoutARecordedUseAreJudgedByHowLongTheMonitorWatched) {
    struct Case {
        double watched;
        std::string id;
        std::string detail;
    };
    const Case cases[] = {
        {7200, "/Applications/Figma.app", "Not used for 2 h · 1 process"},
        {900, "/Applications/Figma.app:relaunch", "Not used in the last 15 min · 1 process"},
        {300, "/Applications/Figma.app:relaunch", "1 process"},
    };
    for (const auto& c : cases) {
        ReliefInput input = withApps({appEntry("Figma", 2000 * MiB, 1)});
        input.watched = c.watched;
        const auto plan = ReliefPlanner::plan(input);
        ASSERT_EQ(plan.steps.size(), 1u);
        EXPECT_EQ(plan.steps[0].id, c.id);
        EXPECT_EQ(plan.steps[0].detail, c.detail);
    }
}

TEST(ReliefPlanner, SomeAppsAreNeverOffered) {
    struct Case {
        const char* name;
        AppMemoryUsage entry;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*adjust)(ReliefInput&);
    };
    auto systemApp = appEntry("Photos", 2000 * MiB);
    // Both fields change together, so the app is still entered as quittable under its new path and
    // it is the system location that rules it out.
    systemApp.bundlePath = systemApp.id = "/System/Applications/Photos.app";
    const Case cases[] = {
        {"the frontmost app", appEntry("Figma", 2000 * MiB),
         [](ReliefInput& i) { i.frontmost = "/Applications/Figma.app"; }},
        {"this app itself", appEntry("Figma", 2000 * MiB),
         [](ReliefInput& i) { i.ownBundle = "/Applications/Figma.app"; }},
        {"a system app", systemApp, [](ReliefInput&) {}},
        {"a terminal", appEntry("iTerm2", 2000 * MiB), [](ReliefInput&) {}},
        {"the model server app while models are loaded", appEntry("Ollama", 2000 * MiB),
         [](ReliefInput& i) {
             // A model of size zero yields no step of its own but still counts as loaded, so the
             // expectation of an empty plan holds for this row too.
             i.models = {{"m", 0, false, false}};
         }},
        {"an app that cannot be asked to quit", appEntry("Figma", 2000 * MiB),
         [](ReliefInput& i) { i.quittable = {"/Applications/Other.app"}; }},
    };
    for (const auto& c : cases) {
        ReliefInput input = withApps({c.entry});
        // Long disuse and 2000 MiB would otherwise earn each app a quit step, so an empty plan can
        // be put down to the row's own reason.
        input.lastUsed[*c.entry.bundlePath] = 9000;
        // Runs last so that a row can overwrite what withApps set, as the one replacing quittable
        // does.
        c.adjust(input);
        EXPECT_TRUE(ReliefPlanner::plan(input).steps.empty()) << c.name;
    }
    // The counterpart to the model server row: the same app is offered once no model is loaded, so
    // its name alone does not exclude it.
    ReliefInput input = withApps({appEntry("Ollama", 2000 * MiB)});
    EXPECT_EQ(ReliefPlanner::plan(input).steps.size(), 1u) << "no model loaded";
}

// Jobs are tied to an app by comparing their launcher with the app's name. The three jobs hold 100
// MiB each, below the 200 MiB needed for steps of their own, so the single step is the editor's.
// The job started by Terminal is neither counted nor named.
TEST(ReliefPlanner, AnAppThatStartedJobsIsCautioned) {
    auto editor = appEntry("Cursor", 2000 * MiB);
    auto first = jobEntry("job:1:1", JobKind::devServer, 100 * MiB, 0, 7200s, "Cursor", "vite");
    auto second = jobEntry("job:2:2", JobKind::watcher, 100 * MiB, 0, 7200s, "Cursor", "tsc --watch");
    auto other = jobEntry("job:3:3", JobKind::watcher, 100 * MiB, 0, 7200s, "Terminal", "jest");
    ReliefInput input = withApps({editor});
    // The unrelated job stands between the two that match, so the names in the consequence must be
    // picked out by launcher while keeping the order of the entries.
    input.entries.insert(input.entries.begin(), {first, other, second});
    input.lastUsed[*editor.bundlePath] = 9000;
    const auto plan = ReliefPlanner::plan(input);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].caution, "Started 2 programs");
    EXPECT_EQ(plan.steps[0].consequence, "Quits normally and asks you to save anything unsaved. Programs it "
                                         "started (vite, tsc --watch) may stop with it.");

    // With a single started program the caution names it instead of giving a count.
    const auto single = ReliefPlanner::noteStartedPrograms(
        ReliefPlanner::appStep(editor, *editor.bundlePath, true), editor, {first, editor});
    EXPECT_EQ(single.caution, "Started vite");
    const auto none = ReliefPlanner::appStep(editor, *editor.bundlePath, false);
    // When no entry was started by the app, the step has to come back unchanged in every field.
    EXPECT_EQ(ReliefPlanner::noteStartedPrograms(none, editor, {other, editor}), none);
    EXPECT_EQ(none.detail, "3 processes");
}

// The consequence is assembled from up to three parts: the general text, a sentence about
// reopening windows for browsers, and advice that depends on the browser. Figma gets the first
// part alone, and Safari the first two.
TEST(ReliefPlanner, BrowsersAreToldHowToSleepTabsWithoutARestart) {
    struct Case {
        const char* name;
        const char* tail;
    };
    const std::string base = "Quits it and opens it again, fresh, which gives back what it built up since it "
                             "started. Anything running in it stops.";
    const std::string reopen = " It reopens your windows and tabs only if it's set to.";
    const Case cases[] = {
        {"Figma", ""},
        {"Safari", ""},
        {"Firefox Developer Edition", " about:unloads puts background tabs to sleep without a restart."},
        {"Zen Browser", " about:unloads puts background tabs to sleep without a restart."},
        {"Brave Browser", " Its Memory Saver setting keeps background tabs asleep without a restart."},
        {"Microsoft Edge", " Its sleeping tabs setting keeps background tabs asleep without a restart."},
    };
    for (const auto& c : cases) {
        // The path is the same for every row, so the wording can depend on nothing but the app's
        // name. Passing true asks for the relaunch form of the step, as the title below confirms.
        const auto step = ReliefPlanner::appStep(appEntry(c.name, 1000 * MiB), "/b.app", true);
        const std::string expected = std::string(c.name) == "Figma" ? base : base + reopen + c.tail;
        EXPECT_EQ(step.consequence, expected) << c.name;
        EXPECT_EQ(step.title, std::string("Relaunch ") + c.name);
    }
}

// The recommended model comes first although its 100 MiB is the smallest gain. The others follow
// by size: 5120 MiB, then two of 1000 MiB, where the model precedes the app because model steps
// are created before app steps.
TEST(ReliefPlanner, RecommendedStepsComeFirstThenLargerGainsInCreationOrder) {
    ReliefInput input = withApps({appEntry("Big", 5120 * MiB), appEntry("Twin", 1000 * MiB)});
    input.lastUsed["/Applications/Big.app"] = 9000;
    input.lastUsed["/Applications/Twin.app"] = 9000;
    // Both models share the idle time of 600 s. The second is answering, which keeps it from being
    // recommended and leaves it in the tie with Twin.
    input.models = {{"small", 100 * MiB, false, false}, {"same", 1000 * MiB, true, false}};
    input.modelIdle = 600;
    const auto plan = ReliefPlanner::plan(input);
    std::vector<std::string> ids;
    for (const auto& step : plan.steps)
        ids.push_back(step.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"model:small", "/Applications/Big.app", "model:same",
                                             "/Applications/Twin.app"}));
    EXPECT_EQ(plan.recommendedGain(), 100 * MiB);
}

// The two jobs differ in id and in whether they can be signalled, so that flag alone explains why
// one is missing from the plan.
TEST(ReliefPlanner, AJobOfAnotherUserIsNeverAStep) {
    ReliefInput input = baseInput();
    auto mine = jobEntry("job:mine", JobKind::devServer, 900 * MiB);
    auto theirs = jobEntry("job:theirs", JobKind::devServer, 900 * MiB);
    theirs.job->signalable = false;
    input.entries = {mine, theirs};
    const auto plan = ReliefPlanner::plan(input);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].id, "job:mine");
}

// readEntries narrows the list to what planning needs, and this proves that nothing relevant is
// lost. A small job stays if its launcher is an app that may be offered, because the caution
// depends on it: the 50 MiB job of Cursor is kept, while the one of Notes goes, as Notes itself is
// too small at 100 MiB.
TEST(ReliefPlanner, ThePlanOfTheEntriesItReadsIsThePlanOfAll) {
    auto editor = appEntry("Cursor", 2000 * MiB);
    auto small = appEntry("Notes", 100 * MiB);
    ReliefInput input = withApps({editor, small});
    auto started = jobEntry("job:1:1", JobKind::devServer, 50 * MiB, 0, 7200s, "Cursor", "vite");
    auto big = jobEntry("job:2:2", JobKind::devServer, 900 * MiB);
    auto theirs = jobEntry("job:3:3", JobKind::database, 900 * MiB);
    theirs.job->signalable = false;
    auto elsewhere = jobEntry("job:4:4", JobKind::watcher, 50 * MiB, 0, 7200s, "Notes", "jest");
    auto both = jobEntry("job:5:5", JobKind::program, 900 * MiB, 0, 7200s, std::nullopt, "Both");
    both.job->signalable = false;
    // An entry can be a job and an app at once. It cannot be signalled, which rules out a job
    // step, but its bundle path still allows an app step, so the filter must keep it.
    both.bundlePath = "/usr/share/applications/both.desktop";
    input.quittable.insert(*both.bundlePath);
    input.entries.insert(input.entries.begin(), {started, big, theirs, elsewhere, both});
    // Many tiny jobs that neither qualify themselves nor name a launcher, and so should all be
    // filtered out.
    for (int i = 0; i < 50; ++i)
        input.entries.push_back(jobEntry("job:sleep:" + std::to_string(i), JobKind::program, MiB));
    input.lastUsed[*editor.bundlePath] = 9000;

    const auto read = ReliefPlanner::readEntries(input.entries);
    std::vector<std::string> ids;
    for (const auto& entry : read)
        ids.push_back(entry.id);
    // The order of the input is kept, which matters because steps with equal gains are listed in
    // the order they were created.
    EXPECT_EQ(ids, (std::vector<std::string>{"job:1:1", "job:2:2", "job:5:5", editor.id}));
    ReliefInput fewer = input;
    fewer.entries = read;
    EXPECT_EQ(ReliefPlanner::plan(fewer), ReliefPlanner::plan(input));
    // The three steps are the large job, the entry that is also an app, and the editor. Checking
    // the count guards against two plans that are equal merely because both are empty.
    EXPECT_EQ(ReliefPlanner::plan(fewer).steps.size(), 3u);
}
