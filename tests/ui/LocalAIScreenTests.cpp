// The local-AI screen: every text, row and button of its six sections as plain values with the
// boundary figures of their rules.
#include <chrono>
#include <string>
#include <vector>

#include <QLayout>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "../assistant/StandInOllama.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/UserDefaults.h"
#include "ui/components/Buttons.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/SwitchButton.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/localai/GuardPanel.h"
#include "ui/screens/localai/InstalledModels.h"
#include "ui/screens/localai/LoadedModels.h"
#include "ui/screens/localai/LocalAIHeader.h"
#include "ui/screens/localai/LocalAIText.h"
#include "ui/screens/localai/LocalAIView.h"
#include "ui/screens/localai/ModelFitRow.h"
#include "ui/screens/localai/SettingsPanel.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace std::chrono_literals;
namespace Text = ostrilan::ui::LocalAIText;
using Verdict = LLMGuard::Fit::Verdict;
using Install = LocalAIState::InstallKind;
using Task = Text::PrimaryAction::Task;
using ActionKind = Text::PrimaryAction::Kind;

namespace {

using uitest::GiB;
using uitest::MiB;

// Leaves details, context length and expiry unset, so a row made from it has no facts to show.
// Without `vram` the split isn't known, and `Text::gpuSplit` then counts the model as all on the
// GPU.
OllamaLoadedModel loaded(std::string name, int64_t size, std::optional<int64_t> vram = std::nullopt) {
    OllamaLoadedModel m;
    m.name = std::move(name);
    m.size = size;
    m.sizeVRAM = vram;
    return m;
}

// Details are attached only when a parameter count or quantization is given. A bare model
// therefore has no details object at all, and its row must manage with the size on disk alone.
OllamaModel installed(std::string name, int64_t size, std::optional<std::string> parameters = std::nullopt,
                      std::optional<std::string> quantization = std::nullopt) {
    OllamaModel m;
    m.name = std::move(name);
    m.size = size;
    if (parameters || quantization)
        m.details = OllamaDetails{std::nullopt, parameters, quantization, std::nullopt};
    return m;
}

// The verdict is handed in and not worked out from the two figures: by default 6 GiB is required
// against 4 GiB available, whatever the verdict says. That lets a test pick a verdict and look
// only at the wording it leads to.
LLMGuard::Fit fitOf(const std::string& name, Verdict verdict, int64_t required = 6 * GiB,
                    int64_t available = 4 * GiB) {
    LLMGuard::Fit f;
    f.model = name;
    // The parts must add up to `required`: weights take all but 1 GiB, and the context cache takes
    // that 1 GiB less the fixed allowance. With 6 GiB required that is 5 GiB of weights, and 1 GiB
    // for cache and allowance together.
    f.weights = required - 1 * GiB;
    f.kvCache = 1 * GiB - LLMGuard::fixedAllowance;
    f.required = required;
    f.available = available;
    f.verdict = verdict;
    return f;
}

// The common starting point: the server answers, nothing is loaded or installed, and the
// recommended settings are listed but not applied. Each test changes only what it is about, so a
// new default here shifts the expectations of many tests at once.
LocalAIState running16() {
    LocalAIState s;
    s.version = "0.12.3";
    s.physicalMemory = 16 * GiB;
    s.snapshot.physical = 16 * GiB;
    // Free and cached together make the 5 GiB the free dial is expected to show. The snapshot's
    // `available` stays unset here; the Linux test below sets it and expects it to win over this
    // sum.
    s.snapshot.free = 3 * GiB;
    s.snapshot.cached = 2 * GiB;
    s.install = Install::service;
    s.settings = LLMGuard::recommendedSettings(s.physicalMemory);
    // A fixed moment, so that event times and expiry texts don't depend on when the tests run.
    s.now = std::chrono::system_clock::from_time_t(1'760'000'000);
    return s;
}

} // namespace

// ---- Header

TEST(LocalAIHeader, TakeawayForLoadedModelsAndForWhatFits) {
    // The models are added one by one because the sentence changes with their number: one name
    // takes "is", two are joined by "and", three need a comma as well. The figure is the sum of
    // the sizes, 3 + 2 + 1 = 6 GiB at the end.
    LocalAIState s = running16();
    s.loaded = {loaded("a", 3 * GiB)};
    EXPECT_EQ(Text::takeaway(s), "a is using " + Fmt::memory(3 * GiB) + " of memory.");
    s.loaded.push_back(loaded("b", 2 * GiB));
    EXPECT_EQ(Text::takeaway(s), "a and b are using " + Fmt::memory(5 * GiB) + " of memory.");
    s.loaded.push_back(loaded("c", 1 * GiB));
    EXPECT_EQ(Text::takeaway(s), "a, b and c are using " + Fmt::memory(6 * GiB) + " of memory.");
    // Models that report no size are still loaded, so they are named and the total reads 0 MB. The
    // sentence depends on the list being filled, not on the sum.
    s.loaded = {loaded("a", 0), loaded("b", 0)};
    EXPECT_EQ(Text::takeaway(s), "a and b are using 0 MB of memory.");

    // Both `fits` and `loaded` count as fitting, while `tight` and `tooBig` don't, so fits,
    // loaded, fits gives 3 of 3. The verb is singular for 1 of 1, but stays plural for 1 of 3 and
    // for 0 of 1.
    struct Case {
        std::vector<Verdict> verdicts;
        const char* takeaway;
    } cases[] = {
        {{Verdict::tooBig, Verdict::fits, Verdict::tight},
         "No model is loaded. 1 of 3 installed fit right now."},
        {{Verdict::fits}, "No model is loaded. 1 of 1 installed fits right now."},
        {{Verdict::tight}, "No model is loaded. 0 of 1 installed fit right now."},
        {{Verdict::fits, Verdict::loaded, Verdict::fits},
         "No model is loaded. 3 of 3 installed fit right now."},
        {{}, "No model is loaded, and none is installed."},
    };
    // As long as a model is loaded the sentence is about memory in use, so the list has to be
    // empty before the counts of fitting models can show.
    s.loaded.clear();
    for (const auto& c : cases) {
        // The two lists belong together: for each installed model there is a fit of the same name
        // at the same place. They are emptied and refilled together so that no case sees the
        // models of the one before.
        s.installed.clear();
        s.fits.clear();
        for (size_t i = 0; i < c.verdicts.size(); ++i) {
            s.installed.push_back(installed("m" + std::to_string(i), GiB));
            s.fits.push_back(fitOf("m" + std::to_string(i), c.verdicts[i]));
        }
        EXPECT_EQ(Text::takeaway(s), c.takeaway);
    }

    // Stopped: whatever the monitor still holds.
    s.version.reset();
    // A missing version means the server doesn't answer, and that outranks the list: the model put
    // in here must not be named in the sentence.
    s.loaded = {loaded("a", GiB)};
    EXPECT_EQ(Text::takeaway(s), "Ollama isn't running, so no model is using memory.");
    const auto look = Text::header(s);
    EXPECT_FALSE(look.running);
    EXPECT_EQ(look.title, "Local AI \u00b7 Ollama not running");
    EXPECT_EQ(look.explanation, "A model shares the same 16 GB as your apps. Ostrilan checks each one "
                                "against what's free right now.");
    s.version = "0.12.3";
    EXPECT_EQ(Text::header(s).title, "Local AI \u00b7 Ollama 0.12.3 running");
}

TEST(LocalAIHeader, WhyItFreezesNamesTheBudget) {
    // Without a known budget the text falls back on a rough share in words; with one it gives the
    // figure. Only the bracketed part is searched for, so the rest of the paragraph can be
    // reworded freely.
    EXPECT_NE(Text::whyItFreezes(std::nullopt).find("(about two thirds of your memory)"), std::string::npos);
    EXPECT_NE(Text::whyItFreezes(8 * GiB).find("(" + Fmt::memory(8 * GiB) + ")"), std::string::npos);
    // The explanation must not name another platform's computer, since this screen also runs on
    // Linux.
    EXPECT_EQ(Text::whyItFreezes(std::nullopt).find("Mac"), std::string::npos);
}

// The one button follows the server, the memory and the settings; a system service is started by
// an administrator, so the header says what to run.
TEST(LocalAIHeader, PrimaryActionForEveryState) {
    // The checks go down the order of precedence: a stopped server first, then memory pressure
    // with models loaded, then settings not yet applied, and at last no action at all. A state
    // that meets several conditions gets the first one's action.
    LocalAIState s = running16();
    s.version.reset();
    struct Case {
        Install install;
        ActionKind kind;
        const char* label;
    } stopped[] = {
        {Install::service, ActionKind::button, "Start Ollama"},
        {Install::program, ActionKind::button, "Start Ollama"},
        {Install::systemService, ActionKind::text,
         "Ollama runs as a system service here. Start it with \u201csudo systemctl start ollama\u201d."},
        {Install::none, ActionKind::text, "Ollama isn't installed, so there's nothing to start."},
    };
    // The task goes with the kind: a button carries `Task::start`, while plain text carries
    // `Task::none`, so there is nothing to run where the user can't start the server from here.
    for (const auto& c : stopped) {
        s.install = c.install;
        const auto action = Text::primaryAction(s);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.label, c.label);
        EXPECT_EQ(action.task, c.kind == ActionKind::button ? Task::start : Task::none);
    }
    s.install = Install::service;
    EXPECT_NE(Text::primaryAction(s).help.find("systemctl --user start ollama"), std::string::npos);

