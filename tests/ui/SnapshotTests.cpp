// The snapshot run: which targets it captures in which order, at which size and under which file
// name; the staging of each section through the models' own operations; the off-screen renderer;
// and the sub-command end to end in a throwaway home that leaves the user's files as they were.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "cli/CommandLine.h"
#include "conversation/AssistantModel.h"
#include "ui/snapshot/SnapshotPlan.h"
#include "ui/snapshot/SnapshotStaging.h"
#include "ui/snapshot/Snapshotter.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/OstrilanMainView.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::SnapshotPlan::Step;
using K = Step::Kind;

// ---- The plan ----

std::vector<std::string> words(const std::vector<Step>& steps) {
    // One readable word per step, so an expected order can be written as a plain list. The review
    // staging captures no target, so it shows as a marker of its own and its place among the
    // passes can be checked too.
    std::vector<std::string> out;
    for (const auto& s : steps)
        out.push_back(s.kind == K::reviewStaging ? "(review)" : s.word);
    return out;
}

TEST(SnapshotPlan, PassesRunInTheirFixedOrderAndSkipWhatNoPassOwns) {
    // The targets as a user would name them, and the flattened steps they must give.
    struct Case {
        std::vector<std::string> targets;
        std::vector<std::string> order;
    };
    // Each expected order holds the review marker exactly once, even when no target follows it:
    // the staging is a step in its own right, placed after the window, briefing, settings, theme
    // and console captures and before the plain sections.
    const Case cases[] = {
        // The telemetry window comes first wherever it stands.
        {{"overview", "window-cpu"}, {"window-cpu", "(review)", "overview"}},
        // The console once however often it is named; settings after briefings; duplicates kept.
        {{"menubar", "settings-themes", "storage", "briefing-swap", "menubar", "storage"},
         {"briefing-swap", "settings-themes", "menubar", "(review)", "storage", "storage"}},
        // Theme targets need exactly three pieces (empty ones dropped) and a section third.
        {{"theme:abc:overview", "theme:abc", "theme:abc:Overview", "theme::overview", "theme:a:b:overview",
          "theme:x::storage"},
         {"theme:abc:overview", "theme:x::storage", "(review)"}},
        // Raw values compare exactly.
        {{"Overview", "menuBar", "Window-cpu", "assistant"}, {"(review)", "assistant"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words(ui::SnapshotPlan::steps(c.targets)), c.order) << ::testing::PrintToString(c.targets);

    // No sections: the fourteen, overview first and assistant last.
    const auto all = ui::SnapshotPlan::steps(ui::SnapshotPlan::targets({}));
    // Fourteen sections plus the review staging. With no windows or themes asked for, the staging
    // is the step at index 0, which is why overview is looked for at index 1.
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[1].word, "overview");
    EXPECT_EQ(all.back().word, "assistant");
}

TEST(SnapshotPlan, WordsNoPassOwnsAreNamedWithEveryKnownTarget) {
    // Ownership is decided by exact spelling: systemData passes and systemdata does not. A theme
    // word with only two pieces counts as unknown as well. The unknown words come back in the
    // order they were given.
    EXPECT_EQ(ui::SnapshotPlan::unknownTargets(
                  {"systemData", "bogus", "Overview", "window-cpu", "theme:abc", "menubar", "systemdata"}),
              (std::vector<std::string>{"bogus", "Overview", "theme:abc", "systemdata"}));
    // The default list must hold known words only, or a run without any sections would report
    // failures of its own.
    EXPECT_TRUE(ui::SnapshotPlan::unknownTargets(ui::SnapshotPlan::targets({})).empty());
    const auto known = ui::SnapshotPlan::knownTargets();
    // Five groups, 38 targets in all. Adding or removing a known target fails here until the sum
    // is brought in line. It is an assertion because the loop below calls known.back(), which
    // needs a list that isn't empty.
    ASSERT_EQ(known.size(), 14u + 9u + 9u + 4u + 2u);
    // The line is built for one word only; a run with several unknown words needs one line for
    // each.
    const std::string line = ui::SnapshotPlan::unknownTargetLine("bogus");
    EXPECT_TRUE(
        line.starts_with("failed bogus: Ostrilan has no screen by that name. The targets are overview, "))
        << line;
    // Every target is in the failed line and in the usage text, which cannot ask the screens.
    const std::string& usage = CommandLine::usageText();
    for (const auto& target : known) {
        // The space before and the mark after keep a target from matching inside a longer one: "
        // overview," isn't found in "window-overview,". The last target is closed by a full stop
        // here and by a line break in the usage text, the others by a comma, so the check also
        // pins which target comes last.
        EXPECT_NE(line.find(" " + target + (target == known.back() ? "." : ",")), std::string::npos)
            << target;
        EXPECT_NE(usage.find(" " + target + (target == known.back() ? "\n" : ",")), std::string::npos)
            << target;
    }
}

TEST(SnapshotPlan, FileNamesSizesAndFallbacks) {
    // Words with a known prefix and an unknown or empty rest still become steps. They fall back to
    // a default tab or topic, while the file name keeps the word as it was typed.
    const auto steps =
        ui::SnapshotPlan::steps({"window-cpu", "window-nonsense", "briefing-fans", "briefing-",
                                 "settings-themes", "settings-", "menubar", "theme:abc:overview", "localAI"});
    // Default sizes, in the units of the widgets; the files hold twice as many pixels each way.
    const ui::SnapshotPlan::Sizes sizes;
    struct Expect {
        std::string dark, light;
        QSize size;
    };
    // The light name puts "-light" before the extension, so "briefing-" becomes
    // "briefing--light.png". The console is the exception, with one name for both, so a light run
    // replaces the dark run's file. In a theme target the colons become dashes.
    const std::map<std::string, Expect> expected = {
        {"window-cpu", {"telemetry-window-cpu.png", "telemetry-window-cpu-light.png", {1560, 1000}}},
        {"window-nonsense",
         {"telemetry-window-nonsense.png", "telemetry-window-nonsense-light.png", {1560, 1000}}},
        {"briefing-fans", {"briefing-fans.png", "briefing-fans-light.png", {1560, 1000}}},
        {"briefing-", {"briefing-.png", "briefing--light.png", {1560, 1000}}},
        {"settings-themes", {"settings-themes.png", "settings-themes-light.png", {660, 620}}},
        {"settings-", {"settings-.png", "settings--light.png", {660, 620}}},
        {"menubar", {"menubar.png", "menubar.png", {372, 830}}},
        {"theme:abc:overview", {"theme-abc-overview.png", "theme-abc-overview-light.png", {1380, 880}}},
        {"localAI", {"localAI.png", "localAI-light.png", {1380, 880}}},
    };
    for (const auto& step : steps) {
        // The staging step writes no file, so it has no row in the table.
        if (step.kind == K::reviewStaging) continue;
        // at() throws for a word without a row, so a step the table doesn't expect fails the test
        // instead of slipping by.
        const auto& e = expected.at(step.word);
        EXPECT_EQ(ui::SnapshotPlan::fileName(step, false), e.dark);
        EXPECT_EQ(ui::SnapshotPlan::fileName(step, true), e.light);
        EXPECT_EQ(ui::SnapshotPlan::size(step, sizes), e.size) << step.word;
    }
    // Looks a step up by its word, because the plan's order differs from the order given above. It
    // returns a copy, and a default Step when the word has none.
    auto find = [&](const std::string& word) {
        for (const auto& s : steps)
            if (s.word == word) return s;
        return Step{};
    };
    // Known endings select their own tab or topic; "nonsense" and the empty ending select the
    // first-choice one: overview for telemetry, overall for briefings, general for settings.
    EXPECT_EQ(find("window-cpu").tab, ui::TelemetryTab::cpu);
    EXPECT_EQ(find("window-nonsense").tab, ui::TelemetryTab::overview);
    EXPECT_EQ(find("briefing-fans").topic, SystemTopic::fans);
    EXPECT_EQ(find("briefing-").topic, SystemTopic::overall);
    EXPECT_EQ(find("settings-themes").settingsTab, ui::SettingsTab::themes);
    EXPECT_EQ(find("settings-").settingsTab, ui::SettingsTab::general);
    // The id is the middle piece alone, without the prefix or the section.
    EXPECT_EQ(find("theme:abc:overview").themeID, "abc");
}

TEST(SnapshotPlan, SizeOverrideAndSeconds) {
    const ui::SnapshotPlan::Sizes defaults;
    ui::SnapshotPlan::Sizes wide;
    // The override reaches the main view, the telemetry window and the console. The settings
    // window isn't in this list and keeps its own size, as the check after the loop spells out.
    wide.main = wide.telemetry = wide.menuBar = QSize(1200, 800);
    struct Case {
        std::optional<std::string> value;
        ui::SnapshotPlan::Sizes sizes;
    };
    // The value is cut at each lower-case x, and only the pieces that are numbers count; exactly
    // two must remain. "1200xabcx800" leaves 1200 and 800 and is accepted, "1200x800x600" leaves
    // three and is refused, and "1200X800" is a single piece that is no number. A refused value
    // gives the defaults without an error.
    for (const auto& [value, sizes] :
         {Case{"1200x800", wide}, Case{"x1200xx800x", wide}, Case{"1200xabcx800", wide},
          Case{std::nullopt, defaults}, Case{"1200", defaults}, Case{"1200x800x600", defaults},
          Case{"1200X800", defaults}, Case{"wide", defaults}, Case{"", defaults}})
        EXPECT_EQ(ui::SnapshotPlan::sizes(value), sizes) << value.value_or("(absent)");
    EXPECT_EQ(ui::SnapshotPlan::sizes("1200x800").settings, QSize(660, 620));

    struct Wait {
        std::optional<std::string> value;
        double seconds;
    };
    // Two kinds of bad value go different ways. Text that doesn't parse, a leading blank included,
    // gives the fallback of 0.6; a value that parses but is negative or not finite gives 0, so a
    // wait can never be endless or run backwards.
    for (const auto& [value, seconds] :
         {Wait{std::nullopt, 0.6}, Wait{"soon", 0.6}, Wait{"2.5", 2.5}, Wait{"0", 0}, Wait{" 2", 0.6},
          Wait{"-3", 0}, Wait{"inf", 0}, Wait{"nan", 0}})
        EXPECT_EQ(ui::SnapshotPlan::seconds(value, 0.6), seconds) << value.value_or("(absent)");
}

TEST(SnapshotPlan, TheSubCommandsWords) {
    // Flags may stand before or after the folder. The first plain word is the output folder and
    // "more" is ignored; likewise the first --sections counts and the second is ignored. Empty
    // pieces between commas are dropped, so "overview,,window-cpu," gives two sections.
    auto a = ui::SnapshotPlan::arguments(
        {"--light", "shots", "more", "--sections=overview,,window-cpu,", "--sections=storage", "--no-scan"});
    EXPECT_EQ(a.outputDirectory, "shots");
    EXPECT_EQ(a.sections, (std::vector<std::string>{"overview", "window-cpu"}));
    EXPECT_TRUE(a.light);
    EXPECT_TRUE(a.skipScan);
    // Without a plain word the output goes to the current folder. The blank kept in front of
    // "overview" matters, since targets are compared exactly.
    auto none = ui::SnapshotPlan::arguments({"--sections= overview"});
    EXPECT_EQ(none.outputDirectory, ".");
    EXPECT_EQ(none.sections, (std::vector<std::string>{" overview"})); // nothing trimmed
    EXPECT_FALSE(none.light || none.skipScan);
}

// ---- The staging ----

struct Answers {
    // Every request that reached the streaming seam. An empty list is how the tests prove that a
    // staging asked nothing.
    std::vector<AssistantRequest> asked;
};

// A model on the bench with an assistant whose answers the test gives.
struct StagedSnapshot {
    // Declared before the model, so it is destroyed after it: members go in reverse order, and the
    // bench's folder, clock and scan outlast the model built on them.
    Bench bench;
    // Shared with the assistant's factory and its streaming seam, which hold copies of the
    // pointer, so the log stays valid for whichever of them lives longest.
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::unique_ptr<AppModel> model;
    // Not owned: it points into the model and is valid only while the model lives.
    AssistantModel* assistant = nullptr;
    // The variables a staging sees. They are kept here and not in the process, so one test's
    // settings can't reach another and the shell's own variables play no part.
    std::map<std::string, std::string> environment;
    std::vector<std::string> notices;
    // Counts the waits that were asked for; nothing is really waited for.
    int telemetryWaits = 0;

    StagedSnapshot() {
        clearDefaults();
        // All changes to the dependencies, the themes and the assistant's factory included, must
        // come before they are moved into the model below.
        auto d = bench.dependencies();
        ui::OstrilanMainView::useThemes(d);
        // Captures the shared log by value and not the fixture itself, so the factory and the
        // seams made in it don't depend on the fixture's address.
        d.makeAssistant = [answers = answers]() -> std::unique_ptr<AssistantPort> {
            AssistantModel::Dependencies seams;
            // Every provider has a key and the same single model, so a question is never held up
            // for want of either.
            seams.key = [](AssistantProvider) -> std::optional<std::string> { return "key"; };
            seams.models = [](AssistantProvider, const std::optional<std::string>&) {
                return std::vector<std::string>{"model-a"};
            };
            // Each answer comes a moment later, whole.
            seams.stream = [answers](AssistantRequest request, AssistantStream::Sink sink) {
                // Recorded before any answer is scheduled, so a request shows in the log even if
                // its answer never arrives.
                answers->asked.push_back(std::move(request));
                // The answer comes from a timer and so needs a running event loop; a caller that
                // blocked without one would wait for ever. The sink is copied into the callback
                // because this function has returned by the time it fires.
                QTimer::singleShot(50, [sink] {
                    sink.element("The answer.", 0);
                    sink.finished(std::nullopt);
                });
                // There is no handle to hold on to: the timer alone delivers the answer.
                return std::unique_ptr<AssistantStream::Answer>();
            };
            return std::make_unique<AssistantModel>(std::move(seams));
        };
        model = std::make_unique<AppModel>(std::move(d));
        // The tests read turns and failures, which need the concrete type behind the port. This
        // relies on the model having called the factory above, as the next line uses the pointer
        // at once.
        assistant = dynamic_cast<AssistantModel*>(model->assistant());
        assistant->setProvider(AssistantProvider::claude);
    }
    // The functions in the context point back to this fixture, so a context must not be used after
    // the fixture is gone.
    ui::SnapshotStaging::Context context() {
        ui::SnapshotStaging::Context c;
        c.environment = [this](const std::string& name) -> std::optional<std::string> {
            // Looked up at each call, so a test may change a variable between stagings. An absent
            // variable gives no value, while one set to the empty string gives an empty value; the
            // sample variables depend on that difference.
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        // Tildes and the default Library folder are resolved against this folder, not against the
        // home of whoever runs the tests.
        c.home = bench.folder + "/home";
        c.now = [this] { return bench.clock.now; };
        c.telemetryWait = [this] { ++telemetryWaits; };
        c.assistant = assistant;
        c.notice = [this](const std::string& line) { notices.push_back(line); };
        c.respondingPoll = 0.02;
        return c;
    }
    void stage(AppSection section) {
        // The section is selected before it is staged, and the event loop settles last so that
        // work queued by the staging is done before a test looks. State stays in the model from
        // one call to the next.
        model->setSection(section);
        ui::SnapshotStaging::section(*model, section, context());
        settle();
    }
};

// A tree under `root`: Library holding a small and a large folder, a file beside it, and two
// findings (the first actionable one's first item has no path).
std::shared_ptr<ScanOutcome> tree(const std::string& root) {
    // The node's name is the last part of its path, and the size is set by hand. The sizes add up:
    // 100 and 400 make Library's 500, and the 100 of notes.txt makes the root's 600.
    auto node = [](std::string path, int64_t size, bool folder) {
        auto n = ScanNode::make(path, fs::path(path).filename().string(), folder);
        n->size = size;
        return n;
    };
    auto top = node(root, 600, true);
    auto library = node(root + "/Library", 500, true);
    // The small folder is added first, so a staging that took the first child instead of the
    // largest would select the wrong one.
    library->addChild(node(root + "/Library/Small", 100, true));
    library->addChild(node(root + "/Library/Large", 400, true));
    top->addChild(library);
    top->addChild(node(root + "/notes.txt", 100, false));
    auto finding = [&root](std::string id, std::string title, std::optional<std::string> path) {
        Finding f;
        f.id = id;
        f.title = title;
        f.safety = SafetyLevel::safe;
        FindingItem item;
        // Without a path the item takes the finding's id, so it still has an id of its own.
        item.id = path.value_or(id);
        item.title = title;
        item.path = path;
        item.size = 100;
        item.safety = SafetyLevel::safe;
        f.items.push_back(item);
        if (!path) { // a cleanable second item keeps the finding actionable
            // push_back copied the item, so it can be reused for the second one without changing
            // the first. Size and safety carry over.
            item.id = item.title = "notes";
            item.path = root + "/notes.txt";
            f.items.push_back(item);
        }
        return f;
    };
    // The order matters: the finding without a path comes first, so falling back to the first
    // actionable finding gives a different result from naming "Large cache".
    std::vector<Finding> findings = {finding("tool", "Tool cache", std::nullopt),
                                     finding("large", "Large cache", root + "/Library/Large")};
    VolumeInfo volume;
    volume.containerTotal = 1'000'000'000'000;
    volume.containerFree = 400'000'000'000;
    return std::make_shared<ScanOutcome>(top, findings, ScanOutcome::Totals{}, volume,
                                         std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{},
                                         0);
}

TEST(SnapshotStaging, StorageAndSystemDataOpenWhatTheEnvironmentNames) {
    StagedSnapshot s;
    const std::string home = s.bench.folder + "/home";
    // Without a scan nothing changes, and nothing fails.
    s.stage(AppSection::storage);
    s.stage(AppSection::systemData);
    EXPECT_TRUE(s.model->storageStack().empty());
    EXPECT_TRUE(s.model->expandedFindings().empty());

    // The answer must be set before the scan starts. The tree's root is the context's home, so the
    // default path of home plus "/Library" exists in it.
    s.bench.scan->answer = tree(home);
    await(s.model->scan());
    settle();
    // The home's Library by default: opened, its largest child selected.
    s.stage(AppSection::storage);
    // Asserted, not just expected, because the next line follows the pointer.
    ASSERT_TRUE(s.model->currentStorageNode());
    EXPECT_EQ(s.model->currentStorageNode()->path, home + "/Library");
    ASSERT_TRUE(s.model->selectedNode());
    EXPECT_EQ(s.model->selectedNode()->path, home + "/Library/Large");
    // A tilde is not expanded: nothing found, the browser stays.
    s.environment["OSTRILAN_SNAPSHOT_STORAGE_PATH"] = "~/Library";
    s.stage(AppSection::storage);
    EXPECT_EQ(s.model->currentStorageNode()->path, home + "/Library");
    // A file opens no folder and clears the selection.
    s.environment["OSTRILAN_SNAPSHOT_STORAGE_PATH"] = home + "/notes.txt";
    s.stage(AppSection::storage);
    EXPECT_EQ(s.model->currentStorageNode()->path, home + "/Library");
    EXPECT_FALSE(s.model->selectedNode());

    // The named finding, its first item's node selected.
    s.environment["OSTRILAN_SNAPSHOT_FINDING"] = "Large cache";
    s.stage(AppSection::systemData);
    // The whole set is compared, so exactly one finding is open, and it is found by its title but
    // recorded by its id.
    EXPECT_EQ(s.model->expandedFindings(), (std::set<std::string>{"large"}));
    ASSERT_TRUE(s.model->selectedNode());
    EXPECT_EQ(s.model->selectedNode()->path, home + "/Library/Large");
    // A title that names nothing: the first actionable finding, whose item has no path.
    s.environment["OSTRILAN_SNAPSHOT_FINDING"] = "large cache";
    // Titles are compared with case. The fallback replaces the earlier expansion instead of adding
    // to it, and the earlier selection is cleared since the first item leads to no node.
    s.stage(AppSection::systemData);
    EXPECT_EQ(s.model->expandedFindings(), (std::set<std::string>{"tool"}));
    EXPECT_FALSE(s.model->selectedNode());
}

TEST(SnapshotStaging, ReviewQueuesEachNamedTitleOnce) {
    StagedSnapshot s;
    s.environment["OSTRILAN_SNAPSHOT_REVIEW"] = "Large cache";
    ui::SnapshotStaging::review(*s.model, s.context()); // no scan yet: nothing
    EXPECT_TRUE(s.model->cleanup().items().empty());

    s.bench.scan->answer = tree(s.bench.folder + "/home");
    await(s.model->scan());
    settle();
    // After trimming, the list names "Large cache" twice, nothing in between, and a title no
    // finding has. Only the first mention queues anything, so one item is expected.
    s.environment["OSTRILAN_SNAPSHOT_REVIEW"] = " Large cache\t,, Nothing like it ,Large cache";
    ui::SnapshotStaging::review(*s.model, s.context());
    settle();
    ASSERT_EQ(s.model->cleanup().items().size(), 1u);
    // The id is made from the action and the item's path, which shows that the finding's file was
    // queued and not merely its title.
    EXPECT_EQ(s.model->cleanup().items()[0].id, "trash:" + s.bench.folder + "/home/Library/Large");

    // Empty pieces are dropped before trimming, not after: the one between the two commas
    // disappears, while the one made of blanks and a tab survives as an empty name.
    EXPECT_EQ(ui::SnapshotStaging::names(" a ,, \t ,b\t"), (std::vector<std::string>{"a", "", "b"}));
    // A tilde is replaced only when it stands alone or before a slash. "~other" stays as typed,
    // absolute paths pass through, and the blank inside "My Files" is kept while the one at its
    // end is trimmed.
    EXPECT_EQ(ui::SnapshotStaging::duplicateFolders("~, ~/My Files ,/srv/x,~other,", "/h"),
              (std::vector<std::string>{"/h", "/h/My Files", "/srv/x", "~other"}));
}

TEST(SnapshotStaging, SamplesScansAndTelemetryWaitsPerSection) {
    StagedSnapshot s;
    // Samples, whatever the variables' values (the empty one included).
    s.environment["OSTRILAN_DUPLICATES_SAMPLE"] = "";
    // Set together with the sample to show which wins: this folder doesn't exist, so the groups
    // found below can only come from the sample.
    s.environment["OSTRILAN_SNAPSHOT_DUPLICATES"] = "~/nowhere";
    s.environment["OSTRILAN_BACKGROUND_SAMPLE"] = "";
    s.environment["OSTRILAN_DEVICES_SAMPLE"] = "no";
    s.stage(AppSection::duplicates);
    s.stage(AppSection::background);
    s.stage(AppSection::devices);
    EXPECT_FALSE(s.model->duplicates().groups().empty());
    ASSERT_TRUE(s.model->background().report());
    EXPECT_FALSE(s.model->background().report()->plists.empty());
    EXPECT_FALSE(s.model->devices().devices().empty());

    // Without the sample: the named folders are searched (this one does not exist: an empty result).
    StagedSnapshot scanned;
    scanned.environment["OSTRILAN_SNAPSHOT_DUPLICATES"] = "~/nowhere";
    scanned.stage(AppSection::duplicates);
    // A search that finds nothing still counts as done, which tells an empty result from a search
    // that never started.
    EXPECT_TRUE(scanned.model->duplicates().hasScanned());
    // Here the tilde is resolved against the context's home, unlike the storage path, which is
    // taken literally.
    EXPECT_EQ(scanned.model->duplicates().options().roots,
              (std::vector<std::string>{scanned.bench.folder + "/home/nowhere"}));
    // The background is scanned once: a report stays.
    scanned.stage(AppSection::background);
    EXPECT_TRUE(scanned.model->background().report());
    // Apps before the app index: no scan, and an empty list selects nothing.
    scanned.model->apps().setSelectedID("/opt/gone");
    scanned.stage(AppSection::apps);
    EXPECT_EQ(scanned.model->apps().selectedID(), std::nullopt);

    // Memory returns once its swap report is in; the others stage nothing but the telemetry waits.
    for (AppSection section :
         {AppSection::overview, AppSection::telemetry, AppSection::memory, AppSection::developer,
          AppSection::localAI, AppSection::review, AppSection::history})
        scanned.stage(section);
    // The count covers all ten stagings made on this fixture, the three before the loop included.
    EXPECT_EQ(scanned.telemetryWaits, 2);
    // A failed report counts as an answer too, so the test doesn't depend on what the machine can
    // tell about its swap.
    EXPECT_TRUE(scanned.model->memory().swapReport() || scanned.model->memory().swapReportFailed());
}

TEST(SnapshotStaging, ReliefSampleRunAndChoices) {
    StagedSnapshot s;
    // Taken first, because the sample run's figures are derived from this snapshot.
    const auto before = s.model->memory().snapshot();
    // The first two differ from real choices only in case and so mean nothing. The third is a real
    // choice, but has no plan to pick from.
    for (const char* value : {"Picked", "DONE", "picked"}) {
        s.environment["OSTRILAN_SNAPSHOT_RELIEF"] = value;
        ui::SnapshotStaging::relief(*s.model, s.context());
    }
    EXPECT_FALSE(s.model->relief().run()); // an empty plan: nothing to choose, no run
    s.environment["OSTRILAN_SNAPSHOT_RELIEF"] = "done";
    ui::SnapshotStaging::relief(*s.model, s.context());
    settle();
    ASSERT_TRUE(s.model->relief().run());
    EXPECT_TRUE(s.model->relief().run()->items.empty());
    EXPECT_EQ(s.model->relief().run()->before.pressure, MemoryPressure::warning);
    // The sample adds 2 GiB, 2,147,483,648 bytes, to the swap in use. The shift is done in 64 bits
    // because the result is one more than a 32-bit int can hold.
    EXPECT_EQ(s.model->relief().run()->before.swapUsed, before.swapUsed + (int64_t(2) << 30));
}

std::vector<std::pair<bool, std::string>> turns(const AssistantModel& assistant) {
    // Each turn becomes a pair: whether the user spoke, and the text. A failed turn shows as a
    // marker, so the lists below don't hang on how a failure is worded.
    std::vector<std::pair<bool, std::string>> out;
    for (const auto& t : assistant.turns())
        out.emplace_back(t.role == AssistantTurn::Role::user, t.failed ? "(failed)" : t.text);
    return out;
}

TEST(SnapshotStaging, AssistantSampleFailureAnswerAndRealQuestion) {
    QTemporaryDir dir;
    const std::string answer = dir.filePath("answer.md").toStdString();
    writeFile(answer, "Quit the apps you are not using.");
    {
        // The failure first, then the sample answer, with the default questions; nothing asked.
        StagedSnapshot s;
        // With both variables set each brings its own question, so two exchanges, four turns, are
        // expected.
        s.environment["OSTRILAN_ASSISTANT_FAILURE"] = "memory";
        s.environment["OSTRILAN_ASSISTANT_ANSWER"] = answer;
        s.stage(AppSection::assistant);
        EXPECT_EQ(turns(*s.assistant),
                  (std::vector<std::pair<bool, std::string>>{{true, "Why is this computer slow right now?"},
                                                             {false, "(failed)"},
                                                             {true, "How can I make this computer faster?"},
                                                             {false, "Quit the apps you are not using."}}));
        // Turn 1 is the reply to the first question. Asserted because the lines below look inside
        // the optional failure.
        ASSERT_TRUE(s.assistant->turns()[1].failure);
        EXPECT_EQ(s.assistant->turns()[1].failure->kind, AssistantFailure::Kind::notEnoughMemory);
        EXPECT_EQ(s.assistant->turns()[1].failure->model, "qwen3.5:4b");
        // The sample needs more than is available, 3,908,420,239 against 1,395,864,371, so the
        // figures agree with the kind of failure shown.
        EXPECT_EQ(s.assistant->turns()[1].failure->needed, 3'908'420'239);
        EXPECT_EQ(s.assistant->turns()[1].failure->available, 1'395'864'371);
        EXPECT_EQ(s.assistant->turns()[3].source, "Sample answer");
        EXPECT_TRUE(s.answers->asked.empty());
        // A second target stages again on top.
        s.environment.erase("OSTRILAN_ASSISTANT_ANSWER");
        // Only the failure variable is left, so this adds one question and one failed reply: four
        // turns and two make six. Staging doesn't clear the conversation first.
        s.stage(AppSection::assistant);
        EXPECT_EQ(s.assistant->turns().size(), 6u);
    }
    {
        // Any other failure value stages nothing; a blank question asks nothing.
        StagedSnapshot s;
        // The value is compared with case, so this one is no failure sample. No notice is given
        // either, since nothing was sent or refused.
        s.environment["OSTRILAN_ASSISTANT_FAILURE"] = "Memory";
        s.environment["OSTRILAN_ASSISTANT_QUESTION"] = "   ";
        s.stage(AppSection::assistant);
        EXPECT_TRUE(s.assistant->turns().empty());
        EXPECT_TRUE(s.answers->asked.empty());
        EXPECT_TRUE(s.notices.empty());
    }
    {
        // A sample answer that cannot be read never becomes a real question.
        StagedSnapshot s;
        s.environment["OSTRILAN_ASSISTANT_ANSWER"] = dir.filePath("missing.md").toStdString();
        // Set on purpose beside the unreadable file: it would be asked if a failed sample fell
        // through to the question.
        s.environment["OSTRILAN_ASSISTANT_QUESTION"] = "What is slow?";
        s.stage(AppSection::assistant);
        EXPECT_TRUE(s.answers->asked.empty());
        EXPECT_TRUE(s.assistant->turns().empty());
        ASSERT_EQ(s.notices.size(), 1u);
        EXPECT_NE(s.notices[0].find("nothing was asked"), std::string::npos);
    }
    {
        // A question alone is asked for real, with a notice of what is sent where, and the
        // staging returns when the answer is complete.
        StagedSnapshot s;
        s.environment["OSTRILAN_ASSISTANT_QUESTION"] = "What is slow?";
        s.stage(AppSection::assistant);
        // Exactly one request, so the staging doesn't ask again while it waits for the answer.
        EXPECT_EQ(s.answers->asked.size(), 1u);
        EXPECT_FALSE(s.assistant->isResponding());
        EXPECT_EQ(turns(*s.assistant), (std::vector<std::pair<bool, std::string>>{{true, "What is slow?"},
                                                                                  {false, "The answer."}}));
        ASSERT_EQ(s.notices.size(), 1u);
        EXPECT_NE(s.notices[0].find("this computer's status"), std::string::npos);
    }
}

// ---- The renderer ----

// Paints a rounded card and leaves the corners alone.
class Card : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved during painting and not in a constructor, so the card follows
        // whatever scheme the renderer has set at that moment.
        p.setBrush(ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().card));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect(), 40, 40);
    }
};