    // Starts again from a running server, since the cases above took the version away.
    s = running16();
    // Two models of size 0 still bring up the unload button: what counts is that models are loaded
    // while memory is under pressure, not how much they report.
    s.loaded = {loaded("a", 0), loaded("b", 0)};
    s.snapshot.pressure = MemoryPressure::warning;
    auto action = Text::primaryAction(s);
    EXPECT_EQ(action.label, "Unload all \u00b7 0 MB");
    EXPECT_EQ(action.task, Task::unloadAll);

    // The same two models stay loaded. Only the pressure goes, and the button turns from unloading
    // to tuning, because the settings aren't applied yet.
    s.snapshot.pressure = MemoryPressure::normal;
    action = Text::primaryAction(s);
    EXPECT_EQ(action.label, "Tune Ollama for this computer");
    EXPECT_EQ(action.task, Task::tune);

    for (auto& setting : s.settings)
        setting.current = setting.recommended;
    // The state carries its own flag beside the list of settings, so both are brought into line
    // here. With normal pressure and tuned settings no action is left.
    s.settingsApplied = true;
    EXPECT_EQ(Text::primaryAction(s).kind, ActionKind::none);

    // Settings of the login environment never reach a system service: no tune button.
    s.settingsApplied = false;
    s.install = Install::systemService;
    EXPECT_EQ(Text::primaryAction(s).kind, ActionKind::none);
}

// ---- Dials

TEST(LocalAIDials, BudgetCaptionAndReadouts) {
    // With no GPU budget known, the dial runs to the physical memory, 16 GiB, and the caption
    // shows a dash for the missing figure instead of repeating 16.
    LocalAIState s = running16();
    auto look = Text::dials(s);
    EXPECT_EQ(look.loaded.value, 0.0);
    EXPECT_DOUBLE_EQ(look.loaded.maxValue, 16.0);
    EXPECT_EQ(look.loaded.caption, "of \u2014 the GPU may use");
    // 3 GiB free plus 2 GiB cached: cached memory counts as free, since this snapshot has no
    // `available` figure.
    EXPECT_DOUBLE_EQ(*look.free.value, 5.0);
    ASSERT_EQ(look.loaded.zones.size(), 1u);
    EXPECT_DOUBLE_EQ(look.loaded.zones[0].from, 0.85);
    ASSERT_EQ(look.readouts.size(), 3u);
    // Neither the context nor the cache type is known in this state, so the readouts give the
    // values used in their absence, 4096 tokens and f16.
    EXPECT_EQ(look.readouts[0].value, Fmt::count(4096) + " tokens");
    EXPECT_EQ(look.readouts[1].value, "f16");
    EXPECT_EQ(look.readouts[2].value, "Ollama's defaults");

    s.gpuWorkingSet = 8 * GiB;
    // 12 GiB loaded against a budget of 8 GiB. The value is passed on unclamped, so the look still
    // tells by how much the budget is exceeded.
    s.loaded = {loaded("big", 12 * GiB)};
    s.settingsApplied = true;
    s.effectiveContext = 8192;
    look = Text::dials(s);
    EXPECT_DOUBLE_EQ(look.loaded.maxValue, 8.0);
    EXPECT_DOUBLE_EQ(*look.loaded.value, 12.0);
    EXPECT_EQ(look.loaded.caption, "of " + Fmt::memory(8 * GiB) + " the GPU may use");
    EXPECT_EQ(look.readouts[0].value, Fmt::count(8192) + " tokens");
    EXPECT_EQ(look.readouts[2].value, "Tuned for this computer");
}

// On this Linux machine the kernel manages 23.54 GiB of the 24 GiB installed: the screen's figures
// are the memory screen's, rounded down ("23 GB" where Memory says 23.54 GB), and "Free now" is
// MemAvailable, as free gives it.
TEST(LocalAIDials, OnLinuxOnePhysicalFigureAndFreeNowFromMemAvailable) {
    ostrilan::testing::Bench bench;
    auto dependencies = bench.dependencies();
    MemorySnapshot reading;
    // 24682084 KiB divided by 1048576 is about 23.54 GiB. Rounding to the nearest would give 24 as
    // well, so expecting 23 checks both the source of the figure and the rounding down.
    reading.physical = 24682084 * int64_t(1024);
    // The three figures are chosen to tell the sources apart: free plus cached would be 10 GiB,
    // while `available` says 5 GiB. A dial that showed 10 would be using the wrong one.
    reading.free = 2 * GiB;
    reading.cached = 8 * GiB;
    reading.available = 5 * GiB;
    dependencies.memory->memory.sample = [reading] { return MemoryMonitor::Sample{reading, {}}; };
    // The machine reports the installed 24 GiB on purpose. If a heading took its figure from here
    // and not from the memory reading, it would say 24 GB and the test would fail.
    dependencies.machine = [] {
        MachineInfo machine;
        machine.memory = 24 * GiB; // installed
        return machine;
    };
    AppModel model(dependencies);
    // The reading has to be in the model before the state is taken from it; the assertion after it
    // stops the test early if the sample never arrived.
    ostrilan::testing::await(model.memory().refresh());
    ASSERT_EQ(model.memory().snapshot().physical, reading.physical);
    const LocalAIState state = LocalAIState::of(model);
    EXPECT_EQ(Text::header(state).explanation, "A model shares the same 23 GB as your apps. Ostrilan checks "
                                               "each one against what's free right now.");
    EXPECT_EQ(Text::settingsPanel(state).heading, "Ollama settings for 23 GB");
    const auto dials = Text::dials(state);
    EXPECT_DOUBLE_EQ(*dials.free.value, 5.0);
    EXPECT_NE(dials.freeHelp.find("MemAvailable"), std::string::npos) << dials.freeHelp;
    // The fit verdicts weigh the same free figure.
    OllamaModel model14;
    model14.name = "qwen2.5:14b";
    model14.size = 9 * GiB;
    EXPECT_EQ(LLMGuard::makeFit(model14, std::nullopt, {}, {}, reading, std::nullopt).available, 5 * GiB);
}

// ---- Loaded models

TEST(LocalAILoaded, GpuSplitInWholeNumbers) {
    // The CPU share is cut to a whole per cent, never rounded up, and a tiny remainder counts as
    // none. So 5 of 1000 bytes off the GPU reads 0% yet isn't "all on the GPU", while 1 of 1000
    // is. The last size is near the top of 64 bits: multiplying it by 100 would overflow, and the
    // answer must still be 99. A size of 0 must not lead to a division by zero.
    struct Case {
        int64_t size;
        std::optional<int64_t> vram;
        bool all;
        const char* text;
    } cases[] = {
        {100, 70, false, "30% on the CPU"},
        {100, 71, false, "29% on the CPU"}, // (1 − 0.71) × 100 in doubles cuts to 28
        {1000, 995, false, "0% on the CPU"},
        {1000, 999, true, "all on the GPU"},
        {8 * GiB, 8 * GiB, true, "all on the GPU"},
        {8 * GiB, 9 * GiB, true, "all on the GPU"},
        {8 * GiB, std::nullopt, true, "all on the GPU"},
        {0, 0, true, "all on the GPU"},
        {7'000'000'000'000'000'000, 1, false, "99% on the CPU"},
    };
    for (const auto& c : cases) {
        const auto split = Text::gpuSplit(c.size, c.vram);
        EXPECT_EQ(split.allOnGPU, c.all) << c.size;
        EXPECT_EQ(split.text, c.text) << c.size;
    }
    EXPECT_EQ(Text::gpuSplit(100, 71).cpuPercent, 29);
}