TEST(SnapshotRenderer, PixelSizeTransparencyReplacementAndTheSchemeRestored) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("card.png").toStdString();
    // Bytes that are no image, so the file can only load below if the renderer replaced it.
    writeFile(path, "an older file");
    ui::ThemeRuntime::setColorScheme(std::nullopt);
    {
        Card card;
        ASSERT_TRUE(ui::Snapshotter::render(card, QSize(660, 620), path, true, true));
    }
    // No scheme was set before, so none may be left set afterwards, though the renderer sets one
    // while it draws.
    EXPECT_EQ(ui::ThemeRuntime::colorScheme(), std::nullopt);
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    // Two pixels for each unit: 660 by 620 gives 1320 by 1240.
    EXPECT_EQ(image.size(), QSize(1320, 1240));
    // At that scale the corner's radius is 80 pixels. The point (1, 1) lies about 112 from the
    // arc's centre at (80, 80), so it is outside the card and must stay transparent; the next
    // point is the middle of the image.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(660, 620).alpha(), 255);

    // Opaque: the corners lie on the window colour of the scheme asked for.
    ui::ThemeRuntime::setColorScheme(ui::Appearance::light);
    {
        Card card;
        ASSERT_TRUE(ui::Snapshotter::render(card, QSize(200, 100), path, false, false));
    }
    EXPECT_EQ(ui::ThemeRuntime::colorScheme(), ui::Appearance::light);
    // The expected colour can only be resolved while the dark scheme is set. The scheme is cleared
    // again right after, so later tests start without one.
    ui::ThemeRuntime::setColorScheme(ui::Appearance::dark);
    const QColor darkWindow = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window);
    ui::ThemeRuntime::setColorScheme(std::nullopt);
    QImage opaque(QString::fromStdString(path));
    EXPECT_EQ(opaque.size(), QSize(400, 200));
    EXPECT_TRUE(uitest::near(opaque.pixelColor(0, 0), darkWindow));

    // A folder that does not exist: the write's error, and nothing made.
    Card card;
    // The renderer doesn't make folders; the sub-command does that before it captures. The text
    // expected below is the system's own for a missing path.
    auto failed = ui::Snapshotter::render(card, QSize(100, 100), dir.filePath("none/card.png").toStdString(),
                                          false, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(dir.filePath("none").toStdString()));
}