TEST(LocalAILoaded, ExpiryAYearAheadAndJustPassed) {
    // Anything less than a minute from now, on either side, reads "just now"; beyond that the
    // relative time is used. An expiry already passed can show up between two polls and must not
    // read as an odd time in the past.
    const auto now = std::chrono::system_clock::from_time_t(1'760'000'000);
    EXPECT_EQ(Text::expiry(std::nullopt, now).kind, Text::Expiry::Kind::none);
    // The server has no separate mark for "kept forever", only a date very far ahead, so an expiry
    // 366 days away is already taken as one that won't come.
    const auto stays = Text::expiry(now + 366 * 24h, now);
    EXPECT_EQ(stays.text, " \u00b7 stays loaded");
    EXPECT_EQ(stays.help,
              "Loaded with keep_alive -1: it stays in memory until Ollama quits or you unload it.");
    EXPECT_EQ(Text::expiry(now - 30s, now).text, " \u00b7 unloads just now");
    EXPECT_EQ(Text::expiry(now + 59s, now).text, " \u00b7 unloads just now");
    EXPECT_EQ(Text::expiry(now + 5min, now).text, " \u00b7 unloads " + Text::relativeTime(now + 5min, now));
    EXPECT_EQ(Text::relativeTime(now + 5min, now), "in 5 minutes");
    EXPECT_EQ(Text::relativeTime(now - 2h, now), "2 hours ago");
    // The server's "kept forever" date lies at the clock's far end.
    EXPECT_EQ(Text::expiry(std::chrono::system_clock::time_point::max(), now).kind,
              Text::Expiry::Kind::staysLoaded);
}

TEST(LocalAILoaded, RowsHeadingAndTheUnloadButtons) {
    LocalAIState s = running16();
    // A model with no details, context or size: the row must give an empty facts line, without
    // stray separators, and still have a size text.
    OllamaLoadedModel bare = loaded("bare", 0);
    s.loaded = {bare};
    auto look = Text::loadedModels(s);
    EXPECT_EQ(look.heading, "In memory now \u00b7 0 MB");
    // With one model its own button does the whole job, so the button for all of them is offered
    // only once there are two.
    EXPECT_FALSE(look.unloadAll);
    ASSERT_EQ(look.rows.size(), 1u);
    EXPECT_EQ(look.rows[0].facts, "");
    EXPECT_EQ(look.rows[0].size, "0 MB");
    EXPECT_TRUE(look.rows[0].gpu.allOnGPU);

    OllamaLoadedModel full = loaded("llama3.1:8b", 6 * GiB, 4 * GiB);
    full.details = OllamaDetails{"llama", "8.0B", "Q4_K_M", std::nullopt};
    full.contextLength = 8192;
    s.loaded = {full, bare};
    // Busy models are known by name, so only the row of that name changes its button; the other
    // one can still be unloaded.
    s.busy = {"llama3.1:8b"};
    look = Text::loadedModels(s);
    EXPECT_TRUE(look.unloadAll);
    EXPECT_EQ(look.rows[0].facts, "8.0B \u00b7 Q4_K_M \u00b7 " + Fmt::count(8192) + " token context");
    // 2 of 6 GiB lie outside the GPU, which is 33.3%, cut to 33.
    EXPECT_EQ(look.rows[0].gpu.text, "33% on the CPU");
    EXPECT_TRUE(look.rows[0].busy);
    EXPECT_EQ(look.rows[0].button, "Unloading\u2026");
    EXPECT_EQ(look.rows[1].button, "Unload");
}

// ---- Installed models

TEST(LocalAIInstalled, VerdictsDetailsAndAppsToQuit) {
    LocalAIState s = running16();
    s.effectiveContext = 8192;
    s.effectiveCacheType = "q8_0";
    // The server is the largest app in the list, larger than Firefox, so a rule that simply took
    // the top entry would suggest quitting Ollama itself. Clock, with 100 MiB, is too small to be
    // worth naming.
    AppMemoryUsage browser{"/opt/Firefox", "Firefox", std::string("/opt/Firefox"), 3 * GiB};
    AppMemoryUsage small{"/opt/Clock", "Clock", std::string("/opt/Clock"), 100 * MiB};
    AppMemoryUsage server{"/opt/Ollama", "Ollama", std::string("/opt/Ollama"), 5 * GiB};
    s.apps = {server, browser, small};
    s.installed = {installed("huge:70b", 40 * GiB), installed("mid:8b", 5 * GiB, "8.0B", "Q4_K_M"),
                   installed("tiny:1b", GiB), installed("in:memory", GiB)};
    // The fits stand in the order of the installed models and carry the same names. Each has a
    // different verdict, so the four rows between them cover every look a row can have.
    s.fits = {fitOf("huge:70b", Verdict::tooBig, 44 * GiB, 5 * GiB), fitOf("mid:8b", Verdict::tight, 6 * GiB),
              fitOf("tiny:1b", Verdict::fits, 2 * GiB), fitOf("in:memory", Verdict::loaded, 2 * GiB)};
    const auto look = Text::installedModels(s);
    EXPECT_EQ(look.context, "At " + Fmt::count(8192) + " tokens of context, q8_0 context cache");
    EXPECT_FALSE(look.nothing);
    EXPECT_FALSE(look.diskNote);
    ASSERT_EQ(look.rows.size(), 4u);

    const auto& huge = look.rows[0];
    // The colour is held as a pointer to a member of the theme, not as a colour, so the comparison
    // holds in the dark and the light appearance alike.
    EXPECT_EQ(huge.verdict, (Text::VerdictLook{"Won't fit now", &ThemeColors::danger}));
    // Only the model that won't fit is held open, because its explanation matters most; the tight
    // one starts as an ordinary row that can be closed.
    EXPECT_TRUE(huge.alwaysOpen);
    EXPECT_EQ(huge.detail, Fmt::bytes(40 * GiB) + " on disk");
    // Firefox alone is far from 40 GB, but it is what there is to quit; the server itself is never named.
    EXPECT_EQ(huge.quitting, "Quitting Firefox (" + Fmt::memory(3 * GiB) + ") would make room.");

    const auto& mid = look.rows[1];
    EXPECT_EQ(mid.verdict, (Text::VerdictLook{"Tight", &ThemeColors::warning}));
    EXPECT_FALSE(mid.alwaysOpen);
    EXPECT_EQ(mid.detail, "8.0B \u00b7 Q4_K_M \u00b7 " + Fmt::bytes(5 * GiB) + " on disk");
    EXPECT_EQ(mid.needs, "needs " + Fmt::memory(6 * GiB));
    // Needs 6 GiB with 4 GiB available, so there is a gap that quitting an app could close. The
    // next row needs 2 GiB, has room already, and gets no such advice.
    EXPECT_TRUE(mid.quitting);

    EXPECT_EQ(look.rows[2].verdict, (Text::VerdictLook{"Fits now", &ThemeColors::success}));
    EXPECT_FALSE(look.rows[2].quitting);
    EXPECT_EQ(look.rows[3].verdict, (Text::VerdictLook{"Loaded", &ThemeColors::accent}));
    // Only the beginning is compared, as the amount that follows is an estimate with its own rule.
    EXPECT_TRUE(look.rows[3].message.starts_with("Already in memory, using about "));
    EXPECT_TRUE(look.rows[3].canRemove);
    EXPECT_EQ(look.rows[3].removeHelp,
              "Adds \u201collama rm in:memory\u201d to Review. Nothing is deleted until you confirm there.");
}

TEST(LocalAIInstalled, ServerStoppedWithModelsOnDisk) {
    LocalAIState s = running16();
    // Without the server the models can't be asked for, so the list comes from what was found on
    // disk: names and sizes, with no verdicts and no buttons.
    s.version.reset();
    s.onDisk = {{"qwen2.5:14b", 9 * GiB, std::nullopt, 0}, {"phi3:mini", 2 * GiB, std::nullopt, 0}};
    auto look = Text::installedModels(s);
    EXPECT_FALSE(look.nothing);
    EXPECT_TRUE(look.diskNote);
    ASSERT_EQ(look.disk.size(), 2u);
    EXPECT_EQ(look.disk[0], (Text::DiskRow{"qwen2.5:14b", Fmt::bytes(9 * GiB) + " on disk"}));
    EXPECT_EQ(look.disk[1].name, "phi3:mini");
    EXPECT_TRUE(look.rows.empty());

    // The monitor's earlier list stays, but nothing can be removed while the server doesn't answer.
    s.installed = {installed("qwen2.5:14b", 9 * GiB)};
    s.fits = {fitOf("qwen2.5:14b", Verdict::fits)};
    look = Text::installedModels(s);
    ASSERT_EQ(look.rows.size(), 1u);
    EXPECT_FALSE(look.rows[0].canRemove);
    EXPECT_EQ(look.disk.size(), 2u);

    // With both sources empty there is nothing to list and nothing for the note to explain, so the
    // section falls back on its empty message.
    s.installed.clear();
    s.fits.clear();
    s.onDisk.clear();
    look = Text::installedModels(s);
    EXPECT_TRUE(look.nothing);
    EXPECT_FALSE(look.diskNote);
}

TEST(LocalAIInstalled, OnlyRegistryNamesReachOllamaRm) {
    // The name ends up in a command line, so only the characters of real model names pass. A
    // leading dash would be read as an option, and spaces, semicolons, line breaks or `$(` could
    // change the command. A refused name gives no removal item at all, instead of one with the
    // name altered.
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"llama3.1:8b", true},
        {"hf.co/bartowski/Qwen2.5-7B-GGUF:Q4_K_M", true},
        {"my_model:latest", true},
        {"-rf", false},
        {"--help", false},
        {"a b:latest", false},
        {"x;rm", false},
        {"caf\u00e9:1", false},
        {"", false},
        {"a\nb", false},
        {"$(id)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isRegistryName(c.name), c.accepted) << c.name;
        EXPECT_EQ(Text::removal(installed(c.name, GiB)).has_value(), c.accepted) << c.name;
    }
    LocalAIState s = running16();
    // The server runs and the model fits, so the name alone is what takes the remove button away.
    const auto row = Text::fitRow(installed("-rf", GiB), fitOf("-rf", Verdict::fits), s);
    EXPECT_FALSE(row.canRemove);

    const auto item = Text::removal(installed("llama3.1:8b", 4 * GiB));
    ASSERT_TRUE(item);
    // The id is built from the command itself, so the same model gives the same id each time it is
    // asked for.
    EXPECT_EQ(item->id, "cmd:ollama rm llama3.1:8b");
    EXPECT_EQ(item->title, "llama3.1:8b");
    EXPECT_EQ(item->detail, "ollama rm llama3.1:8b");
    EXPECT_EQ(item->size, 4 * GiB);
    EXPECT_EQ(item->safety, SafetyLevel::review);
    EXPECT_EQ(Text::removalToast("llama3.1:8b"), "Added \u201collama rm llama3.1:8b\u201d to Review.");
}

// The same model queued twice is one item in the review queue.
TEST(LocalAIInstalled, RemovalQueuesOnce) {
    // Both adds go through the real queue of an application model, as the button's would. The
    // check on the size comes first, because the next line reads item 0.
    ostrilan::testing::Bench bench;
    AppModel model(bench.dependencies());
    const auto item = Text::removal(installed("llama3.1:8b", 4 * GiB));
    ASSERT_TRUE(item);
    model.cleanup().add({*item});
    model.cleanup().add({*item});
    ASSERT_EQ(model.cleanup().items().size(), 1u);
    EXPECT_EQ(model.cleanup().items()[0].detail, "ollama rm llama3.1:8b");
}

// ---- Freeze guard

TEST(LocalAIGuard, SwitchesHeadingAndTheFiveNewestEvents) {
    LocalAIState s = running16(); // the defaults of a first launch
    auto look = Text::guardPanel(s);
    EXPECT_EQ(look.heading, "Freeze guard \u00b7 armed");
    EXPECT_TRUE(look.guardEnabled);
    EXPECT_FALSE(look.autoUnload);
    EXPECT_FALSE(look.idle);
    EXPECT_TRUE(look.autoUnloadEnabled);
    EXPECT_TRUE(look.log.empty());

    // Turning the guard off disables the second switch but doesn't clear it, so the user's choice
    // is back when the guard is turned on again.
    s.guardEnabled = false;
    s.autoUnload = true;
    look = Text::guardPanel(s);
    EXPECT_EQ(look.heading, "Freeze guard \u00b7 off");
    EXPECT_FALSE(look.autoUnloadEnabled);
    EXPECT_TRUE(look.autoUnload); // still shows what it holds

    // Filled newest first, the order the panel expects: event 7 happens now and event 1 six
    // minutes earlier. The panel takes the first five, 7 down to 3, and doesn't sort them itself.
    for (int i = 7; i >= 1; --i)
        s.events.push_back(
            {Uuid::random(), s.now - std::chrono::minutes(7 - i), "event " + std::to_string(i)});
    look = Text::guardPanel(s);
    ASSERT_EQ(look.log.size(), 5u);
    EXPECT_EQ(look.log.front().text, "event 7");
    EXPECT_EQ(look.log.back().text, "event 3");
    EXPECT_FALSE(look.log.front().time.empty());
}

// ---- Server settings

TEST(LocalAISettings, EighteenGibibytesAndOneByteMore) {
    // The limit belongs to the smaller class: exactly 18 GiB still gets the short keep-alive and
    // the 4096 context, and a single byte more gets 5m and 8192. The heading rounds down, so it
    // reads 18 GB on both sides.
    struct Case {
        int64_t memory;
        const char* heading;
        const char* keepAlive;
        const char* context;
    } cases[] = {{18 * GiB, "Ollama settings for 18 GB", "2m", "4096"},
                 {18 * GiB + 1, "Ollama settings for 18 GB", "5m", "8192"}};
    for (const auto& c : cases) {
        LocalAIState s = running16();
        s.physicalMemory = c.memory;
        s.settings = LLMGuard::recommendedSettings(c.memory);
        const auto look = Text::settingsPanel(s);
        EXPECT_EQ(look.heading, c.heading);
        // The order of the settings is fixed. The checks below, like other tests here, reach a
        // setting by its index, so inserting one in the middle would move them all.
        ASSERT_EQ(look.rows.size(), 6u);
        EXPECT_EQ(look.rows[2].key, "OLLAMA_KEEP_ALIVE");
        EXPECT_EQ(look.rows[2].recommended, c.keepAlive);
        EXPECT_EQ(look.rows[5].key, "OLLAMA_CONTEXT_LENGTH");
        EXPECT_EQ(look.rows[5].recommended, c.context);
    }
}

TEST(LocalAISettings, RowsButtonsAndTheSystemService) {
    LocalAIState s = running16();
    auto look = Text::settingsPanel(s);
    EXPECT_EQ(look.status, "Recommended for this computer. Each setting says why on hover.");
    for (const auto& row : look.rows) {
        // A setting that isn't set has no current value; the row says "default" so that the column
        // isn't left blank.
        EXPECT_EQ(row.current, "default");
        EXPECT_EQ(row.recommendedColour, &ThemeColors::accent);
        EXPECT_FALSE(row.why.empty());
    }
    // Undo depends on settings having been kept (`persisted`), not on their values: nothing has
    // been written yet, so there is nothing to take back.
    EXPECT_FALSE(look.undo);
    EXPECT_TRUE(look.restart);
    EXPECT_TRUE(look.apply);
    EXPECT_FALSE(look.message);

    for (auto& setting : s.settings)
        setting.current = setting.recommended;
    s.settingsApplied = true;
    s.persisted = true;
    s.message = "Settings applied. Restart Ollama to use them.";
    look = Text::settingsPanel(s);
    EXPECT_EQ(look.status, "Applied. Ollama is tuned for this computer.");
    for (const auto& row : look.rows)
        EXPECT_EQ(row.recommendedColour, &ThemeColors::success);
    EXPECT_TRUE(look.undo);
    EXPECT_EQ(look.message, "Settings applied. Restart Ollama to use them.");

    // One value moves away from its recommendation. Each row compares its own two values, so only
    // row 1 loses the success colour, while the status line follows `settingsApplied`.
    s.settings[1].current = "4";
    s.settingsApplied = false;
    // A server that isn't running can't be restarted, so that button goes, even though the
    // settings are still waiting to be used.
    s.version.reset();
    look = Text::settingsPanel(s);
    EXPECT_EQ(look.rows[1].current, "4");
    EXPECT_EQ(look.rows[1].recommendedColour, &ThemeColors::accent);
    EXPECT_EQ(look.rows[0].recommendedColour, &ThemeColors::success);
    EXPECT_EQ(look.status, "Recommended for this computer. Each setting says why on hover.");
    EXPECT_FALSE(look.restart);

    // A system service reads neither the login environment nor its file.
    s.version = "0.12.3";
    s.install = Install::systemService;
    look = Text::settingsPanel(s);
    EXPECT_FALSE(look.apply);
    EXPECT_FALSE(look.restart);
    // Checked before it is dereferenced: the text for the administrator is there only when the
    // install is a system service.
    ASSERT_TRUE(look.administrator);
    EXPECT_NE(look.administrator->find("sudo systemctl restart ollama"), std::string::npos);
    // `persisted` is still true from above. Settings kept earlier can be removed even where new
    // ones can't be applied.
    EXPECT_TRUE(look.undo);
}