// ---- The sub-command ----

// Every file under `root` with its bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    // Keyed by full path and sorted, so two listings compare equal whatever order the file system
    // returns its entries in.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            // Folders are listed as well, so even an empty one created in the user's home shows up
            // as a difference.
            out[entry.path().string()] = "(folder)";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // The stream buffer iterator reads raw bytes; a plain stream iterator would skip white
        // space and miss some changes.
        out[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

struct Run {
    // The exit code, or -1 when the command couldn't be started or was ended by a signal.
    int status;
    std::vector<std::string> lines;
};

Run snapshot(const std::string& environment, const std::string& arguments) {
    // Variables that would change the captures are removed, so the caller's shell has no
    // influence, and both waits are set to 0. The given environment comes later in the line and
    // can override those. Nothing is quoted, so paths and arguments must hold no blanks or
    // characters special to the shell. Only standard output is collected.
    const std::string command =
        "env -u OSTRILAN_SNAPSHOT_SIZE -u OSTRILAN_SNAPSHOT_RELIEF -u OSTRILAN_SNAPSHOT_REVIEW "
        "-u OSTRILAN_ASSISTANT_QUESTION -u OSTRILAN_ASSISTANT_ANSWER -u OSTRILAN_ASSISTANT_FAILURE "
        "OSTRILAN_TELEMETRY_SECONDS=0 OSTRILAN_SNAPSHOT_SETTLE=0 " +
        environment + " " + OSTRILAN_CLI_PATH + " snapshot " + arguments + " 2>/dev/null";
    Run run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::string out;
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // Closed only after reading to the end, so the command is never cut off while still writing.
    // The result is a wait status, from which the exit code has to be taken.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Only text closed by a line break becomes a line: "a\nb\n" gives "a" and "b", with no empty
    // line at the end.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(out.substr(start, end - start));
    return run;
}

TEST(SnapshotCommand, WritesEverySectionAndWindowInLightAndDarkAndLeavesTheHomeAlone) {
    QTemporaryDir root;
    const fs::path user = root.filePath("user").toStdString();
    const fs::path temporary = root.filePath("tmp").toStdString();
    const fs::path out = root.filePath("shots").toStdString();
    fs::create_directories(temporary);
    fs::create_directories(out);
    // The user's settings and saved results, one of them not a scan at all.
    writeFile(user / ".config/Ostrilan/Ostrilan.conf",
              "[General]\nappearance=\"\\\"system\\\"\"\nthemeID=\"\\\"ostrilan\\\"\"\n");
    writeFile(user / ".local/share/Ostrilan/last-scan.bin", "not a scan");
    writeFile(user / ".local/share/Ostrilan/history.json", "[]");
    writeFile(user / ".local/share/Ostrilan/apps.json", "{}");
    // Made in advance, so the listing taken below already holds them and any later difference
    // comes from the command.
    fs::create_directories(user / ".cache");
    fs::create_directories(user / ".local/state");
    fs::create_directories(user / "extra");
    // Must come after the last piece of set-up and before the first run.
    const auto before = contents(user);
    const std::string environment =
        "HOME=" + user.string() + " XDG_CONFIG_HOME=" + (user / ".config").string() +
        " XDG_DATA_HOME=" + (user / ".local/share").string() +
        " XDG_CACHE_HOME=" + (user / ".cache").string() +
        " XDG_STATE_HOME=" + (user / ".local/state").string() +
        " XDG_EXTRA_HOME=" + (user / "extra").string() + " TMPDIR=" + temporary.string();

    // Eight windows, briefings, settings tabs and the console, then all fourteen sections.
    const std::string windows =
        "--sections=window-overview,window-gpu,briefing-overall,settings-general,"
        "settings-themes,settings-localAI,settings-assistant,menubar,overview,storage,"
        "systemData,developer,duplicates,apps,background,telemetry,memory,localAI,devices,"
        "review,history,assistant";
    // Twice the plan's sizes: 1560 by 1000 becomes 3120 by 2000, and 660 by 620 becomes 1320 by
    // 1240. The console is checked apart, because its file name doesn't change with the scheme.
    const std::map<std::string, QSize> expected = {
        {"telemetry-window-overview", {3120, 2000}}, {"telemetry-window-gpu", {3120, 2000}},
        {"briefing-overall", {3120, 2000}},          {"settings-general", {1320, 1240}},
        {"settings-themes", {1320, 1240}},           {"settings-localAI", {1320, 1240}},
        {"settings-assistant", {1320, 1240}},
    };
    // Both runs write to the same folder; the names keep them apart, except for the console's
    // file, which the second run replaces.
    for (bool light : {false, true}) {
        auto run = snapshot(environment, out.string() + " --no-scan " + windows + (light ? " --light" : ""));
        EXPECT_EQ(run.status, 0);
        // One line per capture, 22 in all: the review staging prints none. Asserted because the
        // first line is read next.
        ASSERT_EQ(run.lines.size(), 8u + 14u) << ::testing::PrintToString(run.lines);
        EXPECT_EQ(run.lines[0], "wrote " + (out / (light ? "telemetry-window-overview-light.png"
                                                         : "telemetry-window-overview.png"))
                                               .string());
        std::map<std::string, QSize> files = expected;
        // The sections share the main view's size, 1380 by 880, doubled.
        for (AppSection section : AppSections::all())
            files[std::string(AppSections::rawValue(section))] = QSize(2760, 1760);
        for (const auto& [name, pixels] : files) {
            const std::string file = name + (light ? "-light.png" : ".png");
            // Naming the format means that the contents must really be PNG, and the size can be
            // asked for without decoding the whole picture.
            QImageReader reader(QString::fromStdString((out / file).string()), "png");
            EXPECT_TRUE(reader.canRead()) << file;
            EXPECT_EQ(reader.size(), pixels) << file;
        }
        QImageReader console(QString::fromStdString((out / "menubar.png").string()), "png");
        EXPECT_EQ(console.size(), QSize(744, 1660));
    }
    EXPECT_EQ(contents(user), before);
    for (const auto& entry : fs::directory_iterator(temporary)) // the throwaway home is gone
        EXPECT_FALSE(entry.path().filename().string().starts_with("ostrilan-snapshot-")) << entry.path();

    // A folder that does not exist is made, with its parents. A word no pass owns says so first,
    // with the known targets, and fails the run: a script hears of it by the status.
    const fs::path made = out / "new" / "shots";
    // One good word and one bad: the good one is still captured, so a typing error costs the
    // status but not the other pictures.
    auto missing = snapshot(environment, made.string() + " --no-scan --sections=overview,Overview");
    EXPECT_EQ(missing.status, 1);
    ASSERT_EQ(missing.lines.size(), 2u) << ::testing::PrintToString(missing.lines);
    EXPECT_EQ(missing.lines[0], ui::SnapshotPlan::unknownTargetLine("Overview"));
    EXPECT_EQ(missing.lines[1], "wrote " + (made / "overview.png").string());
    EXPECT_EQ(contents(user), before);

    // A capture that can't be written (a folder stands where its file would go) fails the run too.
    fs::create_directories(out / "taken" / "overview.png");
    auto taken = snapshot(environment, (out / "taken").string() + " --no-scan --sections=overview");
    EXPECT_EQ(taken.status, 1);
    ASSERT_EQ(taken.lines.size(), 1u) << ::testing::PrintToString(taken.lines);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(taken.lines[0].rfind("failed overview: ", 0), 0u) << taken.lines[0];

    // A folder that can't be made: one error line, nothing run, status 1.
    writeFile(out / "file", "x");
    // "file" is a regular file and so can't be the parent of "shots".
    auto blocked =
        snapshot(environment, (out / "file" / "shots").string() + " --no-scan --sections=overview");
    EXPECT_EQ(blocked.status, 1);
    ASSERT_EQ(blocked.lines.size(), 1u) << ::testing::PrintToString(blocked.lines);
    EXPECT_EQ(blocked.lines[0].rfind("error: Ostrilan couldn't create the folder " +
                                         (out / "file" / "shots").string() + ": ",
                                     0),
              0u)
        << blocked.lines[0];
    EXPECT_EQ(contents(user), before);

    // --help is the usage, and draws nothing.
    const auto files = contents(out);
    auto help = snapshot(environment, out.string() + " --help");
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0], "Ostrilan command-line tools");
    EXPECT_EQ(contents(out), files);
}

} // namespace
} // namespace ostrilan::testing