// The settings are kept by a file in ~/.config/environment.d, and the buttons' help says so.
TEST(LocalAISettings, TheButtonsSpeakOfTheFileThatKeepsTheSettings) {
    LocalAIState s = running16();
    auto look = Text::settingsPanel(s);
    // The state has nothing kept, so its look would offer no Undo. The flag is set by hand to get
    // both buttons with their tooltips.
    look.undo = true;
    // Made without callbacks, as the test only reads the tooltips and never presses a button.
    SettingsPanel panel({});
    panel.setLook(look);
    ASSERT_TRUE(panel.button("Apply and keep") && panel.button("Undo"));
    EXPECT_EQ(panel.button("Apply and keep")->toolTip().toStdString(),
              "Also writes them to a small file in ~/.config/environment.d, so they survive a restart.");
    EXPECT_EQ(panel.button("Undo")->toolTip().toStdString(),
              "Removes the settings and their file in ~/.config/environment.d.");
}

// ---- The screen on a real application model

namespace {

// Shown (off screen) at `size`, its layouts settled: the lazy column makes the rows in view.
void showAndLayOut(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    // Activating one layout can change size hints and so ask for another round in its parents or
    // children. A few passes let that settle without running the whole event loop, which would
    // also deliver timers and other events.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (widget.layout()) widget.layout()->activate();
        for (QWidget* child : widget.findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
    }
}

// The screen as it shows at `size`, and its whole column at that width (the screen as tall as its
// lazy column, so that every row is made).
void renderLocalAIBoth(LocalAIView& view, QSize size, const std::string& name, QColor window) {
    showAndLayOut(view, size);
    uitest::render(view, size, name, window);
    QSize whole = size;
    // The column's total height is exact only for rows that have been made, and making them taller
    // or shorter changes it again. Each pass grows the view to the new total, so the rows that
    // come into view are measured in the next. The height never drops below the window's own.
    for (int pass = 0; pass < 4; ++pass) {
        whole.setHeight(std::max(size.height(), view.column()->totalHeight()));
        showAndLayOut(view, whole);
    }
    uitest::render(view, whole, name + "-whole", window);
    // Back to the window size, so that the next picture doesn't start from the stretched view.
    showAndLayOut(view, size);
}

// Every row's button reads "Unload", so the accessible name, which includes the model's name, is
// what tells them apart. It stays the same while the text changes to "Unloading…". Gives the first
// match, or null when the row isn't made or has gone.
HButton* buttonNamed(QWidget& root, const QString& name) {
    for (auto* button : root.findChildren<HButton*>())
        if (button->accessibleName() == name || button->text() == name) return button;
    return nullptr;
}

using uitest::GB;

} // namespace

// Against a stand-in server: the two loaded models are listed, one unloads through its button (the
// server sees the request and the row goes), a removal queues once however often it is pressed,
// and the section leaves when the last model goes.
TEST(LocalAIScreen, UnloadsThroughTheServerAndQueuesARemovalOnce) {
    // The expiry lies a few minutes ahead of the real clock, since the live model compares it with
    // the actual time. It is written in UTC to go with the "Z" at its end.
    const auto later = std::chrono::system_clock::now() + 4min;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(later);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char expires[40];
    std::strftime(expires, sizeof expires, "%Y-%m-%dT%H:%M:%SZ", &utc);
    fakeollama::StandIn server({{"qwen2.5:14b", 9 * GB, "14.8B", "Q4_K_M"},
                                {"llama3.1:8b", 5 * GB, "8.0B", "Q4_K_M"},
                                {"nomic-embed-text:latest", 274'302'450, "137M", "F16"}},
                               {{"llama3.1:8b", 6 * GB, 6 * GB, expires},
                                {"nomic-embed-text:latest", 580'000'000, 400'000'000, expires}});
    ostrilan::testing::Bench bench;
    auto dependencies = bench.dependencies();
    // The client must point at the test's server before the model is built from these
    // dependencies, or the requests would go to whatever runs on this computer.
    dependencies.memory->ollama.client = OllamaClient(server.url());
    dependencies.machine = [] {
        MachineInfo machine;
        machine.memory = 16 * GiB;
        return machine;
    };
    AppModel model(dependencies);
    // The first answer is awaited before the view exists, so that its first drawing already has
    // both models.
    ostrilan::testing::await(model.ollama().refresh());
    ASSERT_EQ(model.ollama().loaded().size(), 2u);

    LocalAIView view(model);
    view.setRequestPermission([] {});
    view.refresh();
    showAndLayOut(view, QSize(1000, 2400)); // tall enough for every row of the lazy column to be made
    EXPECT_EQ(view.header()->shown().takeaway, "llama3.1:8b and nomic-embed-text:latest are using " +
                                                   Fmt::memory(6 * GB + 580'000'000) + " of memory.");
    EXPECT_EQ(view.header()->shown().title, "Local AI \u00b7 Ollama 0.12.3 running");
    ASSERT_FALSE(view.loadedModels()->isHidden());
    ASSERT_EQ(view.loadedModels()->shown().rows.size(), 2u);
    // 180 of 580 million bytes are outside the GPU, which is 31.03%, cut to 31.
    EXPECT_EQ(view.loadedModels()->shown().rows[1].gpu.text, "31% on the CPU");
    EXPECT_FALSE(view.loadedModels()->unloadAllButton()->isHidden());
    ASSERT_EQ(view.installedModels()->rows().size(), 3u);
    EXPECT_EQ(view.installedModels()->rows()[0]->look().name, "qwen2.5:14b");

    HButton* unload = buttonNamed(view, "Unload nomic-embed-text:latest");
    ASSERT_NE(unload, nullptr);
    unload->click();
    // The click only starts the request. The view shows the busy state once it is drawn again from
    // the model.
    view.refresh();
    // While the request runs the button reads "Unloading…" and cannot be pressed again.
    // The monitor's own poll may already have read the model as gone, and its row with it.
    HButton* busy = buttonNamed(view, "Unload nomic-embed-text:latest");
    if (model.ollama().busy().contains("nomic-embed-text:latest") && busy) {
        EXPECT_FALSE(busy->isEnabled());
        EXPECT_EQ(busy->text(), "Unloading\u2026");
    }
    // The request and the reading after it run in the background, so the test waits for the list
    // to shrink. The server's log is looked at only then, and must hold exactly one request.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.ollama().loaded().size() == 1; }));
    EXPECT_EQ(server.unloadRequests(), std::vector<std::string>{"nomic-embed-text:latest"});
    view.refresh();
    ASSERT_EQ(view.loadedModels()->shown().rows.size(), 1u);
    // One model is left, so the button for all of them is hidden, by the same rule as in the row
    // tests.
    EXPECT_TRUE(view.loadedModels()->unloadAllButton()->isHidden());
    EXPECT_EQ(model.ollama().events().front().text, "Unloaded nomic-embed-text:latest.");

    HButton* remove = view.installedModels()->rows()[0]->removeButton();
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_EQ(model.cleanup().items().size(), 1u);
    EXPECT_EQ(model.cleanup().items()[0].detail, "ollama rm qwen2.5:14b");
    EXPECT_EQ(model.toast(), "Added \u201collama rm qwen2.5:14b\u201d to Review.");
    view.refresh();
    // The row is fetched anew after the refresh instead of keeping the old button, which the
    // redraw may have replaced. The second press adds nothing, but still answers with the same
    // toast.
    view.installedModels()->rows()[0]->removeButton()->click();
    EXPECT_EQ(model.cleanup().items().size(), 1u);
    EXPECT_EQ(model.toast(), "Added \u201collama rm qwen2.5:14b\u201d to Review.");

    // A fit row opens on a click and keeps that across redraws; the open state follows the name.
    ModelFitRow* row = view.installedModels()->rows()[1];
    // Whether the row starts open depends on its verdict, and that on the memory reading. The test
    // therefore remembers the first state and checks only that the click turned it round.
    const bool wasOpen = row->open();
    row->heading()->click();
    view.refresh();
    EXPECT_NE(view.installedModels()->rows()[1]->open(), wasOpen);

    buttonNamed(view, "Unload llama3.1:8b")->click();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.ollama().loaded().empty(); }));
    view.refresh();
    EXPECT_TRUE(view.loadedModels()->isHidden());
    // The whole log in order: one request for each button pressed, none repeated by the refreshes
    // in between.
    EXPECT_EQ(server.unloadRequests(), (std::vector<std::string>{"nomic-embed-text:latest", "llama3.1:8b"}));
}

// A thousand installed models: only the rows in or near the view are widgets, largest first, and
// the last comes when the column is scrolled to its end; a new reading with the same models keeps
// the rows that are made (their texts change in place), and a row's open state follows its name
// when it is made again.
TEST(LocalAIScreen, AThousandInstalledModelsAreRowsOnlyNearTheView) {
    ostrilan::testing::Bench bench;
    AppModel model(bench.dependencies());
    LocalAIView view(model);
    LocalAIState state = running16();
    const LLMGuard::ServerFigures figures;
    for (int i = 0; i < 1000; ++i) {
        // Sizes fall from 1100 MiB for model-0 to 101 MiB for model-999, with no two alike.
        // Largest first is therefore the same as the order of the numbers, and the ends of the
        // list can be checked by name.
        state.installed.push_back(installed("model-" + std::to_string(i), (1100 - i) * MiB, "1B", "Q4_K_M"));
        state.fits.push_back(LLMGuard::makeFit(state.installed.back(), std::nullopt, state.loaded, figures,
                                               state.snapshot, state.gpuWorkingSet));
    }
    // Shown first: its first appearance reads the (empty) live model once.
    showAndLayOut(view, QSize(1000, 800));
    ostrilan::testing::settle();
    // Draws the state handed in instead of the live model's, which has no models. It has to come
    // after the first showing, or the live reading would replace it.
    view.refresh(state);
    ostrilan::testing::settle();
    // The column's first model row: after the sections above the list, its heading; the guard and
    // the settings come after the list.
    const size_t firstModel = view.column()->count() - 2 - view.installedModels()->rowCount() + 1;
    view.column()->scrollToRow(firstModel);
    ostrilan::testing::settle();
    const auto first = view.installedModels()->rows();
    ASSERT_FALSE(first.empty());
    // The exact number depends on row heights and on the margin around the view, so this is only a
    // generous bound that a thousand widgets would break.
    EXPECT_LT(first.size(), 60u) << "rows made far from the view";
    EXPECT_EQ(first.front()->look().name, "model-0");
    // All the names are known to the section even though few of them have a widget.
    EXPECT_EQ(view.installedModels()->names().size(), 1000u);

    ASSERT_FALSE(first.front()->open());
    first.front()->heading()->click();
    ASSERT_TRUE(first.front()->open());
    // The free memory changes, so the fits are worked out again, but the names and their order
    // stay. That is the condition for keeping the rows, and the pointer comparison below proves
    // that the same widget is still in use.
    state.snapshot.free += 512 * MiB; // a new reading: the same models, other fits
    state.fits.clear();
    for (const auto& m : state.installed)
        state.fits.push_back(
            LLMGuard::makeFit(m, std::nullopt, state.loaded, figures, state.snapshot, state.gpuWorkingSet));
    view.refresh(state);
    ostrilan::testing::settle();
    EXPECT_EQ(view.installedModels()->rows().front(), first.front()) << "a kept row was made again";

    // The last row of the column is the settings panel, and the end of the model list comes into
    // range with it. The rows at the top may be gone after this, so `first` isn't used again.
    view.column()->scrollToRow(view.column()->count() - 1);
    ostrilan::testing::settle();
    const auto last = view.installedModels()->rows();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back()->look().name, "model-999");
    EXPECT_LT(last.size(), 60u);

    view.column()->scrollToRow(firstModel);
    ostrilan::testing::settle();
    ASSERT_FALSE(view.installedModels()->rows().empty());
    // The row is looked up again, as it may be a new widget. It must be open although only the
    // earlier one was clicked.
    EXPECT_TRUE(view.installedModels()->rows().front()->open()) << "the open state was lost";
}

// The guard's switches write their settings; the second is disabled while the guard is off, and
// the third is the memory screen's autopilot switch.
TEST(LocalAIScreen, GuardSwitchesWriteTheirSettings) {
    ostrilan::testing::Bench bench;
    // The keys are cleared before the model is built, because a value left by another test would
    // take the place of the first-launch defaults checked below.
    platform::UserDefaults::remove("guardEnabled");
    platform::UserDefaults::remove("autoUnload");
    platform::UserDefaults::remove("autopilot.unloadIdleModels");
    AppModel model(bench.dependencies());
    LocalAIView view(model);
    view.refresh();
    GuardPanel* guard = view.guardPanel();
    EXPECT_EQ(guard->shown().heading, "Freeze guard \u00b7 armed");
    EXPECT_TRUE(guard->guardSwitch()->isChecked());
    EXPECT_FALSE(guard->autoUnloadSwitch()->isChecked());
    EXPECT_FALSE(guard->idleSwitch()->isChecked());
    EXPECT_TRUE(guard->autoUnloadRow()->isEnabled());

    guard->idleSwitch()->click();
    EXPECT_TRUE(model.relief().autoUnloadIdleModels());
    guard->guardSwitch()->click();
    EXPECT_FALSE(model.ollama().guardEnabled());
    // Lets the work that follows the clicks finish before the view is drawn from the model again.
    ostrilan::testing::settle();
    view.refresh();
    EXPECT_EQ(guard->shown().heading, "Freeze guard \u00b7 off");
    EXPECT_FALSE(guard->autoUnloadRow()->isEnabled());
    // Read from the stored settings and not from the model, to show that the choice would outlast
    // the application.
    EXPECT_EQ(platform::UserDefaults::boolean("guardEnabled"), false);
    EXPECT_EQ(platform::UserDefaults::boolean("autopilot.unloadIdleModels"), true);
    // Clears what the clicks wrote, so that later tests in the same process start from the
    // defaults. The `autoUnload` switch was never pressed and has nothing to clear.
    platform::UserDefaults::remove("guardEnabled");
    platform::UserDefaults::remove("autopilot.unloadIdleModels");
}

// Two loaded models under memory pressure with the settings half applied and guard events, and the
// server stopped with models on disk; each in both appearances at the window's smallest and a wide size.
TEST(LocalAIScreenRender, TwoLoadedModelsAndTheServerStopped) {
    ostrilan::testing::Bench bench;
    AppModel model(bench.dependencies());
    LocalAIView view(model);

    LocalAIState busy = running16();
    // Pressure together with loaded models is what makes the header offer "Unload all", which is
    // checked after the pictures.
    busy.snapshot.pressure = MemoryPressure::warning;
    busy.snapshot.appMemory = 9 * GiB;
    busy.gpuWorkingSet = 8 * GiB;
    OllamaLoadedModel chat = loaded("llama3.1:8b", 6 * GiB, 6 * GiB);
    chat.details = OllamaDetails{"llama", "8.0B", "Q4_K_M", std::nullopt};
    chat.contextLength = 8192;
    // Far more than a year ahead, so this row shows "stays loaded" instead of a time.
    chat.expiresAt = "2099-01-01T00:00:00Z";
    OllamaLoadedModel embed = loaded("nomic-embed-text:latest", 560 * MiB, 390 * MiB);
    busy.loaded = {chat, embed};
    busy.installed = {installed("qwen2.5:14b", 9 * GiB, "14.8B", "Q4_K_M"),
                      installed("llama3.1:8b", 5 * GiB, "8.0B", "Q4_K_M"),
                      installed("phi3:mini", 2 * GiB, "3.8B", "Q4_0"),
                      installed("nomic-embed-text:latest", 260 * MiB, "137M", "F16")};
    const LLMGuard::ServerFigures figures;
    // Unlike in the text tests, the verdicts come from the real rule, so that the pictures show
    // models, memory and verdicts that agree with each other.
    for (const auto& m : busy.installed)
        busy.fits.push_back(
            LLMGuard::makeFit(m, std::nullopt, busy.loaded, figures, busy.snapshot, busy.gpuWorkingSet));
    busy.apps = {{"/opt/Firefox", "Firefox", std::string("/opt/Firefox"), 3 * GiB},
                 {"/opt/Code", "Code", std::string("/opt/Code"), 2 * GiB}};
    // Three settings match their recommendation, one holds another value, and the rest are at
    // their default, so the rows show each kind of current value. `settingsApplied` stays false,
    // while `persisted` brings in Undo.
    for (size_t i = 0; i < 3; ++i)
        busy.settings[i].current = busy.settings[i].recommended;
    busy.settings[4].current = "f16";
    busy.persisted = true;
    busy.message = "Settings applied. Restart Ollama to use them.";
    busy.busy = {"nomic-embed-text:latest"};
    busy.events = {{Uuid::random(), busy.now - 3min, "Unloaded mistral:7b."},
                   {Uuid::random(), busy.now - 20min, "Memory high while llama3.1:8b was loaded (6.4 GB)."}};

    LocalAIState stopped = running16();
    stopped.version.reset();
    stopped.install = Install::service;
    stopped.onDisk = {{"qwen2.5:14b", 9 * GiB, std::nullopt, 0}, {"phi3:mini", 2 * GiB, std::nullopt, 0}};

    struct Size {
        QSize size;
        const char* name;
    };
    const Size sizes[] = {{QSize(818, 617), "smallest"}, {QSize(1378, 937), "wide"}};
    // Two states in two appearances at two sizes give eight calls, each with a window and a
    // whole-column picture, sixteen in all. The pairs hold pointers, so the states aren't copied.
    for (const auto& [state, moment] : {std::pair{&busy, "two-loaded"}, std::pair{&stopped, "stopped"}}) {
        for (auto appearance : {Appearance::dark, Appearance::light}) {
            // The theme has to be in force before the refresh and before the window colour is
            // resolved, or the picture would mix the colours of two appearances.
            uitest::ThemeScope theme("ostrilan", appearance);
            view.refresh(*state);
            const QColor window = ThemeRuntime::colors().window.resolve(appearance);
            for (const auto& size : sizes)
                renderLocalAIBoth(view, size.size,
                                  std::string("localai-") + moment + "-" + size.name +
                                      (appearance == Appearance::dark ? "-dark" : "-light"),
                                  window);
        }
    }
    // The loop ends on the stopped state, so each state is drawn again before its checks. Going
    // from one to the other also shows that the loaded section comes back and leaves again on the
    // same view.
    view.refresh(busy);
    EXPECT_FALSE(view.loadedModels()->isHidden());
    EXPECT_EQ(view.header()->button()->text(),
              QString::fromStdString("Unload all \u00b7 " + Fmt::memory(6 * GiB + 560 * MiB)));
    view.refresh(stopped);
    EXPECT_TRUE(view.loadedModels()->isHidden());
    EXPECT_EQ(view.header()->button()->text(), "Start Ollama");
    EXPECT_TRUE(view.installedModels()->shown().diskNote);
}
